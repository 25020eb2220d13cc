/*
 * Draws a GTK window to a PNG and reads such a file back to count its colours, which lets a test
 * tell a drawn page from an empty one. GTK must be initialised first, and the window must already
 * be shown and laid out, because its current size and renderer are used.
 */
#include "webhost/screenshot.h"

#include <set>
#include <vector>

#include "common/gobject_ptr.h"

namespace trevolin::testing {

bool saveScreenshot(GtkWindow* window, const std::filesystem::path& file) {
  GtkWidget* widget = GTK_WIDGET(window);
  int width = gtk_widget_get_width(widget);
  int height = gtk_widget_get_height(widget);
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  // A window not yet laid out has no size, and an unrealised one has no renderer.
  if (width <= 0 || height <= 0 || !renderer) return false;
  auto paintable = GObjectPtr<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
  // Consumes the snapshot, so the early return below has nothing to free; null means nothing was
  // drawn.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (!node) return false;
  graphene_rect_t bounds;
  graphene_rect_init(&bounds, 0, 0, static_cast<float>(width), static_cast<float>(height));
  auto texture =
      GObjectPtr<GdkTexture>::adopt(gsk_renderer_render_texture(renderer, node, &bounds));
  // Released before the texture is checked, so a failed render frees it too.
  gsk_render_node_unref(node);
  std::filesystem::create_directories(file.parent_path());
  return texture && gdk_texture_save_to_png(texture.get(), file.c_str());
}

int distinctColours(const std::filesystem::path& file) {
  auto texture =
      GObjectPtr<GdkTexture>::adopt(gdk_texture_new_from_filename(file.c_str(), nullptr));
  if (!texture) return 0;
  int width = gdk_texture_get_width(texture.get());
  int height = gdk_texture_get_height(texture.get());
  // One 32-bit value per pixel matches the stride passed below: 360 pixels make rows of 1440
  // bytes.
  std::vector<guint32> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  gdk_texture_download(texture.get(), reinterpret_cast<guchar*>(pixels.data()),
                       static_cast<gsize>(width) * 4);
  return static_cast<int>(std::set<guint32>(pixels.begin(), pixels.end()).size());
}

GtkWidget* findWidget(GtkWidget* root, std::string_view name) {
  const char* own = gtk_widget_get_name(root);
  if (own && name == own) return root;
  for (GtkWidget* child = gtk_widget_get_first_child(root); child;
       child = gtk_widget_get_next_sibling(child)) {
    // Depth first, with a parent tested before its children, so the outermost match on a branch
    // wins.
    if (GtkWidget* found = findWidget(child, name)) return found;
  }
  return nullptr;
}

bool initDisplay() {
  if (gtk_init_check()) return true;
  // GTK counts itself initialised after the first try whatever its outcome (a second
  // gtk_init_check() answers true with no display), so the display is opened directly.
  for (int attempt = 1; attempt < 5; ++attempt) {
    g_printerr("The display refused the connection; trying again\n");
    // Four retries at most, each after a second's pause.
    g_usleep(G_USEC_PER_SEC);
    if (GdkDisplay* display = gdk_display_open(nullptr)) {
      gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
      return true;
    }
  }
  return false;
}

}  // namespace trevolin::testing
