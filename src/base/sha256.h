/*
 * Feeds data to OpenSSL's SHA-256 as it arrives: the constructor starts the context, add() takes
 * the pieces in order, and hex() finalizes it, so hex() is called once, after the last add().
 */
#pragma once
// SHA-256 over a stream of pieces, written as 64 lower-case hexadecimal characters.
#include <openssl/evp.h>

#include <cstddef>
#include <string>

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  // The object owns its context; a copy would free it twice.
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(const void* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }
  std::string hex() {
    unsigned char out[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, out, &len);
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < len; ++i) {
      text += digits[out[i] >> 4];
      text += digits[out[i] & 15];
    }
    return text;
  }

 private:
  EVP_MD_CTX* ctx_;
};
