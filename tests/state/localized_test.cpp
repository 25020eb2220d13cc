/*
 * Tests the catalogue of interface texts, whose keys are the Russian texts themselves. localized
 * returns the key for Russian and looks it up for English and Ukrainian; a failed lookup returns
 * the text unchanged and puts it on a list that takeUntranslated hands over and empties. That list
 * outlives a single call, so a test has to take it at the right moment to see only its own misses.
 */
#include "state/localized.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_config.h"

namespace trevolin {
namespace {

TEST(LocalizedTest, TheCataloguesHoldEveryKey) {
  // Kept by hand: a text added to the interface is covered here only once its key is in this list.
  const char* keys[] = {
      "Главная",
      "Разделы",
      "Дизайн",
      "Комьюнити",
      "Настройки",
      "Настройки рабочего пространства",
      "Назад",
      "Меню",
      "Композиции",
      "Экспортировать",
      "Импортировать",
      "Создать проект",
      "Отменить",
      "Повторить",
      "Слои",
      "Плагины",
      "Действия проекта",
      "Фигуры",
      "Анимация",
      "Импорт",
      "Перо",
      "Эффекты",
      "Обзор",
      "Сохранённое",
      "Ваши работы",
      "Раздел комьюнити",
      "Войти в аккаунт",
      "Выбрано",
      "Включено",
      "Пауза",
      "Воспроизвести",
      "Повторять",
      "Развернуть холст",
      "Обычный размер холста",
      "Не удалось открыть файл",
      "Попробуйте выбрать SVG, JSON или AEP ещё раз.",
      "ОК",
      "Работы",
      "Дополнения",
      "Поиск в комьюнити",
      "Очистить поиск",
      "Новый проект",
      "Импорт SVG или проекта",
      "Шаблоны",
      "Импортировать плагин",
      "Отмена",
      "Создать",
      "Моя анимация",
      "Новая анимация",
      "Название",
      "Формат",
      "Стикер Telegram",
      "Публикация",
      "История",
      "Ширина",
      "Высота",
      "Длительность, с",
      "Частота кадров",
      "Прозрачный фон",
      "Размер от 16 до 4096 px, длительность от 0,1 до 60 с.",
      "Профиль автора",
      "Имя в Trevolin",
      "О себе",
      "Сохранить",
      "Сохранить файл",
      "Имя и описание будут видны рядом с вашими публикациями. Профиль Telegram не изменится.",
      "Оставьте имя пустым, чтобы использовать имя из Telegram.",
      "Канал Telegram",
      "Статистика автора",
      "За всё время",
      "Публикации",
      "Просмотры",
      "Сохранения",
      "Последние публикации",
      "Готово",
      "Пока нет публикаций",
      "Здесь появятся показатели ваших работ, плагинов, дополнений и UI-китов.",
      ("Просмотры и установки считаются один раз для аккаунта или устройства в каждой публикации. "
       "Собственные действия не учитываются."),
      "Установки и копии",
      "Начало сбора",
      "Все публикации",
      "Мои публикации",
      "Фильтр публикаций"};
  // Throws away misses left by earlier lookups, so the first language starts from an empty list.
  takeUntranslated();
  // Russian is left out because the key is already its text, so a lookup cannot miss.
  for (const char* language : {"en", "uk"}) {
    // The result is dropped on purpose; the call matters because a miss is recorded.
    for (const char* key : keys) localized(key, language);
    // Called before the list is taken, so a miss recorded on its behalf would show up below too.
    EXPECT_FALSE(channelHint(language).empty());
    // Taking the list inside the loop ties each miss to the language that caused it.
    EXPECT_EQ(takeUntranslated(), std::vector<std::string>{}) << language;
  }
  // Done for English only, since a Ukrainian text can rightly equal its key, as "Статистика
  // автора" does.
  for (const char* key : keys) {
    // An entry has an English text of its own.
    EXPECT_NE(localized(key, "en"), key) << key;
  }
}

// There is no Russian column: the key itself is the text expected for "ru".
struct Entry {
  const char* key;
  const char* english;
  const char* ukrainian;
};

// Picks entries that are easy to mix up. "Отменить" and "Отмена" share one Ukrainian word but are
// Undo and Cancel in English; "Повторить" is Redo and "Повторять" is Loop. Others fix the
// typography, such as the en dash in ranges and the curly apostrophe.
TEST(LocalizedTest, TellingEntriesAreExact) {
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
  // The host comes from the build configuration, so the test follows whatever the build sets and
  // fixes only the words around it.
  std::string host = build::kTelegramLinkHost;
  EXPECT_EQ(channelHint("ru"), "Публичный @username или ссылка https://" + host +
                                   "/username. Канал будет виден в вашем профиле.");
  EXPECT_EQ(channelHint("en"), "Public @username or https://" + host +
                                   "/username link. Your channel will appear on your profile.");
  EXPECT_EQ(channelHint("uk"), "Публічний @username або посилання https://" + host +
                                   "/username. Канал буде видно у вашому профілі.");
}

TEST(LocalizedTest, TextsOutsideTheTableComeBackUnchanged) {
  // Nine lookups leave three entries: the Russian ones record nothing, the English ones record
  // each text in the order asked, and the Ukrainian ones do not add the same texts again.
  for (const char* language : {"ru", "en", "uk"}) {
    EXPECT_EQ(localized("UI Kits", language), "UI Kits");
    EXPECT_EQ(localized("OK", language), "OK");  // Latin letters, not the Cyrillic key
    EXPECT_EQ(localized("Сохраненное", language), "Сохраненное");  // "е" for "ё"
  }
  // Asked for in English or Ukrainian, they are what the view tests would report.
  EXPECT_EQ(takeUntranslated(), (std::vector<std::string>{"UI Kits", "OK", "Сохраненное"}));
  // The call above emptied the list, so a second one finds nothing.
  EXPECT_EQ(takeUntranslated(), std::vector<std::string>{});
}

}  // namespace
}  // namespace trevolin
