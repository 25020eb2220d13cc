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

// One keyboard shortcut of the shell: the action it activates and its key (GTK's accelerator
// syntax). The app installs these keys and the shortcuts window lists them, from this table.
struct Shortcut {
  const char* action;
  const char* accelerator;
  Words title;
};

struct ShortcutGroup {
  Words title;
  std::span<const Shortcut> shortcuts;
};

inline constexpr Words kShortcutsWindowTitle{"Комбинации клавиш", "Keyboard Shortcuts",
                                             "Комбінації клавіш"};

inline constexpr Shortcut kApplicationShortcuts[] = {
    {"app.shortcuts",
     "<Control>question",
     {"Комбинации клавиш", "Keyboard shortcuts", "Комбінації клавіш"}},
    {"app.quit", "<Control>q", {"Выйти", "Quit", "Вийти"}},
};

inline constexpr ShortcutGroup kShortcutGroups[] = {
    {{"Приложение", "Application", "Застосунок"}, kApplicationShortcuts},
};

}  // namespace trevolin::webhost
