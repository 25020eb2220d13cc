// Entry of the Trevolin shell. For now the window hosts no page yet: it tells so, built on
// the controller and the persisted preferences that the web host will use.
#include <adwaita.h>

#include <memory>

#include "bridge/native_controller.h"
#include "build_config.h"
#include "common/glib_main_queue.h"
#include "state/json_file_store.h"

namespace {

struct App {
  trevolin::MainQueue main;
  std::unique_ptr<trevolin::GLibMainQueueDriver> driver;
  std::unique_ptr<trevolin::JsonFileStore> defaults;
  std::shared_ptr<trevolin::NativeController> controller;
};

void activate(GtkApplication* application, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (GtkWindow* existing = gtk_application_get_active_window(application)) {
    gtk_window_present(existing);
    return;
  }
  if (!app->controller) {
    app->driver = std::make_unique<trevolin::GLibMainQueueDriver>(app->main);
    app->defaults =
        std::make_unique<trevolin::JsonFileStore>(trevolin::JsonFileStore::defaultPath());
    app->controller = trevolin::NativeController::create(
        {app->main, *app->defaults, trevolin::build::kSiteOrigin});
  }
  GtkWidget* window = adw_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), "Trevolin");
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 640);
  GtkWidget* status = adw_status_page_new();
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(status), "applications-graphics-symbolic");
  adw_status_page_set_title(ADW_STATUS_PAGE(status), "Trevolin");
  adw_status_page_set_description(
      ADW_STATUS_PAGE(status),
      "The native shell is running. The web host that shows the editor is not built yet.");
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), status);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  App app;
  AdwApplication* application =
      adw_application_new("com.kadrix.Trevolin", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(activate), &app);
  int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
