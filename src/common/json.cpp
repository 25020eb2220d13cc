/*
 * Turns JSON text into Json values within limits on depth and value count, writes values back as
 * compact text, measures that text beforehand, and reads members with fallbacks. Parser moves one
 * cursor, i_, forward through the text; its methods return false at the first error, and
 * parseDocument then drops the partly filled value. stringSize, numberSize and addSize must count
 * what toCompact writes, so a change to the escapes on one side needs the same on the other.
 * Skimmer builds no values: forEachTopLevelMember uses it to cut slices out of the text, with far
 * looser checks than Parser makes.
 */
#include "common/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "common/text.h"

namespace trevolin::json {
namespace {

// Gives -1 for anything but a hex digit, which hex4 passes on as its own failure.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Puts the high bits in the lead byte and six bits in each following byte: U+20AC becomes E2 82
// AC. Expects no surrogate and nothing above U+10FFFF; parseString replaces lone surrogates before
// it calls this.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A strict RFC 8259 parser. The page's messages can be megabytes of Base64 in one string, so
// strings are scanned in runs and appended in bulk.
class Parser {
 public:
  Parser(std::string_view text, ParseBudget& budget) : s_(text), budget_(budget) {}

  std::optional<Json> parseDocument() {
    Json value;
    skipSpace();
    if (!parseValue(value, 0)) return std::nullopt;
    skipSpace();
    // Anything left after the value, as in "1 2", fails the whole text.
    if (i_ != s_.size()) return std::nullopt;
    return value;
  }

 private:
  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }

  // Checks no word boundary: "truest" passes here as "true", and the caller then fails on the "s",
  // which is neither a separator nor the end.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // `depth` is the number of arrays and objects open around this value. The node is counted before
  // the value is read, so with maxNodes at 3 the text [1,2] passes (the array and two numbers) and
  // [1,2,3] fails at the 3. Object keys go straight to parseString and cost no node.
  bool parseValue(Json& out, std::size_t depth) {
    if (i_ >= s_.size() || budget_.nodes >= budget_.maxNodes) return false;
    ++budget_.nodes;
    switch (s_[i_]) {
      case '{':
        return parseObject(out, depth + 1);
      case '[':
        return parseArray(out, depth + 1);
      case '"': {
        std::string text;
        if (!parseString(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return parseNumber(out);
    }
  }

  bool parseObject(Json& out, std::size_t depth) {
    // The outermost bracket comes in with depth 1, so kMaxDepth nested ones pass and the next
    // fails. This also bounds the recursion through parseValue, and with it the stack a hostile
    // text can use.
    if (depth > kMaxDepth) return false;
    ++i_;
    out = Json::object();
    skipSpace();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      skipSpace();
      std::string key;
      if (i_ >= s_.size() || s_[i_] != '"' || !parseString(key)) return false;
      skipSpace();
      if (i_ >= s_.size() || s_[i_] != ':') return false;
      ++i_;
      skipSpace();
      Json value;
      if (!parseValue(value, depth)) return false;
      out[std::move(key)] = std::move(value);  // a repeated key keeps its last value
      skipSpace();
      if (i_ >= s_.size()) return false;
      // After a comma the loop demands another key, so {"a":1,} fails on the closing brace.
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] != '}') return false;
      ++i_;
      return true;
    }
  }

