/*
 * Overrides the accent colours of the native controls on the default display with one CSS
 * provider. The constructor fills it for the current appearance, and a change between light and
 * dark loads it again in place. The destructor takes it off the display.
 */
#include "webhost/accent_style.h"

#include <adwaita.h>

#include <string>

#include "state/preferences.h"

namespace trevolin {
namespace {

void apply(GtkCssProvider* provider, bool dark) {
  std::string colour(accentHex(dark));
  std::string css = "@define-color accent_color " + colour + ";\n@define-color accent_bg_color " +
                    colour + ";\n@define-color accent_fg_color #ffffff;\n";
  gtk_css_provider_load_from_data(provider, css.c_str(), -1);
}

void onDarkChanged(AdwStyleManager* manager, GParamSpec*, GtkCssProvider* provider) {
  apply(provider, adw_style_manager_get_dark(manager));
}

}  // namespace

AccentStyle::AccentStyle() : provider_(GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new())) {
  AdwStyleManager* style = adw_style_manager_get_default();
  // Filled by hand first, since the signal connected next reports only later changes.
  apply(provider_.get(), adw_style_manager_get_dark(style));
  darkChanged_ = connect(style, "notify::dark", onDarkChanged, provider_.get());
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(provider_.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

AccentStyle::~AccentStyle() {
  // The display may already be closed by now, and then there is nothing to remove the provider
  // from.
  if (GdkDisplay* display = gdk_display_get_default()) {
    gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(provider_.get()));
  }
}

}  // namespace trevolin
