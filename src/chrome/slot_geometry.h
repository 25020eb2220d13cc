#pragma once

#include <optional>
#include <span>
#include <string>

// How much of the web slot the native bars cover, and how the page is told.
namespace trevolin::chrome {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A native bar in the slot's coordinates. A tab bar counts at the top or the bottom by where
// its centre lies.
struct Bar {
  enum class Kind { top, bottom, tabs };
  Kind kind = Kind::top;
  Rect bounds;
  bool visible = true;  // shown, not fully transparent, in the slot's window
};

struct Insets {
  double top = 0;
  double bottom = 0;
  bool operator==(const Insets&) const = default;
};

// The insets of `slot` under `bars`, starting from the safe area and clamped to 0…height.
Insets insetsFor(const Rect& slot, std::span<const Bar> bars, Insets safeArea = {});

// The shortest decimal that reads back as the same double, always with a fractional part
// ("390.0", "0.1", "1e+300" stays as it is).
std::string formatNumber(double value);
// "width:height:top:bottom" in that format.
std::string geometryKey(double width, double height, Insets insets);
// The four lines that hand the insets to the page and return true once they are set.
std::string insetScript(Insets insets);

// Which geometry the page has been told, so that each one is told once.
class GeometryPublication {
 public:
  // The script to evaluate for this geometry, or nothing when it is the one published last.
  std::optional<std::string> publish(double width, double height, Insets insets);
  // The evaluation for `key` ended; unless the page confirmed it, the next trigger tells again.
  void answered(const std::string& key, bool confirmed);
  // Forgets what was told (the slot changed route, scope or window).
  void invalidate() { last_.clear(); }
  const std::string& lastKey() const { return last_; }

 private:
  std::string last_;
};

}  // namespace trevolin::chrome
