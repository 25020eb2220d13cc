#include "common/text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace trevolin::text {

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (unsigned char c : utf8) {
    // Every lead byte starts one code unit; a four-byte sequence needs a surrogate pair.
    if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
  }
  return units;
}

namespace {

// Break iterators are costly to create; each thread keeps its own.
icu::BreakIterator* characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
  }();
  return iterator.get();
}

// How a code point of one or two UTF-8 bytes (Latin, Greek, Cyrillic, Armenian, Hebrew, Arabic
// and their marks) takes part in grapheme segmentation, as far as the quick count below needs
// it. Most texts hold only code points that either start a cluster or extend the one before
// (UAX #29: Grapheme_Cluster_Break Other or Extend), and there a cluster starts at every
// "Other" and at the text's start. Anything else (controls, prepended and spacing marks,
// viramas, which newer Unicode joins across, and every code point of three or four bytes:
// joiners, Hangul, emoji) leaves the count to ICU.
enum class ClusterRole : uint8_t { starts, extends, other };
constexpr UChar32 kQuickCodePoints = 0x800;  // the table takes 2 KB and 25 us to build

const std::array<ClusterRole, kQuickCodePoints>& clusterRoles() {
  static const auto roles = [] {
    std::array<ClusterRole, kQuickCodePoints> table{};
    for (UChar32 c = 0; c < kQuickCodePoints; ++c) {
      auto gcb = static_cast<UGraphemeClusterBreak>(
          u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
      ClusterRole role = ClusterRole::other;
      if (gcb == U_GCB_OTHER && !U_IS_SURROGATE(c)) {
        role = ClusterRole::starts;
      } else if (gcb == U_GCB_EXTEND && u_getCombiningClass(c) != 9) {
        role = ClusterRole::extends;
      }
      table[static_cast<std::size_t>(c)] = role;
    }
    return table;
  }();
  return roles;
}

// The clusters of a text made of "starts" and "extends" code points alone, up to one past
// `stopAfter`; nothing when another code point (or an ill-formed sequence) comes first.
std::optional<std::size_t> countSimpleClusters(std::string_view utf8, std::size_t stopAfter) {
  if (utf8.size() > INT32_MAX) return std::nullopt;  // beyond ICU's offsets
  const auto& roles = clusterRoles();
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  std::size_t clusters = 0;
  for (int32_t i = 0; i < length;) {
    UChar32 c = s[i];
    if (c < 0x80) {
      ++i;
    } else {
      U8_NEXT(s, i, length, c);
      if (c < 0 || c >= kQuickCodePoints) return std::nullopt;
    }
    ClusterRole role = roles[static_cast<std::size_t>(c)];
    if (role == ClusterRole::other) return std::nullopt;
    // The boundary before a code point depends on what came before it and itself only, so
    // the count of a prefix stands whatever follows.
    if (role == ClusterRole::starts || clusters == 0) {
      if (++clusters > stopAfter) return clusters;
    }
  }
  return clusters;
}

std::size_t countGraphemes(std::string_view utf8, std::size_t stopAfter) {
  if (utf8.empty()) return 0;
  if (auto simple = countSimpleClusters(utf8, stopAfter)) return *simple;
  // Every grapheme takes at least one code point, so a short text needs no segmentation.
  std::size_t codePoints = 0;
  for (unsigned char c : utf8) codePoints += (c & 0xC0) != 0x80;
  if (codePoints <= 1) return codePoints;
  icu::BreakIterator* it = characterIterator();
  if (!it) return codePoints;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return codePoints;
  it->setText(ut, status);
  std::size_t count = 0;
  if (U_SUCCESS(status)) {
    it->first();
    while (it->next() != icu::BreakIterator::DONE) {
      if (++count > stopAfter) break;
    }
  }
  // The iterator keeps a shallow clone of the text; it is never used before the next
  // setText, so the buffer may go away now.
  utext_close(ut);
  return U_SUCCESS(status) ? count : codePoints;
}

bool isTrimmable(UChar32 c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return u_charType(c) == U_SPACE_SEPARATOR;
  }
}

}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
  return countGraphemes(utf8, SIZE_MAX - 1);
}

bool graphemesAtMost(std::string_view utf8, std::size_t limit) {
  // A grapheme holds at least one byte: within the byte bound, no need to segment.
  if (utf8.size() <= limit) return true;
  return countGraphemes(utf8, limit) <= limit;
}

std::string_view graphemePrefix(std::string_view utf8, std::size_t count) {
  if (graphemesAtMost(utf8, count)) return utf8;
  icu::BreakIterator* it = characterIterator();
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  if (!it || U_FAILURE(status)) return utf8.substr(0, 0);
  it->setText(ut, status);
  int32_t end = it->first();
  for (std::size_t i = 0; i < count && U_SUCCESS(status); ++i) end = it->next();
  utext_close(ut);
  // Offsets of a UTF-8 UText are byte offsets.
  return U_SUCCESS(status) && end >= 0 ? utf8.substr(0, static_cast<std::size_t>(end))
                                       : utf8.substr(0, 0);
}

std::string_view graphemePrefixWithinBytes(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  icu::BreakIterator* it = characterIterator();
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  if (!it || U_FAILURE(status)) return utf8.substr(0, 0);
  it->setText(ut, status);
  // The last boundary at or before maxBytes: the one before the first boundary after it
  // (offsets of a UTF-8 UText are byte offsets; ICU moves one inside a code point to its start).
  int32_t end = 0;
  if (U_SUCCESS(status)) {
    it->following(static_cast<int32_t>(maxBytes));
    end = it->previous();
  }
  utext_close(ut);
  return utf8.substr(0, end > 0 ? static_cast<std::size_t>(end) : 0);
}

std::string_view capUtf16(std::string_view utf8, std::size_t maxUnits) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::size_t codeUnits = bytes == 4 ? 2 : 1;
    if (units + codeUnits > maxUnits) return graphemePrefixWithinBytes(utf8, i);
    units += codeUnits;
    i += bytes;
  }
  return utf8;
}

std::string_view trimmed(std::string_view utf8) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (!isTrimmable(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, 0, prev, c);
    if (!isTrimmable(c)) break;
    end = prev;
  }
  return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool containsControlOrFormat(std::string_view utf8) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    int8_t type = u_charType(c);
    if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
  }
  return false;
}

std::string toValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(
          bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace trevolin::text
