#pragma once

#include <span>
#include <string_view>

namespace trevolin::webhost {

// A text in the three interface languages.
struct Words {
  const char* ru;
  const char* en;
  const char* uk;

  const char* in(std::string_view language) const {
    if (language == "en") return en;
    if (language == "uk") return uk;
    return ru;
  }
};

// One keyboard shortcut of the shell: the action it activates and its keys (GTK's accelerator
// syntax, alternatives separated by spaces). The app installs these keys and the shortcuts
// window lists them, from this table.
struct Shortcut {
  const char* action;
  const char* accelerator;
  Words title;
};

struct ShortcutGroup {
  Words title;
  std::span<const Shortcut> shortcuts;
  // Application keys come before the page sees the key; the chrome's keys only when the page
  // did not use it (Ctrl+Z in a text field of the page is the page's).
  bool beforeThePage = false;
};

inline constexpr Words kShortcutsWindowTitle{"Комбинации клавиш", "Keyboard Shortcuts",
                                             "Комбінації клавіш"};

inline constexpr Shortcut kApplicationShortcuts[] = {
    {"app.shortcuts",
     "<Control>question",
     {"Комбинации клавиш", "Keyboard shortcuts", "Комбінації клавіш"}},
    {"app.quit", "<Control>q", {"Выйти", "Quit", "Вийти"}},
};

// The chrome's keys: each runs its chrome action, and only while that action is enabled.
inline constexpr Shortcut kHomeShortcuts[] = {
    {"chrome.home.create", "<Control>n", {"Создать проект", "Create project", "Створити проєкт"}},
    {"chrome.home.import", "<Control>o", {"Импортировать", "Import", "Імпортувати"}},
    {"chrome.home.menu", "F10", {"Меню", "Menu", "Меню"}},
};

// Listed where they work: Ctrl+F only on the community tab, the tab keys on every tab page.
inline constexpr Shortcut kCommunityShortcuts[] = {
    {"chrome.community-find",
     "<Control>f",
     {"Поиск в комьюнити", "Search community", "Пошук у спільноті"}},
};

inline constexpr Shortcut kTabShortcuts[] = {
    {"chrome.page.home", "<Alt>1", {"Главная", "Home", "Головна"}},
    {"chrome.page.design", "<Alt>2", {"Дизайн", "Design", "Дизайн"}},
    {"chrome.page.community", "<Alt>3", {"Комьюнити", "Community", "Спільнота"}},
    {"chrome.page.settings", "<Alt>4", {"Настройки", "Settings", "Налаштування"}},
};

inline constexpr Shortcut kEditorShortcuts[] = {
    {"chrome.editor.undo", "<Control>z", {"Отменить", "Undo", "Скасувати"}},
    {"chrome.editor.redo", "<Control><Shift>z <Control>y", {"Повторить", "Redo", "Повторити"}},
    {"chrome.playback.toggle",
     "<Control>space",
     {"Воспроизвести или пауза", "Play or pause", "Відтворити або пауза"}},
    {"chrome.editor.export", "<Control>e", {"Экспортировать", "Export", "Експортувати"}},
    {"chrome.editor.back", "<Alt>Left", {"Назад", "Back", "Назад"}},
};

inline constexpr ShortcutGroup kShortcutGroups[] = {
    {{"Приложение", "Application", "Застосунок"}, kApplicationShortcuts, true},
    {{"Главный экран", "Home screen", "Головний екран"}, kHomeShortcuts},
    {{"Комьюнити", "Community", "Спільнота"}, kCommunityShortcuts},
    {{"Разделы", "Sections", "Розділи"}, kTabShortcuts},
    {{"Редактор", "Editor", "Редактор"}, kEditorShortcuts},
};

}  // namespace trevolin::webhost
