/*
 * Shows a native GTK save dialog and turns its answer into a path, a URI or nothing. present()
 * puts the callback and a reference to the dialog in a heap record, which either onResponse or
 * dismiss() takes back and frees. Both clear current_ and destroy the dialog, but only onResponse
 * runs the callback.
 */
#include "media/gtk_save_dialog.h"

#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "state/localized.h"

namespace trevolin {
namespace {

// One open dialog: it owns itself until the user answers.
struct Pending {
  GObjectPtr<GtkFileChooserNative> dialog;
  // Points into the GtkSaveDialog, which therefore has to outlive the open dialog or dismiss() it
  // first.
  GtkFileChooserNative** current;
  std::function<void(std::optional<std::string>)> done;
  SignalConnection response;
};

void onResponse(GtkNativeDialog* native, int response, Pending* data) {
  // The record holds a reference to the dialog, so `native` stays valid until this function
  // returns, even after the destroy below.
  std::unique_ptr<Pending> pending(data);
  std::optional<std::string> destination;
  if (response == GTK_RESPONSE_ACCEPT) {
    auto file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native)));
    if (file) {
      // A place with no local path (a remote folder) is saved to through GIO, by its URI.
      if (GCharPtr path{g_file_get_path(file.get())}) {
        destination = path.get();
      } else if (GCharPtr uri{g_file_get_uri(file.get())}) {
        destination = uri.get();
      }
    }
  }
  *pending->current = nullptr;
  gtk_native_dialog_destroy(native);
  // Runs last, with current_ already cleared, so the callback may present another dialog. A
  // response other than accept leaves the destination empty.
  pending->done(destination);
}

}  // namespace

void GtkSaveDialog::present(const std::string& suggestedName,
                            std::function<void(std::optional<std::string>)> done) {
  std::string language = language_ ? language_() : "";
  std::string title(localized("Сохранить файл", language));
  std::string save(localized("Сохранить", language));
  std::string cancel(localized("Отмена", language));
  auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title.c_str(), window_(), GTK_FILE_CHOOSER_ACTION_SAVE, save.c_str(), cancel.c_str()));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog.get()), suggestedName.c_str());
  current_ = dialog.get();
  auto* pending = new Pending{dialog, &current_, std::move(done), {}};
  pending->response = connect(GTK_NATIVE_DIALOG(dialog.get()), "response", onResponse, pending);
  // Until it answers, the dialog keeps its record; dismiss() hands it back.
  g_object_set_data_full(G_OBJECT(dialog.get()), "trevolin-pending", pending, nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
}

void GtkSaveDialog::dismiss() {
  if (!current_) return;
  GtkFileChooserNative* dialog = current_;
  current_ = nullptr;
  std::unique_ptr<Pending> pending(
      static_cast<Pending*>(g_object_steal_data(G_OBJECT(dialog), "trevolin-pending")));
  // Disconnected before the destroy, so that no late response reaches onResponse with a record
  // that is about to be freed.
  pending->response.disconnect();
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace trevolin
