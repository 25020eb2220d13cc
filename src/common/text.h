#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text measures on UTF-8 strings. Every function expects well-formed UTF-8, which is what the
// JSON decoder hands out.
namespace trevolin::text {

// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view utf8);

// Whether the text has at most `limit` user-perceived characters (extended grapheme clusters).
// Stops counting as soon as the limit is passed, so huge inputs cost little.
bool graphemesAtMost(std::string_view utf8, std::size_t limit);
std::size_t graphemeCount(std::string_view utf8);

// The first `count` user-perceived characters of the text.
std::string_view graphemePrefix(std::string_view utf8, std::size_t count);

// The longest run of whole user-perceived characters from the start that fits in `maxBytes`.
std::string_view graphemePrefixWithinBytes(std::string_view utf8, std::size_t maxBytes);

// The longest run of whole user-perceived characters from the start that is at most `maxUnits`
// UTF-16 code units long (a text field's limit as the page counts it).
std::string_view capUtf16(std::string_view utf8, std::size_t maxUnits);

// Strips white space and line breaks (Unicode Zs, tab, U+000A..U+000D, U+0085, U+2028, U+2029)
// from both ends.
std::string_view trimmed(std::string_view utf8);
inline bool isBlank(std::string_view utf8) {
  return trimmed(utf8).empty();
}

// Whether any scalar value has the general category Cc (control) or Cf (format).
bool containsControlOrFormat(std::string_view utf8);

// Replaces each ill-formed sequence by U+FFFD.
std::string toValidUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

}  // namespace trevolin::text
