/*
 * Translates the symbol names shared by the page and the chrome into icon names of the desktop's
 * theme, through one table fixed at compile time. A caller either looks up a single symbol or
 * walks the whole table, and both read the same rows. Nothing here changes at run time, so calls
 * need no order or set-up.
 */
#include "ui/symbols.h"

#include <array>

namespace trevolin::ui {
namespace {

// Adwaita has no exact glyph for some symbols; the nearest reading one stands in for them.
// Every name is in Adwaita 43 and 48 (Debian 12 and 13).
constexpr std::array<SymbolIcon, 47> kSymbols = {{
    {"plus", "list-add-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"puzzlepiece", "application-x-addon-symbolic"},
    {"paperplane.fill", "mail-send-symbolic"},
    {"square.and.arrow.down", "document-save-symbolic"},
    {"square.and.arrow.up", "send-to-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"folder", "folder-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"wand.and.stars", "starred-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.down.circle", "folder-download-symbolic"},
    {"arrow.up.doc", "document-send-symbolic"},
    {"link", "mail-attachment-symbolic"},
    {"gearshape", "applications-system-symbolic"},  // 48 has no emblem-system
    {"arrow.right", "go-next-symbolic"},
    {"person.crop.circle", "avatar-default-symbolic"},
    {"chart.bar", "x-office-presentation-symbolic"},
    {"house", "go-home-symbolic"},
    {"pencil.tip.crop.circle", "applications-graphics-symbolic"},
    {"person.2", "system-users-symbolic"},
    {"line.3.horizontal", "open-menu-symbolic"},
    {"line.3.horizontal.decrease", "view-sort-descending-symbolic"},
    {"chevron.backward", "go-previous-symbolic"},
    {"arrow.uturn.backward", "edit-undo-symbolic"},
    {"arrow.uturn.forward", "edit-redo-symbolic"},
    {"square.3.layers.3d", "view-paged-symbolic"},
    {"rectangle.stack", "view-grid-symbolic"},
    {"ellipsis", "view-more-horizontal-symbolic"},
    {"square.on.circle", "emoji-symbols-symbolic"},
    {"diamond", "video-x-generic-symbolic"},
    {"pencil.tip", "document-edit-symbolic"},
    {"arrow.up.left.and.arrow.down.right", "view-fullscreen-symbolic"},
    {"arrow.down.right.and.arrow.up.left", "view-restore-symbolic"},
    {"play.fill", "media-playback-start-symbolic"},
    {"pause.fill", "media-playback-pause-symbolic"},
    {"repeat", "media-playlist-repeat-symbolic"},
    {"repeat.off", "media-playlist-consecutive-symbolic"},  // the chrome's own: loop off
    {"magnifyingglass", "system-search-symbolic"},
    {"xmark.circle.fill", "edit-clear-symbolic"},
    {"paperplane", "mail-send-symbolic"},
    {"square", "media-playback-stop-symbolic"},
    {"rectangle.portrait", "phone-symbolic"},
    {"square.stack", "view-paged-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"bookmark", "user-bookmarks-symbolic"},
}};

}  // namespace

// The span views the static table itself, so it stays valid for the whole run and the caller frees
// nothing.
std::span<const SymbolIcon> symbolIcons() {
  return kSymbols;
}

// The match is exact: "paperplane" and "paperplane.fill" are separate rows, though both give
// "mail-send-symbolic", so an icon can't be traced back to one symbol.
std::optional<std::string_view> symbolicIconFor(std::string_view symbol) {
  // The first row wins, so a second row for the same symbol would never be reached. The array's
  // count must equal its rows: a larger one adds blank rows, and an empty symbol would then match.
  for (const auto& entry : kSymbols) {
    if (entry.symbol == symbol) return entry.icon;
  }
  // `setSymbol` turns this into an empty icon name.
  return std::nullopt;
}

}  // namespace trevolin::ui
