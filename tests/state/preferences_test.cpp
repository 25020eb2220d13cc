/*
 * Checks how preferences are decoded, normalised and stored, first against a MemoryStore that
 * counts writes, then against JsonFileStore on a temporary directory. Loading falls back to the
 * defaults if the record is absent or malformed, and writes back only to turn another accent into
 * blue. The file tests open several stores on one path, because a new instance shows what reached
 * the disk. Content that cannot be used stays in place until the first write, which moves it to a
 * .corrupt name. The last test measures the accent colours for contrast.
 */
#include "state/preferences.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "common/gobject_ptr.h"
#include "state/json_file_store.h"
#include "support.h"

namespace trevolin {
namespace {

using testing::MemoryStore;

struct DecodeCase {
  const char* label;
  Json value;
  std::optional<NativePreferences> expected;
};

TEST(PreferencesTest, DecodesOnlyTheExactForm) {
  // mint and rose are valid accents but decode to blue, while red refuses the whole record. An
  // empty expected value means refusal.
  const DecodeCase cases[] = {
      {"midnight, Ukrainian, mint",
       {{"theme", "midnight"}, {"language", "uk"}, {"accent", "mint"}},
       NativePreferences{"midnight", "uk", "blue"}},
      {"system defaults",
       {{"theme", "system"}, {"language", "ru"}, {"accent", "blue"}},
       NativePreferences{}},
      {"light, English, rose",
       {{"theme", "light"}, {"language", "en"}, {"accent", "rose"}},
       NativePreferences{"light", "en", "blue"}},
      {"unknown language", {{"theme", "dark"}, {"language", "de"}, {"accent", "blue"}}, {}},
      {"capitalised theme", {{"theme", "Dark"}, {"language", "ru"}, {"accent", "blue"}}, {}},
      {"language with a space", {{"theme", "dark"}, {"language", " ru"}, {"accent", "blue"}}, {}},
      {"unknown accent", {{"theme", "dark"}, {"language", "ru"}, {"accent", "red"}}, {}},
      {"accent missing", {{"theme", "dark"}, {"language", "ru"}}, {}},
      {"extra key", {{"theme", "dark"}, {"language", "ru"}, {"accent", "blue"}, {"x", 1}}, {}},
      {"value not a string", {{"theme", "dark"}, {"language", "ru"}, {"accent", 1}}, {}},
      {"not an object", Json::array({"dark", "ru", "blue"}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decodePreferences(c.value), c.expected);
  }
  EXPECT_FALSE(decodePreferences(std::nullopt));
}

TEST(PreferencesTest, FirstLaunchUsesDefaultsAndWritesNothing) {
  MemoryStore store;
  EXPECT_EQ(loadPreferences(store), NativePreferences{});
  EXPECT_EQ(store.writes, 0);
}

// The first load stores blue in place of rose; the second finds nothing to change, so writes stays
// at 1.
TEST(PreferencesTest, NonBlueAccentIsRewrittenOnce) {
  MemoryStore store;
  store.values[std::string(kPreferencesKey)] = {
      {"theme", "dark"}, {"language", "en"}, {"accent", "rose"}};
  EXPECT_EQ(loadPreferences(store), (NativePreferences{"dark", "en", "blue"}));
  EXPECT_EQ(store.writes, 1);
  EXPECT_EQ(store.values[std::string(kPreferencesKey)]["accent"], "blue");
  EXPECT_EQ(loadPreferences(store), (NativePreferences{"dark", "en", "blue"}));
  EXPECT_EQ(store.writes, 1);
}

// The unknown language fr yields the defaults, but the record stays as it was, so loading does not
// destroy what it cannot use.
TEST(PreferencesTest, BadStoredRecordIsIgnoredAndKept) {
  MemoryStore store;
  Json bad{{"theme", "dark"}, {"language", "fr"}, {"accent", "blue"}};
  store.values[std::string(kPreferencesKey)] = bad;
  EXPECT_EQ(loadPreferences(store), NativePreferences{});
  EXPECT_EQ(store.values[std::string(kPreferencesKey)], bad);
  EXPECT_EQ(store.writes, 0);
}

TEST(PreferencesTest, StylesAndAccent) {
  EXPECT_EQ(interfaceStyle("system"), InterfaceStyle::unspecified);
  EXPECT_EQ(interfaceStyle("light"), InterfaceStyle::light);
  EXPECT_EQ(interfaceStyle("dark"), InterfaceStyle::dark);
  EXPECT_EQ(interfaceStyle("midnight"), InterfaceStyle::dark);
  EXPECT_EQ(accentHex(true), "#409CFF");
  EXPECT_EQ(accentHex(false), "#008BFF");
  // Green is 0x9C = 156 in #409CFF, and red is 0x00 in #008BFF.
  EXPECT_DOUBLE_EQ(accentColor(true).green, 156 / 255.0);
  EXPECT_DOUBLE_EQ(accentColor(false).red, 0);
}

// The file-backed store, on a real directory.
class JsonFileStoreTest : public ::testing::Test {
 protected:
  // Makes only the root folder; the store has to create the trevolin folder itself on its first
  // write.
  void SetUp() override {
    GCharPtr dir{g_dir_make_tmp("trevolin-store-XXXXXX", nullptr)};
    ASSERT_TRUE(dir);
    root_ = dir.get();
    path_ = root_ + "/trevolin/defaults.json";
  }
  void TearDown() override {
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string read(const std::string& path) { return testing::readFile(path); }
  // The folder is made first because ofstream does not create one. The temporary stream closes at
  // the end of its statement, so the text is in the file before a store opens it.
  void write(const std::string& text) {
    g_mkdir_with_parents((root_ + "/trevolin").c_str(), 0700);
    std::ofstream(path_) << text;
  }

  std::string root_;
  std::string path_;
};

TEST_F(JsonFileStoreTest, PersistsAcrossInstancesPrivately) {
  {
    // This instance is gone before the next one opens the file, so the values read below can only
    // come from disk.
    JsonFileStore store(path_);
    EXPECT_FALSE(store.value("backend"));
    ASSERT_TRUE(store.setValue("backend", "https://api.example"));
    ASSERT_TRUE(storePreferences(store, "dark", "uk"));
  }
  JsonFileStore again(path_);
  EXPECT_EQ(again.value("backend"), Json("https://api.example"));
  EXPECT_EQ(loadPreferences(again), (NativePreferences{"dark", "uk", "blue"}));
  ASSERT_TRUE(again.removeValue("backend"));
  EXPECT_FALSE(JsonFileStore(path_).value("backend"));
  struct stat info{};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(JsonFileStoreTest, WritesOnlyWhatChanged) {
  JsonFileStore store(path_);
  // A rewrite in place would keep the inode, while a replacement by a new file gets another one.
  auto inode = [&] {
    struct stat info{};
    EXPECT_EQ(stat(path_.c_str(), &info), 0);
    return info.st_ino;
  };
  ASSERT_TRUE(storePreferences(store, "dark", "uk"));
  auto written = inode();
  // Each write replaces the file: the same record again leaves it, another one replaces it.
  ASSERT_TRUE(storePreferences(store, "dark", "uk"));
  EXPECT_EQ(inode(), written);
  ASSERT_TRUE(storePreferences(store, "dark", "en"));
  EXPECT_NE(inode(), written);
  JsonFileStore again(path_);
  EXPECT_EQ(loadPreferences(again), (NativePreferences{"dark", "en", "blue"}));
}

TEST_F(JsonFileStoreTest, XdgConfigHomeDecidesTheDefaultPath) {
  const char* previous = g_getenv("XDG_CONFIG_HOME");
  // Copied because g_setenv may invalidate the pointer from g_getenv.
  std::string saved = previous ? previous : "";
  g_setenv("XDG_CONFIG_HOME", root_.c_str(), TRUE);
  g_reload_user_special_dirs_cache();
  EXPECT_EQ(JsonFileStore::defaultPath(), path_);
  // Puts the variable back as it was, telling unset from empty, since the environment belongs to
  // the whole process.
  if (previous) {
    g_setenv("XDG_CONFIG_HOME", saved.c_str(), TRUE);
  } else {
    g_unsetenv("XDG_CONFIG_HOME");
  }
}

TEST_F(JsonFileStoreTest, CorruptFileReadsEmptyAndIsKeptAsideOnWrite) {
  // Nesting a million deep must not take the reader's stack down with it.
  const std::string deep =
      "{\"backend\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  // In turn: an object without its closing brace, valid JSON that is not an object, bytes that are
  // not UTF-8, and balanced but very deep nesting.
  for (const std::string& corrupt : {std::string("{\"backend\": \"https://a.example\""),
                                     std::string("[1,2]"), std::string("\xFF\xFE"), deep}) {
    SCOPED_TRACE(corrupt.substr(0, 40));
    write(corrupt);
    {
      JsonFileStore store(path_);
      EXPECT_FALSE(store.value("backend"));
      // Reading alone never touches the file: first launch of preferences writes nothing.
      EXPECT_EQ(loadPreferences(store), NativePreferences{});
      EXPECT_EQ(read(path_), corrupt);
      ASSERT_TRUE(store.setValue("backend", "https://b.example"));
    }
    EXPECT_EQ(read(path_ + ".corrupt"), corrupt);
    EXPECT_EQ(JsonFileStore(path_).value("backend"), Json("https://b.example"));
    // The .corrupt file stays, so from the second round on the store has to replace an earlier
    // one.
    g_remove(path_.c_str());
  }
}

// Only a regular file of at most kMaxFileBytes is read: anything else in its place (a FIFO,
// which would wait for a writer for ever; a folder; a file too large to be the app's) reads as
// empty without waiting or reading it whole, and is kept aside on the first write.
TEST_F(JsonFileStoreTest, WhatIsNotASmallRegularFileReadsEmptyAndIsKeptAside) {
  const std::string document = "{\"backend\":\"https://a.example\",\"pad\":\"\"}";
  // A valid document of `size` bytes, padded inside its last string.
  auto documentOf = [&](std::size_t size) {
    std::string text = document;
    // Inserts before the closing quote and brace. The document is 40 bytes, so a size of 50 adds
    // 10 letters; a size below 40 would wrap around.
    text.insert(text.size() - 2, size - document.size(), 'x');
    return text;
  };
  auto kind = [](const std::string& path) {
    struct stat info{};
    // lstat does not follow links, so a link to a FIFO is reported as a link. Nothing at the path
    // gives 0.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
  };
  const std::string elsewhere = root_ + "/pipe";
  struct Case {
    const char* label;
    std::function<void()> make;
    mode_t kept;  // what "<file>.corrupt" is then
  };
  const Case cases[] = {
      {"a file one byte past the bound",
       [&] { write(documentOf(JsonFileStore::kMaxFileBytes + 1)); }, S_IFREG},
      {"a folder",
       [&] {
         g_mkdir_with_parents(path_.c_str(), 0700);
         std::ofstream(path_ + "/inside") << "x";
       },
       S_IFDIR},
      {"a FIFO",
       [&] {
         g_mkdir_with_parents((root_ + "/trevolin").c_str(), 0700);
         ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
       },
       S_IFIFO},
      {"a link to a FIFO",
       [&] {
         g_mkdir_with_parents((root_ + "/trevolin").c_str(), 0700);
         ASSERT_EQ(::mkfifo(elsewhere.c_str(), 0600), 0);
         // The link itself is moved aside, not the FIFO it points to, hence S_IFLNK.
         ASSERT_EQ(::symlink(elsewhere.c_str(), path_.c_str()), 0);
       },
       S_IFLNK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.make();
    mode_t made = kind(path_);
    {
      JsonFileStore store(path_);
      EXPECT_FALSE(store.value("backend"));
      EXPECT_EQ(loadPreferences(store), NativePreferences{});
      EXPECT_EQ(kind(path_), made);  // reading alone leaves it where it is
      ASSERT_TRUE(store.setValue("backend", "https://b.example"));
    }
    EXPECT_EQ(kind(path_ + ".corrupt"), c.kept);
    EXPECT_EQ(kind(path_), static_cast<mode_t>(S_IFREG));
    EXPECT_EQ(JsonFileStore(path_).value("backend"), Json("https://b.example"));
    // All three names must be free for the next case: mkfifo and symlink fail on a name that
    // exists, and an old .corrupt could pass for a new one.
    std::string command = "rm -rf '" + path_ + "' '" + path_ + ".corrupt' '" + elsewhere + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // A file of just the bound is the app's own, however it came to be that large.
  write(documentOf(JsonFileStore::kMaxFileBytes));
  // Proves the length first, so that the read below tests the bound itself as inclusive.
  EXPECT_EQ(read(path_).size(), JsonFileStore::kMaxFileBytes);
  EXPECT_EQ(JsonFileStore(path_).value("backend"), Json("https://a.example"));
}

TEST_F(JsonFileStoreTest, FailedWriteKeepsTheValueInMemoryUnchanged) {
  JsonFileStore store(path_);
  ASSERT_TRUE(store.setValue("a", 1));
  // A directory where the file should be makes every replacement fail.
  g_remove(path_.c_str());
  // The folder appears after the store's first good write, so it is not moved aside as in the test
  // above, and the next write fails.
  g_mkdir(path_.c_str(), 0700);
  EXPECT_FALSE(store.setValue("a", 2));
  // Memory must not run ahead of the disk: the value stays 1 after the failed attempt to set 2.
  EXPECT_EQ(store.value("a"), Json(1));
}

// The accent drawn as text on the bars and as the fill under white text reaches 4.5:1 in both
// appearances, and stays the accent's hue (only mixed towards black or white).
TEST(PreferencesTest, TheAccentIsReadableAsTextAndAsAFill) {
  const AccentColor white{1, 1, 1}, lightBars{0xeb / 255.0, 0xeb / 255.0, 0xeb / 255.0},
      darkBars{0x30 / 255.0, 0x30 / 255.0, 0x30 / 255.0};
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    AccentColor accent = accentColor(dark);
    EXPECT_LT(contrastRatio(accent, white), 4.5);  // as the page gives it: too light
    // The last argument picks the direction: false darkens, true lightens. A fill under white text
    // is darkened in both appearances, while the text below moves away from its bars.
    AccentColor fill = withContrast(accent, white, 4.5, false);
    EXPECT_GE(contrastRatio(fill, white), 4.5);
    EXPECT_LT(contrastRatio(fill, white), 5.0);  // no darker than it needs
    AccentColor text = withContrast(accent, dark ? darkBars : lightBars, 4.5, dark);
    EXPECT_GE(contrastRatio(text, dark ? darkBars : lightBars), 4.5);
    // Blue stays the largest channel. Plain black or white has equal channels, so a colour mixed
    // all the way would fail here.
    for (AccentColor c : {fill, text}) EXPECT_GT(c.blue, std::max(c.red, c.green));
  }
  // (1 + 0.05) / (0 + 0.05) = 21, the greatest ratio there is.
  EXPECT_NEAR(contrastRatio({0, 0, 0}, white), 21.0, 1e-9);
  EXPECT_EQ(hexOf({0, 139 / 255.0, 1.0}), "#008BFF");
}

}  // namespace
}  // namespace trevolin
