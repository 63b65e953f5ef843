#pragma once
// Ids, tokens and stored names come from the cryptographic random source,
// never from a seeded engine.
#include <cstdint>
#include <string>

namespace quarro::base {

// n bytes from the operating system's cryptographic source (aborts when the
// source is unavailable: a guessable token would be worse than no program).
std::string randomBytes(size_t n);
// 2*n lower-case hexadecimal digits.
std::string randomHex(size_t nBytes);
uint64_t randomU64();

std::string hexEncode(std::string_view bytes);

}  // namespace quarro::base
