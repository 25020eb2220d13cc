/*
 * Checks the pure decisions behind the web host with tables of inputs and expected answers: how an
 * address is split, which links may leave the app, what a navigation does, which file and media
 * type an app address yields, which bytes a range header selects and which plugin a link names.
 * Most cases are plain calls with no shared state, so a new rule usually means a new row. The
 * asset cases differ: they build a real folder with symbolic links under the temporary directory
 * for each test, because staying inside the web folder depends on what the disk holds. The rows
 * pin refusals as closely as acceptances, so loosening a rule shows up as a failing row.
 */
#include "webhost/policies.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/url.h"

namespace trevolin::webhost {
namespace {

// The components come back as written, not decoded: the path keeps its %20, and decoding is a
// separate call to percentDecode. A caller that compares or opens a path must decode it first.
TEST(UrlTest, ParsesComponentsStrictly) {
  auto u = parseUrl("https://user:pw@example.com:8443/a/b%20c?x=1&y#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->user, "user");
  EXPECT_EQ(u->password, "pw");
  EXPECT_EQ(u->host, "example.com");
  EXPECT_EQ(u->port, "8443");
  EXPECT_EQ(u->path, "/a/b%20c");
  EXPECT_EQ(u->query, "x=1&y");
  EXPECT_EQ(u->fragment, "frag");
  // Without "//" there is no authority, so the host is absent rather than empty and what follows
  // the colon is the path.
  auto tg = parseUrl("tg:resolve?domain=x");
  ASSERT_TRUE(tg);
  EXPECT_FALSE(tg->host);
  EXPECT_EQ(tg->path, "resolve");
  // Each address breaks one part of the grammar, such as a scheme starting with a digit, a port
  // that is not a number, or a percent sign without two hex digits after it.
  for (const char* bad : {"", "no scheme", "1http://x", "://x", "https://exa mple.com/",
                          "https://x/a b", "https://x/%zz", "https://x:80a/", "https://x/\"q\""}) {
    EXPECT_FALSE(parseUrl(bad)) << bad;
  }
  // What WebKit leaves unescaped in the addresses it writes passes by its grammar only; the
  // host stays strict.
  const char* webKitOnly = "app://local/index.html?q=a|b[1]{x}^`\\%zz#x|[]{}^%";
  // The same address goes through both grammars, so the rows show that the leniency belongs to the
  // one asked for and does not leak into the default.
  EXPECT_FALSE(parseUrl(webKitOnly));
  auto web = parseUrl(webKitOnly, UrlGrammar::webKit);
  ASSERT_TRUE(web);
  EXPECT_EQ(web->query, "q=a|b[1]{x}^`\\%zz");
  EXPECT_EQ(web->fragment, "x|[]{}^%");
  // The lenient grammar still refuses a space, and still refuses "|" in the host.
  EXPECT_FALSE(parseUrl("https://ex|ample.com/", UrlGrammar::webKit));
  EXPECT_FALSE(parseUrl("https://x/a b", UrlGrammar::webKit));
  EXPECT_EQ(percentDecode("a%20b%2Fc"), "a b/c");
  // Decoding fails as a whole on a cut-off escape or an encoded NUL; a NUL would otherwise end the
  // name early once it reached a C file call.
  EXPECT_FALSE(percentDecode("a%2"));
  EXPECT_FALSE(percentDecode("a%00b"));
}

TEST(PoliciesTest, ExternalLinkRule) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/page", true},
      {"http://example.com/", false},
      {"HTTPS://example.com/", false},
      {"tg://resolve?domain=trevolin", true},
      {"tg://login?token=1", true},
      {"tg://oauth", true},
      {"tg://msg?text=hi", false},
      {"tg:resolve", false},
      {"TG://resolve", false},
      {"", false},
      {"not a url", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"app://local/index.html", false},
      {"https://example.com/search?q=a|b&tags[]={x}^#%", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isAllowedExternalLink(c.url), c.allowed) << c.url;
}

// A refused navigation may still name an address to open outside. New windows and the main frame
// do so even without a click, while a sub-frame does not even with one. When the frame is unknown
// the request's last flag decides: the same https address is handed out when it is true and
// dropped when it is false.
TEST(PoliciesTest, NavigationDecisions) {
  using T = NavigationTarget;
  struct Case {
    const char* label;
    NavigationRequest request;
    bool allow;
    std::optional<std::string> outside;
  };
  const Case cases[] = {
      {"no url", {std::nullopt, T::mainFrame, true}, false, std::nullopt},
      {"own page", {"app://local/index.html", T::unknownFrame, false}, true, std::nullopt},
      {"own page in a frame", {"app://local/frame.html", T::subFrame, false}, true, std::nullopt},
      {"other host of the scheme", {"app://other/x", T::mainFrame, true}, false, "app://other/x"},
      {"srcdoc frame", {"about:srcdoc", T::subFrame, false}, true, std::nullopt},
      {"srcdoc we cannot place", {"about:srcdoc", T::unknownFrame, false}, true, std::nullopt},
      {"srcdoc as main frame", {"about:srcdoc", T::mainFrame, false}, false, "about:srcdoc"},
      {"new window", {"https://example.com/", T::newWindow, false}, false, "https://example.com/"},
      {"main frame", {"https://example.com/", T::mainFrame, false}, false, "https://example.com/"},
      {"sub-frame", {"https://example.com/", T::subFrame, true}, false, std::nullopt},
      {"click we cannot place",
       {"https://example.com/", T::unknownFrame, true},
       false,
       "https://example.com/"},
      {"script we cannot place",
       {"https://example.com/", T::unknownFrame, false},
       false,
       std::nullopt},
      {"blank frame", {"about:blank", T::unknownFrame, false}, false, std::nullopt},
      {"own page, WebKit's query",
       {"app://local/index.html?q=a|b[1]{x}^%#f|", T::mainFrame, false},
       true,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto d = decideNavigation(c.request);
    EXPECT_EQ(d.allow, c.allow);
    EXPECT_EQ(d.openOutside, c.outside);
  }
}

TEST(PoliciesTest, MediaTypes) {
  // Stands in for the system's type registry, so the results do not depend on the machine. It does
  // not know "js", which shows that the answer for "js" is built in, while "JS" misses the
  // built-in types and falls through to it.
  auto registry = [](std::string_view ext) -> std::optional<std::string> {
    if (ext == "png") return "image/png";
    if (ext == "JS") return "text/javascript";
    return std::nullopt;
  };
  EXPECT_EQ(mediaTypeFor("js", registry), "application/javascript; charset=utf-8");
  EXPECT_EQ(mediaTypeFor("css", registry), "text/css; charset=utf-8");
  EXPECT_EQ(mediaTypeFor("json", registry), "application/json; charset=utf-8");
  EXPECT_EQ(mediaTypeFor("svg", registry), "image/svg+xml; charset=utf-8");
  EXPECT_EQ(mediaTypeFor("md", registry), "text/markdown; charset=utf-8");
  EXPECT_EQ(mediaTypeFor("ttf", registry), "font/ttf");
  EXPECT_EQ(mediaTypeFor("wasm", registry), "application/wasm");
  EXPECT_EQ(mediaTypeFor("woff2", registry), "font/woff2");
  EXPECT_EQ(mediaTypeFor("JS", registry), "text/javascript");  // no charset from the registry
  EXPECT_EQ(mediaTypeFor("png", registry), "image/png");
  EXPECT_EQ(mediaTypeFor("xyz", registry), "application/octet-stream");
  EXPECT_EQ(mediaTypeFor("", registry), "application/octet-stream");
}

// A web folder with a file, a sub-folder, a link inside and a link that leads out.
class AssetPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ =
        std::filesystem::temp_directory_path() / ("trevolin-assets-" + std::to_string(getpid()));
    // Clears what an earlier run with the same process number may have left; otherwise
    // create_symlink would throw on the existing links.
    std::filesystem::remove_all(base_);
    std::filesystem::create_directories(base_ / "web/a");
    std::ofstream(base_ / "web/index.html") << "<p>index</p>";
    std::ofstream(base_ / "web/a b.js") << "x";
    // The file outside the root really exists, so a path that escaped would resolve to it instead
    // of passing as a missing file.
    std::ofstream(base_ / "secret.txt") << "secret";
    std::filesystem::create_symlink(base_ / "secret.txt", base_ / "web/out.txt");
    std::filesystem::create_symlink(base_ / "web/index.html", base_ / "web/in.html");
    root_ = (base_ / "web").string();
  }
  void TearDown() override { std::filesystem::remove_all(base_); }

