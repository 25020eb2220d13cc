#pragma once

#include <span>

#include "state/localized.h"

namespace trevolin::chrome {

// One keyboard shortcut of the shell: the action it activates and its keys (GTK's accelerator
// syntax, alternatives separated by spaces). The app installs these keys and the shortcuts
// window lists them, from this table.
struct Shortcut {
  const char* action;
  const char* accelerator;
  const char* title;  // Russian, shown through `localized`
};

struct ShortcutGroup {
  const char* title;  // Russian, shown through `localized`
  std::span<const Shortcut> shortcuts;
  // Application keys come before the page sees the key; the chrome's keys only when the page
  // did not use it (Ctrl+Z in a text field of the page is the page's).
  bool beforeThePage = false;
};

inline constexpr const char* kShortcutsWindowTitle = N_("Комбинации клавиш");

inline constexpr Shortcut kApplicationShortcuts[] = {
    {"app.shortcuts", "<Control>question", N_("Комбинации клавиш")},
    {"app.quit", "<Control>q", N_("Выйти")},
};

// Between the window's regions, as in GNOME's own apps: the header, the page, the bottom bar, the
// playback bar.
inline constexpr Shortcut kWindowShortcuts[] = {
    {"chrome.region-next", "F6", N_("Следующая область окна")},
    {"chrome.region-previous", "<Shift>F6", N_("Предыдущая область окна")},
};

// The chrome's keys: each runs its chrome action, and only while that action is enabled.
inline constexpr Shortcut kHomeShortcuts[] = {
    {"chrome.home.create", "<Control>n", N_("Создать проект")},
    {"chrome.home.import", "<Control>o", N_("Импортировать")},
    {"chrome.home.menu", "F10", N_("Меню")},
};

// Listed where they work: Ctrl+F only on the community tab, the tab keys on every tab page.
inline constexpr Shortcut kCommunityShortcuts[] = {
    {"chrome.community-find", "<Control>f", N_("Поиск в комьюнити")},
};

inline constexpr Shortcut kTabShortcuts[] = {
    {"chrome.page.home", "<Alt>1", N_("Главная")},
    {"chrome.page.design", "<Alt>2", N_("Дизайн")},
    {"chrome.page.community", "<Alt>3", N_("Комьюнити")},
    {"chrome.page.settings", "<Alt>4", N_("Настройки")},
};

inline constexpr Shortcut kEditorShortcuts[] = {
    {"chrome.editor.undo", "<Control>z", N_("Отменить")},
    {"chrome.editor.redo", "<Control><Shift>z <Control>y", N_("Повторить")},
    {"chrome.playback.toggle", "<Control>space", N_("Воспроизвести или пауза")},
    {"chrome.editor.export", "<Control>e", N_("Экспортировать")},
    {"chrome.editor.back", "<Alt>Left", N_("Назад")},
};

inline constexpr ShortcutGroup kShortcutGroups[] = {
    {N_("Приложение"), kApplicationShortcuts, true},
    {N_("Окно"), kWindowShortcuts},
    {N_("Главный экран"), kHomeShortcuts},
    {N_("Комьюнити"), kCommunityShortcuts},
    {N_("Разделы"), kTabShortcuts},
    {N_("Редактор"), kEditorShortcuts},
};

}  // namespace trevolin::chrome
