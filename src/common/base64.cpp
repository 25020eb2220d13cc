/*
 * Converts between bytes and base64 text, four characters for three bytes. Both encoders share
 * encodeWith() and differ in alphabet and padding. decode() works in the other direction through a
 * table built at compile time: it handles the full groups first and then the padded one, and gives
 * up at the first invalid character.
 */
#include "common/base64.h"

#include <array>

namespace trevolin::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Valid values stop at 63, so the high bit marks an invalid character, and one test on several
// values joined by OR finds it.
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> makeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = makeDecodeTable();

std::string encodeWith(std::string_view bytes, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  // Read as unsigned, so that bytes above 127 are not sign-extended in the shifts.
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One byte left gives two characters and two left give three: "M" becomes "TQ==" and "Ma"
  // becomes "TWE=", or "TQ" and "TWE" without padding.
  if (rest) {
    uint32_t v = uint32_t{p[i]} << 16;
    if (rest == 2) v |= uint32_t{p[i + 1]} << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (pad) out.append(3 - rest, '=');
  }
  return out;
}

}  // namespace

std::string encode(std::string_view bytes) {
  return encodeWith(bytes, kAlphabet, true);
}

std::string encodeUrl(std::string_view bytes) {
  static constexpr char kUrlAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  return encodeWith(bytes, kUrlAlphabet, false);
}

std::optional<std::vector<uint8_t>> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // A text that is not empty has at least four characters here, so the second last one exists.
  // Empty text decodes to an empty vector, not to nothing.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<uint8_t> out;
  out.resize(text.size() / 4 * 3 - padding);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  // The padded group is kept out of the loop, where "=" counts as invalid like any other character
  // outside the alphabet.
  const std::size_t full = padding ? text.size() - 4 : text.size();
  uint8_t* o = out.data();
  for (std::size_t i = 0; i < full; i += 4) {
    uint8_t a = kDecode[s[i]], b = kDecode[s[i + 1]], c = kDecode[s[i + 2]], d = kDecode[s[i + 3]];
    if ((a | b | c | d) & 0x80) return std::nullopt;
    uint32_t v = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6) | d;
    *o++ = static_cast<uint8_t>(v >> 16);
    *o++ = static_cast<uint8_t>(v >> 8);
    *o++ = static_cast<uint8_t>(v);
  }
  if (padding) {
    const uint8_t* q = s + full;
    uint8_t a = kDecode[q[0]], b = kDecode[q[1]];
    // With two "=" the third value is taken as 0 and only one byte is written, matching the size
    // reserved above: 3 - 2 = 1 for "TQ==".
    uint8_t c = padding == 1 ? kDecode[q[2]] : 0;
    if ((a | b | c) & 0x80) return std::nullopt;
    uint32_t v = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6);
    *o++ = static_cast<uint8_t>(v >> 16);
    if (padding == 1) *o++ = static_cast<uint8_t>(v >> 8);
  }
  return out;
}

}  // namespace trevolin::base64
