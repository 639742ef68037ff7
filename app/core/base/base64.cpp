/*
 * Converts between bytes and base64 text. Decoding copies the text without its white space, then
 * packs each group of four characters into 24 bits and cuts those into one to three bytes; a
 * single bad group discards everything decoded before it. Encoding packs the other way, and its
 * text overload only views the same memory as bytes and forwards.
 */
#include "app/core/base/base64.h"

namespace vexo::api {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a base64 character, -1 for "=", -2 for anything else.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return -1;
  return -2;
}

bool skipped(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (!skipped(c)) clean.push_back(c);
  }
  // Empty or all-blank text passes with size 0 and decodes to an empty vector, not to none.
  if (clean.size() % 4 != 0) return std::nullopt;

  std::vector<uint8_t> out;
  out.reserve(clean.size() / 4 * 3);
  // Each group of four stands alone: padding ends a group, not the input.
  for (size_t g = 0; g < clean.size(); g += 4) {
    uint32_t bits = 0;
    int padding = 0;
    for (size_t i = 0; i < 4; ++i) {
      int v = sextet(clean[g + i]);
      if (v == -2) return std::nullopt;
      if (v == -1) {
        ++padding;
        // "=" adds six zero bits to keep the shifts aligned: "TQ==" gives 19, 16, 0, 0, so bits is
        // 0x4D0000 and only the byte 0x4D ("M") is kept.
        v = 0;
      } else if (padding > 0) {
        return std::nullopt;  // a character after "=" within the group
      }
      bits = (bits << 6) | static_cast<uint32_t>(v);
    }
    if (padding == 4) return std::nullopt;
    const uint8_t bytes[3] = {static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits)};
    // Bits left over beside the padding are dropped unchecked, so "TR==" decodes like "TQ==".
    out.insert(out.end(), bytes, bytes + (3 - padding));
  }
  return out;
}

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t bits = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(bits >> 18) & 63]);
    out.push_back(kAlphabet[(bits >> 12) & 63]);
    out.push_back(kAlphabet[(bits >> 6) & 63]);
    out.push_back(kAlphabet[bits & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t bits = uint32_t{bytes[i]} << 16;
    if (rest == 2) bits |= uint32_t{bytes[i + 1]} << 8;
    out.push_back(kAlphabet[(bits >> 18) & 63]);
    out.push_back(kAlphabet[(bits >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(bits >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace vexo::api
