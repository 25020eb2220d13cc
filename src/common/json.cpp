#include "common/json.h"

#include <charconv>
#include <vector>

#include "common/text.h"

namespace trevolin::json {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the four hex digits of a \u escape at text[i] (pointing at the backslash).
int escapeAt(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int h = hexValue(text[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// One pass over the text: checks the nesting depth and repairs lone surrogate escapes.
// Returns false when the text nests too deep. `repaired` is filled only when a repair was made.
bool prescan(std::string_view text, std::string& repaired) {
  std::size_t depth = 0;
  bool inString = false;
  std::size_t copiedUpTo = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '"') {
        inString = false;
      } else if (c == '\\' && i + 1 < text.size()) {
        if (text[i + 1] != 'u') {
          ++i;
          continue;
        }
        int unit = escapeAt(text, i);
        if (unit < 0) continue;  // malformed: the parser will refuse it
        bool lone = false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          int low = escapeAt(text, i + 6);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            i += 11;  // a proper pair
            continue;
          }
          lone = true;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          lone = true;
        }
        if (lone) {
          repaired.append(text.substr(copiedUpTo, i - copiedUpTo));
          repaired.append("\\ufffd");
          copiedUpTo = i + 6;
        }
        i += 5;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return false;
    } else if (c == ']' || c == '}') {
      if (depth) --depth;
    }
  }
  if (copiedUpTo) repaired.append(text.substr(copiedUpTo));
  return true;
}

std::size_t stringSize(const std::string& s) {
  std::size_t n = 2;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      n += 2;
    } else if (c < 0x20) {
      n += 6;
    } else {
      n += 1;
    }
  }
  return n;
}

std::size_t numberSize(const Json& v) {
  char buffer[64];
  std::to_chars_result r{};
  if (v.is_number_unsigned()) {
    r = std::to_chars(buffer, buffer + sizeof buffer, v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    r = std::to_chars(buffer, buffer + sizeof buffer, v.get<int64_t>());
  } else {
    r = std::to_chars(buffer, buffer + sizeof buffer, v.get<double>());
  }
  return static_cast<std::size_t>(r.ptr - buffer);
}

void addSize(const Json& v, std::size_t limit, std::size_t depth, std::size_t& total) {
  if (total > limit) return;
  if (depth > kMaxDepth) {
    total = limit + 1;
    return;
  }
  switch (v.type()) {
    case Json::value_t::object: {
      total += 2 + (v.empty() ? 0 : v.size() - 1);  // braces and commas
      for (auto it = v.begin(); it != v.end() && total <= limit; ++it) {
        total += stringSize(it.key()) + 1;  // key and colon
        addSize(it.value(), limit, depth + 1, total);
      }
      break;
    }
    case Json::value_t::array:
      total += 2 + (v.empty() ? 0 : v.size() - 1);
      for (auto it = v.begin(); it != v.end() && total <= limit; ++it) {
        addSize(*it, limit, depth + 1, total);
      }
      break;
    case Json::value_t::string:
      total += stringSize(v.get_ref<const std::string&>());
      break;
    case Json::value_t::boolean:
      total += v.get<bool>() ? 4 : 5;
      break;
    case Json::value_t::null:
      total += 4;
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      total += numberSize(v);
      break;
    default:
      total = limit + 1;  // binary and discarded values have no JSON text
  }
}

}  // namespace

std::optional<Json> parseUntrusted(std::string_view text) {
  std::string repaired;
  if (!prescan(text, repaired)) return std::nullopt;
  std::string_view source = repaired.empty() ? text : std::string_view(repaired);
  Json value = Json::parse(source, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> toCompact(const Json& value) {
  std::string out;
  try {
    out = value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  // U+2028 / U+2029 are E2 80 A8 / E2 80 A9 in UTF-8.
  std::size_t pos = 0;
  while ((pos = out.find("\xE2\x80", pos)) != std::string::npos) {
    if (pos + 2 < out.size() && (out[pos + 2] == '\xA8' || out[pos + 2] == '\xA9')) {
      out.replace(pos, 3, out[pos + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      pos += 6;
    } else {
      pos += 2;
    }
  }
  return out;
}

std::size_t compactSize(const Json& value, std::size_t limit) {
  std::size_t total = 0;
  addSize(value, limit, 0, total);
  return total;
}

bool hasExactKeys(const Json& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object() || value.size() != keys.size()) return false;
  for (std::string_view key : keys) {
    if (value.find(key) == value.end()) return false;
  }
  return true;
}

std::string stringOrEmpty(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace trevolin::json
