#include "media/gtk_save_dialog.h"

namespace trevolin {
namespace {

struct Pending {
  GtkSaveDialog* owner;
  GtkFileChooserNative** current;
  std::function<void(std::optional<std::string>)> done;
};

}  // namespace

void GtkSaveDialog::present(const std::string& suggestedName,
                            std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, window_(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggestedName.c_str());
  current_ = dialog;
  auto* request = new Pending{this, &current_, std::move(done)};
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* native, int response, gpointer data) {
                     std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                     std::optional<std::string> destination;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native))) {
                         if (char* path = g_file_get_path(file)) {
                           destination = path;
                           g_free(path);
                         }
                         g_object_unref(file);
                       }
                     }
                     *pending->current = nullptr;
                     gtk_native_dialog_destroy(native);
                     g_object_unref(native);
                     pending->done(destination);
                   }),
                   request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace trevolin
