#pragma once
// How the phone remote and the other outputs are reached: this computer's address on the local network
// and the links built on the bound port.
#include <cstdint>
#include <optional>
#include <string>

// This computer's IPv4 address on the network that leads to the internet; none when it cannot be learned.
// Sends nothing: a UDP connect only makes the system choose the route.
std::optional<std::string> lan_ipv4();

// The host the links name: the LAN address when `lan` is on and one is found, else "127.0.0.1".
std::string link_host(bool lan);

// "http://host:port" followed by `path`.
std::string server_link(const std::string& host, uint16_t port, const char* path);
