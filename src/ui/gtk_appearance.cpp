#include "ui/gtk_appearance.h"

#include <adwaita.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/gtk_ui_file.h"

namespace trevolin {
namespace {

// The bars' background, the darkest (light) or lightest (dark) the accent is read on. The bars
// let 3% of the page through (`.chrome-bar` in style.css): #EBEBEB over a black page, #303030
// over a white one, as GTK's 8-bit blending draws them.
constexpr AccentColor kLightBars{227 / 255.0, 227 / 255.0, 227 / 255.0};
constexpr AccentColor kDarkBars{55 / 255.0, 55 / 255.0, 55 / 255.0};
constexpr AccentColor kWhite{1, 1, 1};
constexpr double kReadable = 4.5;

// GTK 4.12 takes a style sheet's text as a string and deprecates the call with a length.
void loadText(GtkCssProvider* provider, const std::string& css) {
#if GTK_CHECK_VERSION(4, 12, 0)
  gtk_css_provider_load_from_string(provider, css.c_str());
#else
  gtk_css_provider_load_from_data(provider, css.c_str(), -1);
#endif
}

// The accent readable at 4.5:1 on `against` once written in hex: rounding to 8 bits may take
// back a little of the contrast, so a little more is asked until the written colour has it.
std::string readableHex(AccentColor accent, AccentColor against, bool lighten) {
  auto written = [](AccentColor c) {
    auto channel = [](double v) { return std::round(std::clamp(v, 0.0, 1.0) * 255) / 255; };
    return AccentColor{channel(c.red), channel(c.green), channel(c.blue)};
  };
  AccentColor colour = withContrast(accent, against, kReadable, lighten);
  for (double ratio = kReadable + 0.01;
       contrastRatio(written(colour), against) < kReadable && ratio < 21; ratio += 0.01) {
    colour = withContrast(accent, against, ratio, lighten);
  }
  return hexOf(colour);
}

// The accent as text (a selected tab) and as the fill under white text (a prominent button),
// each of the accent's hue and readable at 4.5:1.
void loadAccent(GtkCssProvider* provider, bool dark) {
  AccentColor accent = accentColor(dark);
  std::string text = readableHex(accent, dark ? kDarkBars : kLightBars, dark);
  std::string fill = readableHex(accent, kWhite, false);
  std::string css = "@define-color accent_color " + text + ";\n@define-color accent_bg_color " +
                    fill + ";\n@define-color accent_fg_color #ffffff;\n";
  loadText(provider, css);
}

// The dark style sheet holds only what differs from the light one.
void loadDarkRules(GtkCssProvider* provider, bool dark) {
  if (dark) {
    gtk_css_provider_load_from_resource(provider, ui::resourcePath("ui/style-dark.css").c_str());
  } else {
    loadText(provider, "");
  }
}

void addProvider(GtkCssProvider* provider, unsigned priority) {
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(provider), priority);
}

}  // namespace

void Appearance::onDarkChanged(AdwStyleManager* manager, GParamSpec*, Appearance* self) {
  bool dark = adw_style_manager_get_dark(manager);
  loadAccent(self->accent_.get(), dark);
  loadDarkRules(self->dark_.get(), dark);
}

void applyColorScheme(InterfaceStyle style) {
  AdwColorScheme scheme = style == InterfaceStyle::light  ? ADW_COLOR_SCHEME_FORCE_LIGHT
                          : style == InterfaceStyle::dark ? ADW_COLOR_SCHEME_FORCE_DARK
                                                          : ADW_COLOR_SCHEME_DEFAULT;
  AdwStyleManager* manager = adw_style_manager_get_default();
  // Setting the scheme only when it differs avoids needless notifications.
  if (adw_style_manager_get_color_scheme(manager) != scheme) {
    adw_style_manager_set_color_scheme(manager, scheme);
  }
}

Appearance::Appearance()
    : accent_(GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new())),
      chrome_(GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new())),
      dark_(GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new())) {
  // Comes before the resource paths are loaded below, starting with the dark rules.
  ui::registerResources();
  AdwStyleManager* style = adw_style_manager_get_default();
  bool dark = adw_style_manager_get_dark(style);
  loadAccent(accent_.get(), dark);
  loadDarkRules(dark_.get(), dark);
  // The signal reports only later changes, hence the direct loads above. Declared last,
  // darkChanged_ is destroyed before the providers its handler uses.
  darkChanged_ = connect(style, "notify::dark", onDarkChanged, this);
  gtk_css_provider_load_from_resource(chrome_.get(), ui::resourcePath("ui/style.css").c_str());
  addProvider(accent_.get(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  addProvider(chrome_.get(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  addProvider(dark_.get(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);  // over the light rules
}

Appearance::~Appearance() {
  // The display holds its own references, so releasing ours would leave the styles active. With no
  // default display there is nothing to remove them from.
  if (GdkDisplay* display = gdk_display_get_default()) {
    for (GtkCssProvider* provider : {accent_.get(), chrome_.get(), dark_.get()}) {
      gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(provider));
    }
  }
}

}  // namespace trevolin
