#pragma once
// Standard base64 (RFC 4648 alphabet, padded) and SHA-256, from OpenSSL libcrypto.
#include <optional>
#include <string>
#include <string_view>

namespace quarro::base {

std::string base64Encode(std::string_view bytes);
// The bytes of a padded base64 text; nullopt for the empty text, a length
// that is not a multiple of four or a character outside the alphabet and "=".
// Where a stray "=" stands is not checked (OpenSSL's block decoder reads it
// as zero bits), so what must not be altered needs its own check.
std::optional<std::string> base64Decode(std::string_view text);

// The 32 raw bytes of the SHA-256 digest.
std::string sha256(std::string_view bytes);

}  // namespace quarro::base
