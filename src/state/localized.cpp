#include "state/localized.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "build_config.h"

namespace trevolin {
namespace {

struct Catalogue {
  std::string_view language;
  std::span<const unsigned char> mo;
};

// The compiled catalogues (GNU .mo files, made by msgfmt from po/ at build time), as
// `kCatalogues`.
#include "catalogues.inc"

using Table = std::unordered_map<std::string_view, std::string_view>;

// Reads a .mo file: a header of 32-bit words, then tables of (length, offset) pairs for the
// source texts and their translations. Anything out of bounds ends the reading.
Table read(std::span<const unsigned char> mo) {
  auto word = [&](std::size_t at, uint32_t& out) {
    if (at > mo.size() || mo.size() - at < 4) return false;
    std::memcpy(&out, mo.data() + at, 4);
    return true;
  };
  auto text = [&](uint32_t table, uint32_t index, std::string_view& out) {
    uint32_t length = 0;
    uint32_t offset = 0;
    std::size_t entry = std::size_t{table} + std::size_t{index} * 8;
    if (!word(entry, length) || !word(entry + 4, offset)) return false;
    if (offset > mo.size() || mo.size() - offset < std::size_t{length} + 1) return false;
    out = std::string_view(reinterpret_cast<const char*>(mo.data()) + offset, length);
    return true;
  };
  Table table;
  uint32_t magic = 0;
  uint32_t count = 0;
  uint32_t sources = 0;
  uint32_t translations = 0;
  if (!word(0, magic) || magic != 0x950412de || !word(8, count) || !word(12, sources) ||
      !word(16, translations)) {
    return table;
  }
  table.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view source;
    std::string_view translation;
    if (!text(sources, i, source) || !text(translations, i, translation)) break;
    if (source.empty()) continue;  // the catalogue's own header
    table.emplace(source, translation);
  }
  return table;
}

// Read on the first lookup in a language other than Russian, then kept for the process.
const Table& table(std::string_view language) {
  static const auto kTables = [] {
    std::unordered_map<std::string_view, Table> tables;
    for (const auto& c : kCatalogues) tables.emplace(c.language, read(c.mo));
    return tables;
  }();
  static const Table kNone;
  auto it = kTables.find(language == "uk" ? "uk" : "en");
  return it == kTables.end() ? kNone : it->second;
}

// Texts without an entry, kept for the tests to find; bounded whatever a page makes us show.
constexpr std::size_t kUntranslatedKept = 64;
std::mutex untranslatedMutex;
std::vector<std::string> untranslated;

void remember(std::string_view text) {
  std::lock_guard lock(untranslatedMutex);
  if (untranslated.size() < kUntranslatedKept &&
      std::find(untranslated.begin(), untranslated.end(), text) == untranslated.end()) {
    untranslated.emplace_back(text);
  }
}

}  // namespace

std::string_view localized(std::string_view russian, std::string_view language) {
  if (language == "ru") return russian;
  const Table& t = table(language);
  auto it = t.find(russian);
  if (it != t.end()) return it->second;
  remember(russian);
  return russian;
}

std::size_t localizedTableSize(std::string_view language) {
  return table(language).size();
}

std::vector<std::string> takeUntranslated() {
  std::lock_guard lock(untranslatedMutex);
  return std::exchange(untranslated, {});
}

std::string channelHint(std::string_view language) {
  // The link's host is a build setting: the catalogues hold the hint with "%s" in its place.
  std::string hint(localized(
      N_("Публичный @username или ссылка https://%s/username. Канал будет виден в вашем профиле."),
      language));
  if (auto at = hint.find("%s"); at != std::string::npos) {
    hint.replace(at, 2, build::kTelegramLinkHost);
  }
  return hint;
}

}  // namespace trevolin
