#include "common/text.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>

namespace trevolin::text {
namespace {

struct LengthCase {
  const char* label;
  std::string text;
  std::size_t utf16;
  std::size_t graphemes;
};

TEST(TextTest, CountsUtf16UnitsAndGraphemes) {
  const LengthCase cases[] = {
      {"empty", "", 0, 0},
      {"ascii", "abc", 3, 3},
      {"cyrillic", "Привет", 6, 6},
      {"astral emoji takes a surrogate pair", "\xF0\x9F\x98\x80", 2, 1},
      {"combining accent joins its base", "e\xCC\x81", 2, 1},
      {"family emoji is one grapheme",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 8, 1},
      {"flag is one grapheme", "\xF0\x9F\x87\xBA\xF0\x9F\x87\xA6", 4, 1},
      {"crlf is one grapheme", "\r\n", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(utf16Length(c.text), c.utf16);
    EXPECT_EQ(graphemeCount(c.text), c.graphemes);
  }
}

TEST(TextTest, GraphemeBoundStopsAtTheLimit) {
  std::string accents;
  for (int i = 0; i < 128; ++i) accents += "e\xCC\x81";  // 256 units, 128 graphemes
  EXPECT_TRUE(graphemesAtMost(accents, 128));
  EXPECT_FALSE(graphemesAtMost(accents + "x", 128));
  std::string huge(4 << 20, 'a');
  EXPECT_FALSE(graphemesAtMost(huge, 120));
}

// ICU's own count, without the quick pass for texts of plain and combining characters.
std::size_t icuGraphemes(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  it->setText(text);
  std::size_t count = 0;
  for (it->first(); it->next() != icu::BreakIterator::DONE;) ++count;
  return count;
}

// The quick count and ICU agree on texts mixing what the quick pass takes (letters, combining
// marks, a leading mark) with everything that must leave the count to ICU, wherever it stands.
TEST(TextTest, GraphemesAgreeWithIcuWhateverTheTextMixes) {
  const char* pieces[] = {
      "a",
      "\xD0\x96",
      "\xCC\x81",
      "\xD2\x83",  // a, Ж, combining acute, Cyrillic titlo
      "\xE0\xA4\x95",
      "\xE0\xA5\x8D",  // Devanagari ka, virama
      "\xE0\xA4\x83",  // Devanagari visarga (a spacing mark)
      "\xD8\x80",      // Arabic number sign (prepended)
      "\xE1\x84\x80",
      "\xE1\x85\xA1",  // Hangul choseong and jungseong
      "\xE2\x80\x8D",  // zero width joiner
      "\xF0\x9F\x91\x8D",
      "\xF0\x9F\x8F\xBB",  // thumbs up, skin tone modifier
      "\xF0\x9F\x87\xBA",  // regional indicator U
      "\r",
      "\n",
      "\x7F",
      "\xE4\xB8\xAD",
      " ",  // controls, a CJK ideograph, space
  };
  std::mt19937 random(20261218);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 12);
  // Texts of the simple kind too, where the quick pass answers alone.
  std::uniform_int_distribution<std::size_t> simple(0, 3);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    bool onlySimple = round % 2 == 0;
    for (int n = length(random); n > 0; --n)
      text += pieces[onlySimple ? simple(random) : piece(random)];
    SCOPED_TRACE(::testing::PrintToString(text));
    std::size_t expected = icuGraphemes(text);
    ASSERT_EQ(graphemeCount(text), expected);
    for (std::size_t limit : {std::size_t{0}, expected > 0 ? expected - 1 : 0, expected}) {
      ASSERT_EQ(graphemesAtMost(text, limit), expected <= limit) << limit;
    }
  }
}

TEST(TextTest, TrimsWhiteSpaceAndLineBreaksOnly) {
  EXPECT_EQ(trimmed("  a b \n"), "a b");
  EXPECT_EQ(trimmed("\t\r\n\v\f"), "");
  EXPECT_EQ(trimmed("\xC2\xA0word\xE2\x80\xA8"), "word");      // no-break space, line separator
  EXPECT_EQ(trimmed("\xE2\x80\x8Bword"), "\xE2\x80\x8Bword");  // zero-width space is Cf
  EXPECT_TRUE(isBlank("   "));
  EXPECT_FALSE(isBlank(" . "));
}

TEST(TextTest, FindsControlAndFormatCharacters) {
  EXPECT_FALSE(containsControlOrFormat("Анна Smith"));
  EXPECT_TRUE(containsControlOrFormat("a\tb"));
  EXPECT_TRUE(containsControlOrFormat("a\nb"));
  EXPECT_TRUE(
      containsControlOrFormat("a\xE2\x80\x8D"
                              "b"));                 // zero-width joiner
  EXPECT_TRUE(containsControlOrFormat("\xC2\x85"));  // NEL is Cc
}

TEST(TextTest, RepairsIllFormedUtf8) {
  EXPECT_TRUE(isValidUtf8("Привет"));
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_EQ(toValidUtf8("a\xFF"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(TextTest, CapsAtWholeCharactersWithinUtf16Units) {
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 8 units
  const std::string grin = "\xF0\x9F\x98\x80";  // a surrogate pair
  struct Case {
    const char* label;
    std::string text;
    std::size_t cap;
    std::string expected;
  };
  const Case cases[] = {
      {"short text stays", "abc", 200, "abc"},
      {"250 ASCII become 200", std::string(250, 'a'), 200, std::string(200, 'a')},
      {"exactly at the cap", std::string(199, 'a') + grin, 201, std::string(199, 'a') + grin},
      {"pair across the cap is dropped whole", std::string(199, 'a') + grin, 200,
       std::string(199, 'a')},
      {"combining mark takes its base along", std::string(199, 'a') + "e\xCC\x81", 200,
       std::string(199, 'a')},
      {"ZWJ sequence is removed whole", std::string(195, 'a') + family, 200, std::string(195, 'a')},
      {"ZWJ sequence that fits stays", std::string(192, 'a') + family, 200,
       std::string(192, 'a') + family},
      {"Cyrillic counts one unit each", "\xD0\x9F\xD1\x80\xD0\xB8", 2, "\xD0\x9F\xD1\x80"},
      {"cap of zero", "abc", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(capUtf16(c.text, c.cap), c.expected);
    EXPECT_LE(utf16Length(capUtf16(c.text, c.cap)), c.cap);
  }
}

}  // namespace
}  // namespace trevolin::text