  bool parseArray(Json& out, std::size_t depth) {
    if (depth > kMaxDepth) return false;
    ++i_;
    out = Json::array();
    skipSpace();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      skipSpace();
      Json value;
      if (!parseValue(value, depth)) return false;
      out.push_back(std::move(value));
      skipSpace();
      if (i_ >= s_.size()) return false;
      // After a comma another value must follow: in [1,] the closing bracket reaches parseNumber,
      // which refuses it.
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] != ']') return false;
      ++i_;
      return true;
    }
  }

  // Reads four hex digits without moving i_, so the caller can look at a second escape before
  // deciding to consume it. Gives -1 when fewer than four characters are left or one is not a hex
  // digit.
  int hex4(std::size_t at) const {
    if (at + 4 > s_.size()) return -1;
    int v = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      int h = hexValue(s_[k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  // Length of the well-formed UTF-8 sequence at i_, or 0.
  std::size_t utf8Length() const {
    auto byte = [this](std::size_t k) { return static_cast<unsigned char>(s_[k]); };
    unsigned char c = byte(i_);
    // Bytes 80 to C1 give 0: the ones up to BF can only continue a sequence, and C0 and C1 could
    // only begin an overlong one.
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || c > 0xF4 || i_ + n > s_.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
      if ((byte(i_ + k) & 0xC0) != 0x80) return 0;
    }
    // There is a second byte to read, since n is at least 2 here and the length was checked
    // against the text. For four lead bytes its range is narrower than 80 to BF.
    unsigned char d = byte(i_ + 1);
    if (c == 0xE0 && d < 0xA0) return 0;  // overlong
    if (c == 0xED && d > 0x9F) return 0;  // surrogate
    if (c == 0xF0 && d < 0x90) return 0;  // overlong
    if (c == 0xF4 && d > 0x8F) return 0;  // beyond U+10FFFF
    return n;
  }

  // Expects i_ at the opening quote and leaves it just past the closing one. Each turn copies a
  // run of plain ASCII in one append, then deals with the one character that ended the run: the
  // closing quote, a multi-byte sequence or an escape.
  bool parseString(std::string& out) {
    ++i_;  // opening quote
    for (;;) {
      std::size_t run = i_;
      while (i_ < s_.size()) {
        unsigned char c = static_cast<unsigned char>(s_[i_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++i_;
      }
      out.append(s_.data() + run, i_ - run);
      if (i_ >= s_.size()) return false;
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      // A raw control character, such as an unescaped line break, is not allowed inside a string.
      if (c < 0x20) return false;
      if (c >= 0x80) {
        std::size_t n = utf8Length();
        if (n == 0) return false;
        out.append(s_.data() + i_, n);
        i_ += n;
        continue;
      }
      // An escape.
      if (++i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          int unit = hex4(i_);
          if (unit < 0) return false;
          i_ += 4;
          uint32_t cp = static_cast<uint32_t>(unit);
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            int low =
                (i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') ? hex4(i_ + 2) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
              // U+1F600. The six characters of the second escape are then skipped.
              cp = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                   (static_cast<uint32_t>(low) - 0xDC00);
              i_ += 6;
            } else {
              cp = 0xFFFD;  // a lone high surrogate
            }
          } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            cp = 0xFFFD;  // a lone low surrogate
          }
          appendUtf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  // Checks the grammar by hand first, because from_chars is not held to JSON's rules, and only
  // then converts the characters between start and i_. A number without fraction or exponent stays
  // an integer, so 1 and 1.0 end up as different Json types.
  bool parseNumber(Json& out) {
    std::size_t start = i_;
    bool negative = i_ < s_.size() && s_[i_] == '-';
    if (negative) ++i_;
    if (i_ >= s_.size()) return false;
    // Nothing may follow a leading zero but a fraction or exponent: for "01" this reads 0 and the
    // caller fails on the 1.
    if (s_[i_] == '0') {
      ++i_;
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    } else {
      return false;
    }
    bool integer = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      integer = false;
      std::size_t digits = ++i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      // At least one digit must follow the point, so "1." fails.
      if (i_ == digits) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integer = false;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      std::size_t digits = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      if (i_ == digits) return false;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    if (integer) {
      if (negative) {
        int64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) {
          out = v;
          return true;
        }
      } else {
        // Unsigned reaches up to 18446744073709551615; one more overflows and falls through to the
        // double below.
        uint64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) {
          out = v;
          return true;
        }
      }
      // Beyond 64 bits: read as a floating-point number, as the page's engine would.
    }
    double d = 0;
    auto [end, error] = std::from_chars(first, last, d);
    // from_chars reports the same error for too large and too small, so the digits have to tell
    // which it was.
    if (error == std::errc::result_out_of_range && end == last && tooSmallForDouble(first, last)) {
      // Closer to zero than any double: the page's engine reads it as a zero of its sign.
      out = negative ? -0.0 : 0.0;
      return true;
    }
    // A number too large for a double, such as 1e400, ends here and fails the whole document.
    if (error != std::errc() || end != last || !std::isfinite(d)) return false;
    out = d;
    return true;
  }

  // Whether a well-formed number that is out of the range of a double is so because it is
  // tiny (its leading digit lies before the decimal point), not huge.
  static bool tooSmallForDouble(const char* first, const char* last) {
    if (*first == '-') ++first;
    // The power of ten of the first non-zero digit, before the exponent is added.
    int64_t lead = 0;
    bool seen = false;
    int64_t integerDigits = 0;
    const char* at = first;
    for (; at != last && *at >= '0' && *at <= '9'; ++at) {
      if (*at != '0' && !seen) seen = true;
      if (seen) ++integerDigits;
    }
    // The first non-zero digit of 250 stands for 10 to the power 2, so lead is its integer digit
    // count less one.
    if (seen) {
      lead = integerDigits - 1;
    } else if (at != last && *at == '.') {
      // Each zero after the point moves the first non-zero digit one power down: 0.05 counts one
      // zero, then one more for the digit's own place, giving -2.
      for (++at; at != last && *at == '0'; ++at) --lead;
      --lead;
      seen = at != last && *at >= '1' && *at <= '9';
    }
    if (!seen) return true;  // all zeros: zero whatever the exponent
    while (at != last && *at != 'e' && *at != 'E') ++at;
    int64_t exponent = 0;
    if (at != last) {
      ++at;
      bool down = *at == '-';
      if (*at == '-' || *at == '+') ++at;
      // Saturates: a power of ten beyond a billion is beyond a double either way.
      for (; at != last; ++at) exponent = std::min<int64_t>(exponent * 10 + (*at - '0'), 1 << 30);
      if (down) exponent = -exponent;
    }
    // The sign is enough because the caller already knows the number is out of range: 0.01e-400
    // gives -402, tiny, while 12e400 gives 401, huge.
    return lead + exponent < 0;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  ParseBudget& budget_;
};

// Starts at 2 for the quotes. U+2028 and U+2029 get 3 extra here because the loop below counts
// their three raw bytes as one each, which adds up to the six of the escape. Does not check the
// UTF-8, so a string that toCompact refuses still gets a size.
std::size_t stringSize(const std::string& s) {
  std::size_t n = 2;
  // U+2028 and U+2029 (E2 80 A8, E2 80 A9) are written as six-byte escapes.
  for (std::size_t at = s.find("\xE2\x80"); at != std::string::npos;
       at = s.find("\xE2\x80", at + 2)) {
    if (at + 2 < s.size() && (s[at + 2] == '\xA8' || s[at + 2] == '\xA9')) n += 3;
  }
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
    // The writer's own form ("2500.0", "1e+16", "null" when not finite).
    return v.dump().size();
  }
  return static_cast<std::size_t>(r.ptr - buffer);
}

// Adds the size of v to total and stops soon after total passes limit, so a huge value is not
// walked to its end. {"a":1} adds 2 for the braces, 3 for the quoted key, 1 for the colon and 1
// for the number: 7.
void addSize(const Json& v, std::size_t limit, std::size_t depth, std::size_t& total) {
  if (total > limit) return;
  if (depth > kMaxDepth) {
    // Too deep counts as too large, which also ends the loops of the callers up the recursion.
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

std::optional<Json> parseUntrusted(std::string_view text, ParseBudget& budget) {
  // Starts the count afresh, so one budget can serve several parses. After a failed parse, nodes
  // holds the values begun before it stopped.
  budget.nodes = 0;
  return Parser(text, budget).parseDocument();
}

std::optional<Json> parseUntrusted(std::string_view text) {
  ParseBudget budget;
  return parseUntrusted(text, budget);
}

std::optional<std::string> toCompact(const Json& value) {
  std::string out;
  try {
    // -1 asks for no line breaks or indentation, false leaves non-ASCII text as UTF-8, and strict
    // makes dump throw on invalid UTF-8, which becomes nothing here.
    out = value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  // U+2028 / U+2029 are E2 80 A8 / E2 80 A9 in UTF-8.
  std::size_t pos = 0;
  // Outside strings JSON is plain ASCII, so a match is always inside a string, where an escape is
  // allowed. E2 is a lead byte, so a match cannot begin in the middle of a character.
  while ((pos = out.find("\xE2\x80", pos)) != std::string::npos) {
    if (pos + 2 < out.size() && (out[pos + 2] == '\xA8' || out[pos + 2] == '\xA9')) {
      out.replace(pos, 3, out[pos + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      // Steps over the six characters just written.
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
  // With equal counts, finding every key means there are no extra ones. This holds only if the
  // names in `keys` are distinct.
  if (!value.is_object() || value.size() != keys.size()) return false;
  for (std::string_view key : keys) {
    if (value.find(key) == value.end()) return false;
  }
  return true;
}

// The reference points into `object` or to the shared empty string, so it must not be used after
// the object is changed or gone.
const std::string& stringOrEmpty(const Json& object, std::string_view key) {
  static const std::string kEmpty;
  if (!object.is_object()) return kEmpty;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return kEmpty;
  return it->get_ref<const std::string&>();
}

int64_t integerOrZero(const Json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return 0;
  // is_number_integer also holds for unsigned values, and one above INT64_MAX would turn negative
  // in the conversion: 9223372036854775808 gives 0 instead.
  if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t{INT64_MAX}) return 0;
  return it->get<int64_t>();
}

namespace {

// Walks JSON text without reading it, for forEachTopLevelMember.
class Skimmer {
 public:
  explicit Skimmer(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }
  bool atEnd() const { return at_ >= text_.size(); }
  // Gives a NUL at the end, so callers can compare without checking the bounds first.
  char peek() const { return atEnd() ? '\0' : text_[at_]; }
  // Skips white space first, and leaves the cursor on the unexpected character when it gives
  // false.
  bool take(char c) {
    skipSpace();
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++at_;
    }
  }
  // At a quote: moves past the string's closing quote.
  bool skipString() {
    ++at_;
    for (;;) {
      auto quote = text_.find('"', at_);
      if (quote == std::string_view::npos) return false;
      // A quote is escaped when an odd number of backslashes stands before it: \" goes on, while
      // \\" closes, its backslashes being a pair. Searching for quotes alone keeps long strings
      // cheap to pass.
      std::size_t backslashes = 0;
      while (quote - backslashes > at_ && text_[quote - backslashes - 1] == '\\') ++backslashes;
      at_ = quote + 1;
      if (backslashes % 2 == 0) return true;
    }
  }
  bool skipValue() {
    skipSpace();
    if (peek() == '"') return skipString();
    // A number or literal runs to the next separator and is not checked; an empty one, as in
    // {"a":,}, gives false.
    if (peek() != '{' && peek() != '[') {
      std::size_t start = at_;
      while (!atEnd() && std::string_view(",}] \t\n\r").find(peek()) == std::string_view::npos)
        ++at_;
      return at_ > start;
    }
    // Counts brackets without matching their kinds, so [} passes as closed. Strings are skipped
    // whole, because a bracket inside one must not count.
    std::size_t depth = 0;
    while (!atEnd()) {
      char c = peek();
      if (c == '"') {
        if (!skipString()) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// Visits each member as soon as it is cut out, so `visit` may already have run for some when the
// result is false. Key and value are views into `text` and live no longer than it does.
bool forEachTopLevelMember(
    std::string_view text,
    const std::function<void(std::string_view key, std::string_view value)>& visit) {
  Skimmer skim(text);
  if (!skim.take('{')) return false;
  if (skim.take('}')) return true;
  do {
    skim.skipSpace();
    if (skim.peek() != '"') return false;
    std::size_t keyStart = skim.at() + 1;
    if (!skim.skipString()) return false;
    // The cursor is past the closing quote, so one is taken off: in {"ab":1} keyStart is 2 and the
    // cursor 5, giving a length of 2.
    std::string_view key = text.substr(keyStart, skim.at() - 1 - keyStart);
    if (!skim.take(':')) return false;
    skim.skipSpace();
    std::size_t valueStart = skim.at();
    if (!skim.skipValue()) return false;
    visit(key, text.substr(valueStart, skim.at() - valueStart));
  } while (skim.take(','));
  // What follows the closing brace is not looked at.
  return skim.take('}');
}

}  // namespace trevolin::json
