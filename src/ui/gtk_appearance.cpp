#include "ui/gtk_appearance.h"

#include <adwaita.h>

#include <string>

namespace trevolin {
namespace {

// No backdrop blur in GTK: bars and capsules are nearly opaque, with a soft edge.
constexpr char kChromeCss[] = R"css(
.chrome-bar { background-color: alpha(@headerbar_bg_color, 0.97); box-shadow: 0 1px alpha(@headerbar_shade_color, 1); }
.chrome-bar.bottom { box-shadow: 0 -1px alpha(@headerbar_shade_color, 1); }
.chrome-capsule, .chrome-glass { background-color: alpha(@view_bg_color, 0.90); border-radius: 9999px;
  box-shadow: 0 1px 3px alpha(black, 0.18), 0 0 0 1px alpha(@borders, 0.6); }
.chrome-glass { color: @accent_color; }
.chrome-callout { font-size: 0.95em; font-weight: 600; }
button.pill.chrome-callout { padding: 0 14px; min-height: 0; }
.chrome-account { font-weight: 600; min-height: 30px; } /* 50 px with the pill's padding */
.chrome-scrim { background-color: alpha(black, 0.32); }
.chrome-sheet { background-color: @window_bg_color; border-radius: 12px 12px 0 0; box-shadow: 0 -2px 8px alpha(black, .2); }
.chrome-tab, .chrome-tool { padding: 4px 2px; border-radius: 10px; }
.chrome-tab label { font-size: 0.8em; }
.chrome-tab:selected, .chrome-tab.selected { color: @accent_color; }
.chrome-tool label { font-size: 0.8em; }
.chrome-tool.accent { color: @accent_color; }
.chrome-capsule > button { min-width: 44px; min-height: 44px; padding: 0; border-radius: 9999px; }
.chrome-capsule > button.accent { color: @accent_color; }
.chrome-search text { background: none; }
.chrome-stat-value { font-weight: 600; }
.chrome-picker > button { padding: 0 6px; min-width: 0; }
.chrome-picker > button label { font-size: 0.9em; }
)css";

// The bars' background, the darkest (light) or lightest (dark) the accent is read on.
constexpr AccentColor kLightBars{0xeb / 255.0, 0xeb / 255.0, 0xeb / 255.0};
constexpr AccentColor kDarkBars{0x30 / 255.0, 0x30 / 255.0, 0x30 / 255.0};
constexpr AccentColor kWhite{1, 1, 1};
constexpr double kReadable = 4.5;

// The accent as text (a selected tab) and as the fill under white text (a prominent button),
// each of the accent's hue and readable at 4.5:1.
void loadAccent(GtkCssProvider* provider, bool dark) {
  AccentColor accent = accentColor(dark);
  std::string text = hexOf(withContrast(accent, dark ? kDarkBars : kLightBars, kReadable, dark));
  std::string fill = hexOf(withContrast(accent, kWhite, kReadable, false));
  std::string css = "@define-color accent_color " + text + ";\n@define-color accent_bg_color " +
                    fill + ";\n@define-color accent_fg_color #ffffff;\n";
  gtk_css_provider_load_from_data(provider, css.c_str(), -1);
}

void onDarkChanged(AdwStyleManager* manager, GParamSpec*, GtkCssProvider* provider) {
  loadAccent(provider, adw_style_manager_get_dark(manager));
}

void addProvider(GtkCssProvider* provider) {
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

void applyColorScheme(InterfaceStyle style) {
  AdwColorScheme scheme = style == InterfaceStyle::light  ? ADW_COLOR_SCHEME_FORCE_LIGHT
                          : style == InterfaceStyle::dark ? ADW_COLOR_SCHEME_FORCE_DARK
                                                          : ADW_COLOR_SCHEME_DEFAULT;
  AdwStyleManager* manager = adw_style_manager_get_default();
  if (adw_style_manager_get_color_scheme(manager) != scheme) {
    adw_style_manager_set_color_scheme(manager, scheme);
  }
}

Appearance::Appearance()
    : accent_(GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new())),
      chrome_(GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new())) {
  AdwStyleManager* style = adw_style_manager_get_default();
  loadAccent(accent_.get(), adw_style_manager_get_dark(style));
  darkChanged_ = connect(style, "notify::dark", onDarkChanged, accent_.get());
  gtk_css_provider_load_from_data(chrome_.get(), kChromeCss, -1);
  addProvider(accent_.get());
  addProvider(chrome_.get());
}

Appearance::~Appearance() {
  if (GdkDisplay* display = gdk_display_get_default()) {
    gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(accent_.get()));
    gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(chrome_.get()));
  }
}

}  // namespace trevolin
