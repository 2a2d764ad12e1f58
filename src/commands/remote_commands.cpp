// Pairing the phone remote, and QR codes for the web views.
#include "commands/commands.h"
#include "qr/qr_svg.h"
#include "remote/pairing.h"
#include "remote/pin.h"
#include "state/core.h"
#include "state/settings_file.h"

Reply cmd_remote_info(Core& core, const Args&) {
  uint16_t port = core.server_port.load();
  bool lan, on;
  std::string pin;
  {
    auto s = core.settings.lock();
    lan = s->lan;
    on = s->remote_on;
    pin = s->remote_pin;
  }
  std::string url = server_link(link_host(lan), port, "/remote");
  auto qr = make_qr_svg(url + "#pin=" + pin);
  return json_reply({{"url", url},
                     {"pin", pin},
                     {"on", on},
                     {"lan", lan},
                     {"qr", qr ? nlohmann::json(*qr) : nlohmann::json(nullptr)}});
}

Reply cmd_remote_new_pin(Core& core, const Args&) {
  std::string pin = new_remote_pin();
  auto s = core.settings.lock();
  // The new PIN comes into force only once it is on disk: a PIN that would be gone at the next start, while
  // the paired phones were already refused, helps nobody.
  Settings next = *s;
  next.remote_pin = pin;
  if (auto error = write_settings(next, core.data_dir))
    throw CommandError("The new PIN could not be saved, so the old PIN stays in force: " + *error + ".");
  s->remote_pin = pin;
  return json_reply(pin);
}

Reply cmd_qr_svg(Core&, const Args& args) {
  auto svg = make_qr_svg(args.text("text"));
  if (!svg) throw CommandError("That text is too long for a QR code.");
  return json_reply(*svg);
}
