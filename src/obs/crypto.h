#pragma once
// The digests the WebSocket handshake and obs-websocket's
// password authentication are made of (OpenSSL libcrypto).
#include <string>
#include <string_view>

namespace quarro::obs {

std::string sha1(std::string_view data);    // 20 raw bytes
std::string sha256(std::string_view data);  // 32 raw bytes

}  // namespace quarro::obs
