#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace trevolin::ui {

// A symbol name the page and the chrome use, and the icon of the desktop's icon theme that
// draws it (without "-symbolic").
struct SymbolIcon {
  std::string_view symbol;
  std::string_view icon;
};

std::span<const SymbolIcon> symbolIcons();

// The symbolic icon name for a symbol ("list-add-symbolic" for "plus"), or nothing for a
// symbol outside the table.
std::optional<std::string_view> symbolicIconFor(std::string_view symbol);

}  // namespace trevolin::ui
