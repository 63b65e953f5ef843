/*
 * Draws bytes from OpenSSL's generator and turns them into hexadecimal text or a 64-bit number;
 * both paths go through randomBytes, where a failed draw ends the program.
 */
#include "base/random.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>

namespace quarro::base {

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1) std::abort();
  return out;
}

std::string hexEncode(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High nibble first, so the byte 0x0A becomes "0a".
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string randomHex(size_t nBytes) { return hexEncode(randomBytes(nBytes)); }

uint64_t randomU64() {
  auto b = randomBytes(8);
  uint64_t v;
  std::memcpy(&v, b.data(), 8);
  return v;
}

}  // namespace quarro::base
