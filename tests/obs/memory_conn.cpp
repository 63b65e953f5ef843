/*
 * Turns payloads into the WebSocket frames a server would send, and splits the bytes a client
 * wrote back into frames, so tests can check opcode, mask and length form instead of raw bytes.
 */
#include "obs/memory_conn.h"

namespace quarro::obs::testkit {

std::string serverFrame(int opcode, std::string_view payload, bool fin, const char* maskKey) {
  std::string out;
  out += char((fin ? 0x80 : 0) | (opcode & 0x0f));
  char m = maskKey ? char(0x80) : 0;
  size_t n = payload.size();
  // The shortest length form wins: 125 bytes fit in the header byte, 126 bytes become the marker
  // 126 followed by 0x00 0x7e, and 65536 bytes need the marker 127 and eight bytes, high byte
  // first.
  if (n <= 125) {
    out += char(m | char(n));
  } else if (n <= 65535) {
    out += char(m | 126);
    out += char(n >> 8);
    out += char(n & 0xff);
  } else {
    out += char(m | 127);
    for (int s = 56; s >= 0; s -= 8) out += char((uint64_t(n) >> s) & 0xff);
  }
  if (maskKey) {
    out.append(maskKey, 4);
    for (size_t i = 0; i < n; i++) out += char(payload[i] ^ maskKey[i & 3]);
  } else {
    out.append(payload);
  }
  return out;
}

std::vector<ParsedFrame> parseFrames(std::string_view b) {
  std::vector<ParsedFrame> out;
  size_t i = 0;
  while (i + 2 <= b.size()) {
    ParsedFrame f;
    unsigned char h0 = b[i], h1 = b[i + 1];
    i += 2;
    f.fin = h0 & 0x80;
    f.opcode = h0 & 0x0f;
    f.masked = h1 & 0x80;
    uint64_t len = h1 & 0x7f;
    f.lengthForm = 7;
    if (len == 126 || len == 127) {
      size_t k = len == 126 ? 2 : 8;
      f.lengthForm = len == 126 ? 16 : 64;
      len = 0;
      for (size_t j = 0; j < k; j++) len = (len << 8) | uint8_t(b[i + j]);
      i += k;
    }
    unsigned char key[4] = {0, 0, 0, 0};
    if (f.masked) {
      for (int j = 0; j < 4; j++) key[j] = uint8_t(b[i + j]);
      i += 4;
    }
    f.payload = std::string(b.substr(i, len));
    // An unmasked frame leaves key all zero, so the XOR changes nothing and both kinds share this
    // loop.
    for (size_t j = 0; j < f.payload.size(); j++) f.payload[j] = char(f.payload[j] ^ key[j & 3]);
    i += len;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace quarro::obs::testkit
