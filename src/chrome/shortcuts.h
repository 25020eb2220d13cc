#pragma once

#include <span>
#include <string>
#include <vector>

#include "state/chrome_state.h"
#include "state/localized.h"

namespace trevolin::chrome {

// One keyboard shortcut of the shell: the action it activates and its keys (GTK's accelerator
// syntax, alternatives separated by spaces). The app installs these keys and the shortcuts
// window lists them.
struct Shortcut {
  std::string action;
  const char* accelerator;
  const char* title;  // Russian, shown through `localized`
};

struct ShortcutGroup {
  KeyGroup group;
  const char* title;  // Russian, shown through `localized`
  // Application keys come before the page sees the key; the chrome's keys only when the page
  // did not use it (Ctrl+Z in a text field of the page is the page's).
  bool beforeThePage = false;
  std::vector<Shortcut> shortcuts;
};

inline constexpr const char* kShortcutsWindowTitle = N_("Комбинации клавиш");

// The shortcuts window's groups, in order, each listing the keys of its screen.
struct KeyGroupTitle {
  KeyGroup group;
  const char* title;
  bool beforeThePage = false;
};
inline constexpr KeyGroupTitle kKeyGroups[] = {
    {KeyGroup::application, N_("Приложение"), true},
    {KeyGroup::window, N_("Окно")},
    {KeyGroup::home, N_("Главный экран")},
    {KeyGroup::community, N_("Комьюнити")},
    {KeyGroup::tabs, N_("Разделы")},
    {KeyGroup::editor, N_("Редактор")},
};

// The keys of actions that are no chrome action of the page (those have theirs in
// kChromeActions): the application's, and the chrome's own. Between the window's regions as in
// GNOME's own apps: the header, the page, the bottom bar, the playback bar. Ctrl+F only on the
// community tab.
struct OwnKey {
  const char* action;
  const char* accelerator;
  const char* title;
  KeyGroup group;
};
inline constexpr OwnKey kOwnKeys[] = {
    {"app.shortcuts", "<Control>question", N_("Комбинации клавиш"), KeyGroup::application},
    {"app.quit", "<Control>q", N_("Выйти"), KeyGroup::application},
    {"chrome.region-next", "F6", N_("Следующая область окна"), KeyGroup::window},
    {"chrome.region-previous", "<Shift>F6", N_("Предыдущая область окна"), KeyGroup::window},
    {"chrome.community-find", "<Control>f", N_("Поиск в комьюнити"), KeyGroup::community},
};

// Every key of the shell, group by group: the own keys, then the chrome actions' in their table's
// order (each runs its chrome action, and only while that action is enabled).
inline const std::vector<ShortcutGroup>& shortcutGroups() {
  static const std::vector<ShortcutGroup> groups = [] {
    std::vector<ShortcutGroup> made;
    for (const auto& kind : kKeyGroups) {
      ShortcutGroup group{kind.group, kind.title, kind.beforeThePage, {}};
      for (const auto& key : kOwnKeys) {
        if (key.group == kind.group) {
          group.shortcuts.push_back({key.action, key.accelerator, key.title});
        }
      }
      for (const auto& row : kChromeActions) {
        // The table's texts and keys are literals: their views end in a null character.
        if (row.keyGroup == kind.group) {
          group.shortcuts.push_back(
              {"chrome." + std::string(row.id), row.keys.data(), row.label.data()});
        }
      }
      made.push_back(std::move(group));
    }
    return made;
  }();
  return groups;
}

// The keys of one group.
inline std::span<const Shortcut> shortcutsIn(KeyGroup group) {
  for (const auto& each : shortcutGroups()) {
    if (each.group == group) return each.shortcuts;
  }
  return {};
}

}  // namespace trevolin::chrome
