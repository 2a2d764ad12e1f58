/*
 * Finds the local address by asking the system which source address it would use for an outside
 * destination, and builds links from it.
 */
#include "remote/pairing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A public DNS server's address: reachable through the default route wherever there is one.
constexpr const char* kRouteProbe = "8.8.8.8";

}  // namespace

std::optional<std::string> lan_ipv4() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> found;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in probe{};
  probe.sin_family = AF_INET;
  probe.sin_port = htons(80);
  ::inet_pton(AF_INET, kRouteProbe, &probe.sin_addr);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  char text[INET_ADDRSTRLEN];
  // The order matters: connect makes the system pick a route, and only then does getsockname
  // report the chosen local address. Any failing step leaves `found` empty, and the socket is
  // closed either way.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&probe), sizeof probe) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
      ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
    found = text;
  ::close(fd);
  return found;
}

std::string link_host(bool lan) {
  if (lan)
    if (auto address = lan_ipv4()) return *address;
  return "127.0.0.1";
}

// Nothing is put between port and path, so `path` has to bring its own leading "/".
std::string server_link(const std::string& host, uint16_t port, const char* path) {
  return "http://" + host + ":" + std::to_string(port) + path;
}