  // Flattens both outcomes into one string for the table. A found file is shown relative to the
  // parent of the web folder, so one outside it would lack the "web/" prefix.
  std::string resolve(const std::string& url) {
    auto r = resolveAsset(root_, url, {});
    if (auto* file = std::get_if<AssetFile>(&r)) {
      return std::filesystem::path(file->path).lexically_relative(base_).string();
    }
    return std::string("error: ") + std::string(std::get<std::string_view>(r));
  }

  std::filesystem::path base_;
  std::string root_;
};

// Dots are resolved before the check, so a/../index.html is found while a/../../secret.txt is not.
// Encoded dots and slashes gain nothing. A link is judged by its target: in.html yields
// web/index.html, and out.txt is refused.
TEST_F(AssetPathTest, StaysInsideTheWebFolder) {
  struct Case {
    const char* url;
    std::string result;
  };
  const Case cases[] = {
      {"app://local/", "web/index.html"},
      {"app://local/index.html?x=1#top", "web/index.html"},
      {"app://local/index.html?v=[1]|{2}^%#a|b", "web/index.html"},
      {"app://local", "error: Asset not found"},
      {"app://local/a/../index.html", "web/index.html"},
      {"app://local/../secret.txt", "error: Asset not found"},
      {"app://local/a/../../secret.txt", "error: Asset not found"},
      {"app://local/%2e%2e/secret.txt", "error: Asset not found"},
      {"app://local/a%2F..%2F..%2Fsecret.txt", "error: Asset not found"},
      {"app://local//etc/passwd", "error: Asset not found"},
      {"app://local/out.txt", "error: Asset not found"},
      {"app://local/in.html", "web/index.html"},
      {"app://local/a%20b.js", "web/a b.js"},
      {"app://local/a%00b.js", "error: Asset not found"},
      {"app://local/missing.js", "error: Asset not found"},
      {"app://other/index.html", "error: App assets unavailable"},
      {"app://LOCAL/index.html", "error: App assets unavailable"},
      {"app:/index.html", "error: App assets unavailable"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.url), c.result) << c.url;
  // With no root configured, even a well-formed address gets the unavailable error, not "not
  // found".
  EXPECT_EQ(std::get<std::string_view>(resolveAsset("", "app://local/", {})), kAssetsUnavailable);
  EXPECT_EQ(std::get<AssetFile>(resolveAsset(root_, "app://local/a%20b.js", {})).contentType,
            "application/javascript; charset=utf-8");
}

// Both ends are inclusive and the last byte is capped at size - 1. For 17000 bytes, "bytes=-100"
// starts at 17000 - 100 = 16900 and ends at 16999, and "bytes=-99999" starts at 0. A start at or
// past the end is unsatisfiable, as is one too large for 64 bits, while a malformed header counts
// as no header.
TEST(PoliciesTest, ByteRanges) {
  using Kind = webhost::ByteRangeDecision::Kind;
  struct Case {
    std::optional<std::string_view> header;
    uint64_t size;
    Kind kind;
    uint64_t first = 0, last = 0;
  };
  const Case cases[] = {
      {std::nullopt, 17000, Kind::whole},
      {"bytes=0-99", 17000, Kind::part, 0, 99},
      {" Bytes = 100-199 ", 17000, Kind::whole},  // no space around "="
      {"BYTES=100-199 ", 17000, Kind::part, 100, 199},
      {"bytes=16990-", 17000, Kind::part, 16990, 16999},
      {"bytes=16000-99999999", 17000, Kind::part, 16000, 16999},
      {"bytes=-100", 17000, Kind::part, 16900, 16999},
      {"bytes=-99999", 17000, Kind::part, 0, 16999},
      {"bytes=5-5", 17000, Kind::part, 5, 5},
      {"bytes=17000-", 17000, Kind::unsatisfiable},
      {"bytes=99999999999999999999999-", 17000, Kind::unsatisfiable},
      {"bytes=-0", 17000, Kind::unsatisfiable},
      {"bytes=0-", 0, Kind::unsatisfiable},
      {"bytes=-5", 0, Kind::unsatisfiable},
      {"bytes=0-0", 1, Kind::part, 0, 0},
      // Ignored: the whole file.
      {"bytes=0-99,200-299", 17000, Kind::whole},
      {"bytes=100-99", 17000, Kind::whole},
      {"bytes=a-b", 17000, Kind::whole},
      {"bytes=-", 17000, Kind::whole},
      {"bytes=1", 17000, Kind::whole},
      {"bytes=+1-2", 17000, Kind::whole},
      {"items=0-1", 17000, Kind::whole},
      {"", 17000, Kind::whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.header.value_or("(none)")));
    auto decision = webhost::decideByteRange(c.header, c.size);
    EXPECT_EQ(decision.kind, c.kind);
    // The offsets carry meaning for a part alone, so the other kinds leave them unchecked.
    if (c.kind == Kind::part) {
      EXPECT_EQ(decision.first, c.first);
      EXPECT_EQ(decision.last, c.last);
    }
  }
}

