#include "remote/pin.h"

#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

std::string new_remote_pin() {
  // Draw again above the largest multiple of 1,000,000 so every PIN is equally likely.
  constexpr uint32_t kLimit = UINT32_MAX - (UINT32_MAX % 1000000u);
  uint32_t n;
  do {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n) != 1)
      throw std::runtime_error("the random source failed");
  } while (n >= kLimit);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06u", n % 1000000u);
  return buf;
}
