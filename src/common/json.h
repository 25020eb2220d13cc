#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trevolin {

using Json = nlohmann::json;

namespace json {

// Deepest nesting a message from the page may have. Anything deeper is not a value the
// shell can take: it is treated like text that does not parse.
inline constexpr std::size_t kMaxDepth = 128;

// Most values (every string, number, literal, array and object counts one) a document may
// hold. A value in memory takes tens of bytes where its text may take two, so this, not the
// text's length, is what bounds the memory a document costs.
inline constexpr std::size_t kMaxNodes = 1'000'000;

// How many values a parse may make, and how many the last one made.
struct ParseBudget {
  std::size_t maxNodes = kMaxNodes;
  std::size_t nodes = 0;
};

// Parses JSON text that came from outside. A lone UTF-16 surrogate written as an escape
// becomes U+FFFD (the page's strings are UTF-16 and may hold them); text nested deeper than
// kMaxDepth, holding more values than the budget allows, or that does not parse, gives nothing.
std::optional<Json> parseUntrusted(std::string_view text, ParseBudget& budget);
std::optional<Json> parseUntrusted(std::string_view text);

// Compact JSON text of a value; nothing if a string is not valid UTF-8. U+2028 and U+2029 are
// written as escapes, so the text is safe to splice into a script as an expression.
std::optional<std::string> toCompact(const Json& value);

// Size in bytes of the compact JSON text of a value, counting no further than `limit`: any
// result above `limit` only says "too large".
std::size_t compactSize(const Json& value, std::size_t limit);

// Calls `visit` with the key (as written between its quotes, escapes and all) and the text of
// each member of the object that `text` holds, in order, without reading the values: a
// string is skipped to its closing quote. For a glance at a few small members of a document
// of megabytes. Gives false where `text` is not an object as far as it was looked at; it is
// not checked any further (parse it to know that it is valid).
bool forEachTopLevelMember(
    std::string_view text,
    const std::function<void(std::string_view key, std::string_view value)>& visit);

// Whether `value` is an object whose key set is exactly `keys`.
bool hasExactKeys(const Json& value, std::initializer_list<std::string_view> keys);

// The string under `key`, or "" when it is missing or not a string.
const std::string& stringOrEmpty(const Json& object, std::string_view key);

// The integer under `key`, or 0 when it is missing, not an integer or beyond int64_t.
int64_t integerOrZero(const Json& object, std::string_view key);

// Whether the value is a JSON integer (not a number written with a fraction or exponent).
inline bool isInteger(const Json& v) {
  return v.is_number_integer();
}

}  // namespace json
}  // namespace trevolin
