/*
 * Converts bytes to base64 text and back in groups of 24 bits: three bytes on one side, four 6-bit
 * digits on the other. The digit order is held twice, as a table for encoding and as character
 * ranges for decoding, and the two must agree.
 */
#include "base/base64.h"

#include <cstdint>

#include <fmt/format.h>

namespace velisk::base {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string EncodeBase64(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    // Bytes go through unsigned char so that those from 0x80 up do not sign-extend into the other
    // bits. "Ma" gives n = 0x4D6100, digits 19, 22 and 4, and so "TWE=".
    uint32_t n = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) n |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (i + 2 < data.size()) n |= static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

Result<std::string> DecodeBase64(std::string_view input) {
  std::string text;
  for (char c : input) {
    if (c != '\r' && c != '\n') text += c;
  }
  if (text.size() % 4 != 0) return Failf("illegal base64 data at input byte {}", text.size());
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        // Padding is accepted only as the third or fourth character of the last group; the test on
        // pad below refuses a digit after it, as in "TW=E".
        if (i + 4 != text.size() || k < 2)
          return Failf("illegal base64 data at input byte {}", i + k);
        v[k] = 0;
        ++pad;
        continue;
      }
      v[k] = Value(c);
      if (v[k] < 0 || pad > 0) return Failf("illegal base64 data at input byte {}", i + k);
    }
    uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((n >> 16) & 0xff);
    // Each "=" drops one byte: "TWE=" gives two bytes back, "TQ==" one.
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

}  // namespace velisk::base
