#pragma once

#include <cstddef>

namespace trevolin::chrome {

// A window wider than this (in px) lays the chrome out for a wide screen: tabs in the header
// bar and the project actions inline. 600 is where GNOME's adaptive apps switch too.
inline constexpr int kRegularWidthAbove = 600;

// How far beyond the web slot a placed control may reach: a frame that reaches further is cut
// there (a page may give frames of up to 16384 px, which would take gigabytes to draw).
inline constexpr int kPlacementMargin = 48;

// The longest search text, in UTF-16 code units (what the page counts).
inline constexpr std::size_t kSearchMaxUnits = 200;

}  // namespace trevolin::chrome
