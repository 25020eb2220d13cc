// The chrome's symbols as the desktop's icon theme draws them: every icon of the table comes out
// as itself at the size the chrome shows icons. Where GTK cannot draw an icon (an SVG icon
// without the SVG image loader, a name the theme has dropped) it draws its "missing image" in
// its place and says nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chrome/chrome_harness.h"
#include "common/gobject_ptr.h"
#include "ui/symbols.h"

namespace trevolin::chrome {
namespace {

using testing::ChromeHarness;
using testing::editorState;
using testing::homeState;

using Pixels = std::vector<unsigned char>;

// What a paintable draws into a square of `size` pixels (ARGB, premultiplied).
Pixels draw(GdkPaintable* paintable, int size) {
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), size, size);
  CHandle<GskRenderNode, gsk_render_node_unref> node(gtk_snapshot_free_to_node(snapshot));
  CHandle<cairo_surface_t, cairo_surface_destroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  if (node) {
    CHandle<cairo_t, cairo_destroy> cr(cairo_create(surface.get()));
    gsk_render_node_draw(node.get(), cr.get());
  }
  cairo_surface_flush(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  return Pixels(data, data + cairo_image_surface_get_stride(surface.get()) * size);
}

// The icon as a GtkImage of that size on a screen of that scale gets it.
GObjectPtr<GtkIconPaintable> lookUp(GtkIconTheme* theme, const std::string& name, int size,
                                    int scale) {
  return GObjectPtr<GtkIconPaintable>::adopt(
      gtk_icon_theme_lookup_icon(theme, name.c_str(), nullptr, size, scale, GTK_TEXT_DIR_NONE,
                                 static_cast<GtkIconLookupFlags>(0)));
}

bool hasInk(const Pixels& pixels) {
  for (std::size_t alpha = 3; alpha < pixels.size(); alpha += 4) {
    if (pixels[alpha] != 0) return true;
  }
  return false;
}

// The size, in points, GTK draws an image's icon at (0 when the image is not shown).
int drawnSize(GtkWidget* image) {
  auto paintable = GObjectPtr<GdkPaintable>::adopt(gtk_widget_paintable_new(image));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), gtk_widget_get_width(image),
                         gtk_widget_get_height(image));
  CHandle<GskRenderNode, gsk_render_node_unref> node(gtk_snapshot_free_to_node(snapshot));
  if (!node) return 0;
  graphene_rect_t bounds;
  gsk_render_node_get_bounds(node.get(), &bounds);
  return static_cast<int>(std::lround(bounds.size.width));
}

// The sizes of the chrome's images that show a symbol of the table (an icon-only button holds
// one too), as its style sheets make them. The window's own buttons (GTK's window controls, whose
// close icon sits on a drawn circle) are not the chrome's.
void collectIconSizes(GtkWidget* widget, std::set<int>& sizes) {
  if (GTK_IS_WINDOW_CONTROLS(widget)) return;
  if (GTK_IS_IMAGE(widget) &&
      gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_ICON_NAME) {
    std::string_view name(gtk_image_get_icon_name(GTK_IMAGE(widget)));
    for (const auto& entry : ui::symbolIcons()) {
      if (entry.icon != name) continue;
      if (int size = drawnSize(widget)) sizes.insert(size);
      break;
    }
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    collectIconSizes(child, sizes);
  }
}

class ChromeIconsTest : public ChromeHarness {};

TEST_F(ChromeIconsTest, EverySymbolIsDrawnByTheThemeNotAsTheMissingImage) {
  show(360, 740);
  std::set<int> sizes;
  for (const NativeChromeState& state : {homeState("home"), editorState()}) {
    show(state);
    collectIconSizes(GTK_WIDGET(window), sizes);
  }
  ASSERT_FALSE(sizes.empty()) << "the chrome shows no symbol";

  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(GTK_WIDGET(window)));
  // Screens of one and of two device pixels per point (phones draw at two).
  for (int size : sizes) {
    for (int scale : {1, 2}) {
      SCOPED_TRACE("at " + std::to_string(size) + " pt, scale " + std::to_string(scale));
      const int pixels = size * scale;
      // What GTK draws for an icon it cannot draw.
      auto missing = lookUp(theme, "trevolin-no-such-icon", size, scale);
      const Pixels missingImage = draw(GDK_PAINTABLE(missing.get()), pixels);
      ASSERT_STREQ(gtk_icon_paintable_get_icon_name(missing.get()), "image-missing");
      for (const auto& entry : ui::symbolIcons()) {
        std::string icon(entry.icon);
        auto paintable = lookUp(theme, icon, size, scale);
        // GTK loads the file when it first draws it, and renames the icon when that fails.
        const Pixels drawn = draw(GDK_PAINTABLE(paintable.get()), pixels);
        GFile* file = gtk_icon_paintable_get_file(paintable.get());
        GCharPtr where(file ? g_file_get_uri(file) : g_strdup("no file"));
        const std::string said = std::string(entry.symbol) + " → " + icon;
        std::string_view name(gtk_icon_paintable_get_icon_name(paintable.get()));
        EXPECT_FALSE(name == "image-missing" || drawn == missingImage)
            << said << " is drawn as GTK's missing image (" << where.get() << ")";
        EXPECT_TRUE(hasInk(drawn)) << said << " is drawn blank";
      }
    }
  }
}

}  // namespace
}  // namespace trevolin::chrome
