/*
 * Turns the rectangles of the bars into a top and a bottom inset, and these into a script for the
 * page. GeometryPublication compares geometries by their text key: publish() records the key
 * before the script has run, and answered() takes it back if the page did not confirm.
 */
#include "chrome/slot_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace trevolin::chrome {
namespace {

// The comparisons are strict, so rectangles that only share an edge do not intersect.
bool intersects(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

Insets insetsFor(const Rect& slot, std::span<const Bar> bars, Insets safeArea) {
  Insets insets = safeArea;
  for (const auto& bar : bars) {
    const Rect& r = bar.bounds;
    // Written as !(x > 0) so that a NaN size is skipped as well.
    if (!bar.visible || !(r.width > 0) || !(r.height > 0) || !intersects(r, slot)) continue;
    bool top = bar.kind == Bar::Kind::top ||
               (bar.kind == Bar::Kind::tabs && r.y + r.height / 2 < slot.y + slot.height / 2);
    if (top) {
      // Bars on the same side are not added up: the one reaching furthest into the slot decides.
      insets.top = std::max(insets.top, r.y + r.height - slot.y);
    } else {
      insets.bottom = std::max(insets.bottom, slot.y + slot.height - r.y);
    }
  }
  // NaN is caught first because std::clamp would pass it through.
  auto clamp = [&](double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, slot.height); };
  return {clamp(insets.top), clamp(insets.bottom)};
}

std::string formatNumber(double value) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  // 390 is printed as "390" and becomes "390.0"; infinity and NaN get no suffix.
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string geometryKey(double width, double height, Insets insets) {
  return formatNumber(width) + ":" + formatNumber(height) + ":" + formatNumber(insets.top) + ":" +
         formatNumber(insets.bottom);
}

std::string insetScript(Insets insets) {
  // A document without a root element yields false, and the resize event lets the page's resize
  // listeners react to the new values.
  return "(() => { const root = document.documentElement; if (!root) return false;\n"
         "root.style.setProperty('--native-top-inset', '" +
         formatNumber(insets.top) +
         "px');\n"
         "root.style.setProperty('--native-bottom-inset', '" +
         formatNumber(insets.bottom) +
         "px');\n"
         "window.dispatchEvent(new Event('resize')); return true; })();";
}

std::optional<std::string> GeometryPublication::publish(double width, double height,
                                                        Insets insets) {
  std::string key = geometryKey(width, height, insets);
  if (key == last_) return std::nullopt;
  last_ = std::move(key);
  return insetScript(insets);
}

void GeometryPublication::answered(const std::string& key, bool confirmed) {
  // A late failure for an older key must not erase a newer geometry.
  if (!confirmed && key == last_) last_.clear();
}

}  // namespace trevolin::chrome
