/*
 * Checks the text and byte codecs against fixed answers and, where one exists, against a second
 * implementation: GLib for SHA-256 and the Json library's own parser for JSON. Inputs whose length
 * matters grow by one byte a round, so block and padding edges are crossed without being listed.
 * The JSON tests cover what parseUntrusted takes, refuses and counts, then the agreement of
 * compactSize with toCompact, and last the scan that splits an object into members without parsing
 * their values. The tests share no state and can run in any order.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/json.h"
#include "common/sha256.h"
#include "common/uuid.h"

namespace trevolin {
namespace {

// Lengths 0 to 299 pass through the three remainders of a division by 3, and so through no
// padding, "==" and "=".
TEST(Base64Test, RoundTripsEveryTailLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    auto encoded = base64::encode(bytes);
    auto decoded = base64::decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
    // 37 is odd, so the low eight bits take all 256 byte values before they repeat.
    bytes += static_cast<char>(i * 37);
  }
  EXPECT_EQ(base64::encode("foob"), "Zm9vYg==");
  // The two bytes split into 62, 63 and 60, which standard text writes as "+/8=". The URL form
  // swaps the first two letters and drops the padding.
  EXPECT_EQ(base64::encodeUrl("\xfb\xff"), "-_8");
}

TEST(Base64Test, RefusesAnythingButStrictStandardText) {
  for (const char* bad : {"Zm9vYg=", "Zm9vYg", "Zm9v Yg==", "Zm9vYg==\n", "Zm9-Yg==", "Zm9_Yg==",
                          "Zg=a", "Z===", "====", "=Zm9", "Zm9vY===", "Zm\0v"}) {
    EXPECT_FALSE(base64::decode(bad)) << bad;
  }
  // Empty text is a valid encoding of no bytes, so the result must be present, not a refusal.
  EXPECT_TRUE(base64::decode(""));
}

TEST(Sha256Test, AgreesWithTheStandardAndWithGLib) {
  auto hex = [](std::string_view bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : sha256::digest(bytes)) {
      // High half first: the byte 0xba gives "b", then "a".
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
    return out;
  };
  // FIPS 180-4's examples: one block, an empty message, and two blocks.
  EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes fill exactly 15625 blocks of 64, so the padding takes a block of its own.
  EXPECT_EQ(hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Every tail length over several blocks, against GLib's implementation.
  std::string bytes;
  // From 56 bytes in the last block, the length field no longer fits and the padding spills into
  // another block; 0 to 299 bytes cross that edge several times.
  for (int i = 0; i < 300; ++i) {
    GChecksum* reference = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(reference, reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    // The string belongs to the checksum, so it has to be compared before g_checksum_free.
    EXPECT_EQ(hex(bytes), g_checksum_get_string(reference)) << bytes.size() << " bytes";
    g_checksum_free(reference);
    bytes += static_cast<char>(i * 131 + 7);
  }
}

TEST(UuidTest, MakesAndRecognisesCanonicalText) {
  std::string a = uuid::random();
  EXPECT_EQ(a.size(), 36u);
  EXPECT_TRUE(uuid::isValid(a));
  // In the 8-4-4-4-12 layout, index 14 opens the third group, where the version digit stands.
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(a, uuid::random());
  EXPECT_TRUE(uuid::isValid("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
  // The first two are one character short and one too long. The others have the right 36, so a
  // check of the length alone would let them through.
  for (const char* bad :
       {"3F2504E0-4F89-11D3-9A0C-0305E82C330", "3F2504E0-4F89-11D3-9A0C-0305E82C33011",
        "3F2504E04F89-11D3-9A0C-0305E82C33011", "3F2504E0-4F89-11D3-9A0C-0305E82C330G",
        "{F2504E0-4F89-11D3-9A0C-0305E82C3301"}) {
    EXPECT_FALSE(uuid::isValid(bad)) << bad;
  }
}

TEST(JsonTest, ParsesUntrustedTextSafely) {
  // Lone surrogates, as a page's UTF-16 strings may hold them, become U+FFFD.
  auto lone = json::parseUntrusted(R"({"a":"x\ud800y","b":"\udc00","c":"\ud83d\ude00"})");
  ASSERT_TRUE(lone);
  EXPECT_EQ((*lone)["a"], "x\xEF\xBF\xBDy");
  EXPECT_EQ((*lone)["b"], "\xEF\xBF\xBD");
  // A high half and the low half after it make one character: 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600.
  EXPECT_EQ((*lone)["c"], "\xF0\x9F\x98\x80");
  // An escaped backslash before "u" is not an escape.
  EXPECT_EQ((*json::parseUntrusted(R"(["\\ud800"])"))[0], "\\ud800");

  std::string deep(json::kMaxDepth, '[');
  deep += std::string(json::kMaxDepth, ']');
  EXPECT_TRUE(json::parseUntrusted(deep));
  // The brackets balance, so this is not refused for its syntax. Recursion without a limit could
  // run out of stack at this depth.
  std::string tooDeep(200000, '[');
  tooDeep += std::string(200000, ']');
  EXPECT_FALSE(json::parseUntrusted(tooDeep));
  // Brackets inside strings do not count.
  EXPECT_TRUE(json::parseUntrusted("\"" + std::string(1000, '[') + "\""));

  // Every value counts against the budget, keys do not; the budget says what a parse made.
  struct Budgeted {
    const char* text;
    std::size_t nodes;
  };
  // "[1,[2]]" counts both arrays and both numbers. The object counts itself, the inner object,
  // null and "d", but not its three keys.
  for (const Budgeted& c : {Budgeted{"7", 1}, Budgeted{"[]", 1}, Budgeted{"[1,[2]]", 4},
                            Budgeted{R"({"a":{"b":null},"c":"d"})", 4}}) {
    json::ParseBudget exact{c.nodes};
    EXPECT_TRUE(json::parseUntrusted(c.text, exact)) << c.text;
    EXPECT_EQ(exact.nodes, c.nodes) << c.text;
    // For "7" and "[]" this is a budget of 0, which must refuse even a single value and not mean
    // "no limit".
    json::ParseBudget tooSmall{c.nodes - 1};
    EXPECT_FALSE(json::parseUntrusted(c.text, tooSmall)) << c.text;
  }

  for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "1e400", "\"\\uZZZZ\"", "nul"}) {
    EXPECT_FALSE(json::parseUntrusted(bad)) << bad;
  }
  // This is 2^64, one more than an unsigned 64-bit integer holds, so it is read as a double.
  EXPECT_EQ(json::parseUntrusted("18446744073709551616")->type(), Json::value_t::number_float);
}

TEST(JsonTest, ReadsWhatTheReferenceParserReads) {
  const char* documents[] = {
      "{}",
      "[]",
      "0",
      "-0",
      "1.5e-3",
      "-12.25E+2",
      "123456789012345678",
      "9223372036854775808",
      "-9223372036854775808",
      "18446744073709551615",
      "\"\\u00e9\\u4e2d\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
      "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"",
      " [ 1 , { \"a\" : [ true , false , null ] } ] ",
      "{\"a\":1,\"a\":2}",
      "[1e308, -1e-308, 0.1, 5e-324]",
      // Closer to zero than a double: zero of the number's sign, as the page's engine reads it.
      "[2e-324, -1e-400, 0.0001e-330, 66666666667e-66663666, 1e-99999999999999999999]",
  };
  for (const char* text : documents) {
    auto ours = json::parseUntrusted(text);
    ASSERT_TRUE(ours) << text;
    EXPECT_EQ(*ours, Json::parse(text)) << text;
    // Json compares numbers by value, so an integer 1 equals 1.0; the type needs its own check.
    EXPECT_EQ(ours->type(), Json::parse(text).type()) << text;
  }
  // -0.0 equals 0.0, so the comparisons above cannot see a lost sign.
  EXPECT_TRUE(std::signbit((*json::parseUntrusted("-1e-400")).get<double>()));
  EXPECT_FALSE(std::signbit((*json::parseUntrusted("1e-400")).get<double>()));
  // Overflow is judged on the whole number: 0.001e312 is 1e309, past the largest double of about
  // 1.8e308. The byte escapes are not valid UTF-8: an overlong form, an encoded surrogate and a
  // code point above U+10FFFF.
  const char* refused[] = {"",
                           " ",
                           "{",
                           "[1,]",
                           "{\"a\"}",
                           "{\"a\":1,}",
                           "01",
                           "1.",
                           ".5",
                           "-",
                           "1e",
                           "+1",
                           "tru",
                           "nulll",
                           "[1] x",
                           "\"\t\"",
                           "\"\\x\"",
                           "\"\xC0\xAF\"",
                           "\"\xED\xA0\x80\"",
                           "\"\xF4\x90\x80\x80\"",
                           "\"abc",
                           "NaN",
                           "Infinity",
                           "1e400",
                           "0.001e312",
                           "12345e99999999999999999999",
                           "'a'",
                           "{a:1}"};
  for (const char* text : refused) {
    EXPECT_FALSE(json::parseUntrusted(text)) << text;
    // With exceptions off, the library returns a discarded value for bad text, which confirms that
    // each entry really is invalid.
    EXPECT_TRUE(Json::parse(text, nullptr, false).is_discarded()) << text;
  }
}

TEST(JsonTest, CompactSizeMatchesSerialisedText) {
  const Json samples[] = {
      Json::object(),
      Json::array(),
      Json{{"a", 1}, {"b", {true, false, nullptr}}, {"c", "q\"\\\n\x01/"}},
      Json{{"neg", -12345678901234}, {"big", 18446744073709551615ull}, {"f", 0.5}},
      Json{{"nested", {{"x", {{"y", Json::array({1, 2, 3})}}}}},
           {"text", "Привет \xF0\x9F\x98\x80"}},
      // Whole floats keep their ".0"; line separators become escapes.
      Json::array({-2500.0, 1e16, 1.5e-7, 100.0}),
      Json{{"lines",
            "a\xE2\x80\xA8"
            "b\xE2\x80\xA9"}},
  };
  for (const Json& sample : samples) {
    // The size has to count escapes as written: the byte 0x01 takes six characters, and so does a
    // line separator that is three bytes in memory. The limit of 1 << 20 is far above these
    // samples.
    EXPECT_EQ(json::compactSize(sample, 1 << 20), json::toCompact(sample)->size()) << sample.dump();
  }
  // The full text is 102 bytes with its quotes. Past the limit the result only has to exceed it,
  // so callers should not take it for the exact size.
  EXPECT_GT(json::compactSize(Json(std::string(100, 'a')), 50), 50u);
}

TEST(JsonTest, CompactTextEscapesLineSeparatorsAndRefusesBadUtf8) {
  EXPECT_EQ(*json::toCompact(Json{{"a", "x\xE2\x80\xA8y\xE2\x80\xA9"}}),
            R"({"a":"x\u2028y\u2029"})");
  // The byte 0xFF never occurs in UTF-8; the answer is an empty result, not an exception.
  EXPECT_FALSE(json::toCompact(Json{{"a", "\xFF"}}));
}

TEST(JsonTest, ExactKeySets) {
  Json v{{"a", 1}, {"b", 2}};
  EXPECT_TRUE(json::hasExactKeys(v, {"a", "b"}));
  EXPECT_FALSE(json::hasExactKeys(v, {"a"}));
  EXPECT_FALSE(json::hasExactKeys(v, {"a", "b", "c"}));
  // The number of keys is right but one name is not, so counting alone would not do.
  EXPECT_FALSE(json::hasExactKeys(v, {"a", "c"}));
  // The value must be an object even when no keys are expected.
  EXPECT_FALSE(json::hasExactKeys(Json::array(), {}));
  EXPECT_TRUE(json::hasExactKeys(Json::object(), {}));
}

// The glance at a large message's members: each member's key and value text, in order, with
// strings skipped to their real closing quote (escaped quotes and backslashes inside them, and
// brackets inside strings, do not end or nest anything).
TEST(JsonTest, TopLevelMembersAreFoundWithoutReadingValues) {
  using Members = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string text;
    bool ok;
    // Members are reported as they are found, so a text that turns out broken may already have
    // given some: {"a":1 "b":2} reports "a" and then fails. A caller can rely on them only once
    // the scan has returned true. Keys keep their escapes, and repeated keys are reported each
    // time.
    Members members;
  };
  const Case cases[] = {
      {R"({})", true, {}},
      {R"( { "a" : 1 , "b":"x" } )", true, {{"a", "1"}, {"b", R"("x")"}}},
      {R"({"operation":"addVideoFrame","base64":"a\"}\\","id":"v"})",
       true,
       {{"operation", R"("addVideoFrame")"}, {"base64", R"("a\"}\\")"}, {"id", R"("v")"}}},
      {R"({"s":{"x":["}",{"y":"]"}]},"t":[1,[2]],"u":null,"w":-1.5e3})",
       true,
       {{"s", R"({"x":["}",{"y":"]"}]})"}, {"t", "[1,[2]]"}, {"u", "null"}, {"w", "-1.5e3"}}},
      {R"({"k\"ey":true})", true, {{R"(k\"ey)", "true"}}},
      {R"({"a":1,"a":2})", true, {{"a", "1"}, {"a", "2"}}},
      {R"([1,2])", false, {}},
      {R"("text")", false, {}},
      {R"({"a":"open)", false, {}},
      {R"({"a":1,"b":"x\"})", false, {{"a", "1"}}},
      {R"({"a":{"b":1})", false, {{"a", R"({"b":1})"}}},
      {R"({"a":{"b":[1})", false, {}},
      {R"({"a":1 "b":2})", false, {{"a", "1"}}},
      {R"({"a":})", false, {}},
      {R"({a:1})", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Members seen;
    bool ok = json::forEachTopLevelMember(
        c.text,
        [&](std::string_view key, std::string_view value) { seen.emplace_back(key, value); });
    EXPECT_EQ(ok, c.ok);
    // Compared for failed scans too, which pins down how far each one gets.
    EXPECT_EQ(seen, c.members);
  }
}

}  // namespace
}  // namespace trevolin
