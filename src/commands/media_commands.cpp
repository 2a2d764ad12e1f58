// The operator's own pictures and fonts in the media folder.
#include "commands/commands.h"
#include "media/media.h"
#include "state/core.h"

namespace {

// 41,943,040 bytes; a file of exactly this size is still accepted.
constexpr size_t kMediaLimit = 40 * 1024 * 1024;

std::filesystem::path media_dir(const Core& core) { return core.data_dir / "media"; }

}  // namespace

Reply cmd_media_save(Core& core, const Args& args) {
  if (!args.has_bytes()) throw CommandError("No file was sent.");
  const Bytes& bytes = args.bytes();
  if (bytes.size() > kMediaLimit) throw CommandError("That file is bigger than 40 MB.");
  // The body holds nothing but the file's bytes, so the name comes in a header. Without that
  // header media_stem gets a null pointer, and an empty result from it is refused below.
  auto it = args.headers().find("x-name");
  auto stem = media_stem(it == args.headers().end() ? nullptr : &it->second);
  if (!stem) throw CommandError("Pick a picture (PNG, JPG, WebP, GIF, SVG) or a font (TTF, OTF, WOFF, WOFF2).");
  try {
    return json_reply(save_media(media_dir(core), *stem, bytes));
  } catch (const std::runtime_error& e) {
    throw CommandError(e.what());
  }
}

Reply cmd_media_list(Core& core, const Args&) { return json_reply(list_media(media_dir(core))); }

Reply cmd_media_delete(Core& core, const Args& args) {
  std::string name = args.text("name");
  // Checked before the name goes to remove_media with the folder, so a refused name deletes
  // nothing.
  if (!is_media_name(name)) throw CommandError("Not a file of this app.");
  try {
    // A runtime_error from the removal reaches the caller as a CommandError with the same text.
    remove_media(media_dir(core), name);
  } catch (const std::runtime_error& e) {
    throw CommandError(e.what());
  }
  return json_reply(nullptr);
}
