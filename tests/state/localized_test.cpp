/*
 * Checks text lookup with the Russian source text as the key: Russian gives the key itself,
 * English and Ukrainian give a table entry. A text without an entry comes back unchanged and is
 * noted in a shared list that takeUntranslated() returns and empties, so the last test needs that
 * list empty when it begins.
 */
#include "state/localized.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_config.h"

namespace trevolin {
namespace {

// Which keys the catalogues hold is the Catalogues test's (every text the sources mark has an
// entry in each); here, both are built in whole.
TEST(LocalizedTest, BothCataloguesAreBuiltIn) {
  // 80 is a floor, so new texts need no change here, while an entry added to one catalogue alone
  // breaks the equality below.
  EXPECT_GT(localizedTableSize("en"), 80U);
  EXPECT_EQ(localizedTableSize("uk"), localizedTableSize("en"));
}

struct Entry {
  const char* key;
  const char* english;
  const char* ukrainian;
};

TEST(LocalizedTest, TellingEntriesAreExact) {
  // Close keys must stay apart: two that differ by one letter mean Redo and Loop, and two others
  // are Undo and Cancel in English but one word in Ukrainian.
  const Entry entries[] = {
      {"Главная", "Home", "Головна"},
      {"Отменить", "Undo", "Скасувати"},
      {"Отмена", "Cancel", "Скасувати"},
      {"Импортировать", "Import", "Імпортувати"},
      {"Импорт", "Import", "Імпорт"},
      {"Повторить", "Redo", "Повторити"},
      {"Повторять", "Loop", "Повторювати"},
      {"Обзор", "Discover", "Огляд"},
      {"Комьюнити", "Community", "Спільнота"},
      {"Публикация", "Social post", "Публікація"},
      {"Статистика автора", "Creator insights", "Статистика автора"},
      {"ОК", "OK", "Гаразд"},
      {"Имя в Trevolin", "Name in Trevolin", "Ім\u2019я в Trevolin"},
      {"Размер от 16 до 4096 px, длительность от 0,1 до 60 с.",
       "Size 16\u20134096 px, duration 0.1\u201360 s.",
       "Розмір від 16 до 4096 px, тривалість від 0,1 до 60 с."},
      {"Моя анимация", "My animation", "Моя анімація"},
      {"Войти в аккаунт", "Sign in", "Увійти в обліковий запис"},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.key);
    EXPECT_EQ(localized(e.key, "ru"), e.key);
    EXPECT_EQ(localized(e.key, "en"), e.english);
    EXPECT_EQ(localized(e.key, "uk"), e.ukrainian);
  }
  // The host comes from the build settings, so the expected hints follow it.
  std::string host = build::kTelegramLinkHost;
  EXPECT_EQ(channelHint("ru"), "Публичный @username или ссылка https://" + host +
                                   "/username. Канал будет виден в вашем профиле.");
  EXPECT_EQ(channelHint("en"), "Public @username or https://" + host +
                                   "/username link. Your channel will appear on your profile.");
  EXPECT_EQ(channelHint("uk"), "Публічний @username або посилання https://" + host +
                                   "/username. Канал буде видно у вашому профілі.");
}

TEST(LocalizedTest, TextsOutsideTheTableComeBackUnchanged) {
  for (const char* language : {"ru", "en", "uk"}) {
    EXPECT_EQ(localized("UI Kits", language), "UI Kits");
    EXPECT_EQ(localized("OK", language), "OK");  // Latin letters, not the Cyrillic key
    EXPECT_EQ(localized("Сохраненное", language), "Сохраненное");  // "е" for "ё"
  }
  // Asked for in English or Ukrainian, they are what the view tests would report.
  EXPECT_EQ(takeUntranslated(), (std::vector<std::string>{"UI Kits", "OK", "Сохраненное"}));
  // The list held each text once although two languages asked for it, and taking it has emptied
  // it.
  EXPECT_EQ(takeUntranslated(), std::vector<std::string>{});
}

}  // namespace
}  // namespace trevolin
