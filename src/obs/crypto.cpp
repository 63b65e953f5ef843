#include "obs/crypto.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace quarro::obs {

namespace {
std::string digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Only an allocation failure inside libcrypto fails here; going on with a
  // wrong digest would just look like a wrong password.
  if (EVP_Digest(data.data(), data.size(), out, &n, md, nullptr) != 1) std::abort();
  return std::string(reinterpret_cast<char*>(out), n);
}
}  // namespace

std::string sha1(std::string_view data) { return digest(EVP_sha1(), data); }
std::string sha256(std::string_view data) { return digest(EVP_sha256(), data); }

}  // namespace quarro::obs