// The match is exact: a trailing slash, a query, a fragment, a user or even the default port 443
// spelled out makes the link no plugin link, and so do capitals in the UUID. A builtin name may
// have 80 characters after its prefix but not 81, and may not begin with an underscore.
TEST(PoliciesTest, PluginLinks) {
  const std::string uuid = "0f8e7d6c-5b4a-4321-8fed-cba987654321";
  struct Case {
    std::string url;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"trevolin://plugins/" + uuid, uuid},
      {"https://site.example/plugins/" + uuid, uuid},
      {"https://other.example/plugins/" + uuid, std::nullopt},
      {"http://site.example/plugins/" + uuid, std::nullopt},
      {"trevolin://plugins/0F8E7D6C-5B4A-4321-8FED-CBA987654321", std::nullopt},
      {"trevolin://plugins/" + uuid + "/", std::nullopt},
      {"trevolin://plugins/" + uuid + "?x=1", std::nullopt},
      {"trevolin://plugins/" + uuid + "#x", std::nullopt},
      {"https://site.example:443/plugins/" + uuid, std::nullopt},
      {"https://u@site.example/plugins/" + uuid, std::nullopt},
      {"trevolin://plugins/builtin-a", "builtin-a"},
      {"trevolin://plugins/builtin-" + std::string(80, 'x'), "builtin-" + std::string(80, 'x')},
      {"trevolin://plugins/builtin-" + std::string(81, 'x'), std::nullopt},
      {"trevolin://plugins/builtin-9.a_b-c", "builtin-9.a_b-c"},
      {"trevolin://plugins/builtin-_a", std::nullopt},
      {"trevolin://plugins/builtin-", std::nullopt},
      {"trevolin://plugins/a/" + uuid, std::nullopt},
      {"trevolin://Plugins/" + uuid, std::nullopt},
      {"trevolin://plugins/builtin-a" + std::string(300, 'a'), std::nullopt},
  };
  // The site's origin is passed in, so the https rows hold for this origin and other.example is
  // refused.
  for (const auto& c : cases)
    EXPECT_EQ(parsePluginLink(c.url, "https://site.example"), c.id) << c.url;
}

}  // namespace
}  // namespace trevolin::webhost
