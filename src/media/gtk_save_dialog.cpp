/*
 * Asks the user for a save destination with GTK's file dialog and hands the answer to a callback,
 * using GtkFileDialog from GTK 4.10 and GtkFileChooserNative before it. In both variants open_
 * holds the dialog on screen together with its callback, and present() dismisses an earlier dialog
 * before it opens another. An answer clears open_ through dismiss() first and runs the callback
 * last, so the callback may present a new dialog. A dialog dismissed from outside drops its
 * callback uncalled.
 */
#include "media/gtk_save_dialog.h"

#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "state/localized.h"

namespace trevolin {
namespace {

// A place with no local path (a remote folder) is saved to through GIO, by its URI.
std::optional<std::string> destinationOf(GFile* file) {
  if (!file) return std::nullopt;
  if (GCharPtr path{g_file_get_path(file)}) return std::string(path.get());
  if (GCharPtr uri{g_file_get_uri(file)}) return std::string(uri.get());
  return std::nullopt;
}

}  // namespace

#if GTK_CHECK_VERSION(4, 10, 0)

struct SystemSaveDialog::Open {
  GObjectPtr<GCancellable> cancel;
  std::function<void(std::optional<std::string>)> done;
};

namespace {

// Heap-allocated for one save call. `owner` may be used only once `open` has locked: the owner's
// open_ is the lasting strong reference, so a lock that succeeds here means the owner still
// exists.
struct Answer {
  SystemSaveDialog* owner;
  std::weak_ptr<SystemSaveDialog::Open> open;  // gone when the dialog was taken away
};

void onChosen(GObject* dialog, GAsyncResult* result, gpointer data) {
  // Takes the Answer back, so it is freed on the early return too.
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  GErrorPtr error;
  auto file = GObjectPtr<GFile>::adopt(
      gtk_file_dialog_save_finish(GTK_FILE_DIALOG(dialog), result, error.out()));
  auto open = answer->open.lock();
  if (!open) return;  // dismissed: its answer never comes
  auto done = std::move(open->done);
  answer->owner->dismiss();
  // Backed out (or the dialog failed): nothing chosen.
  done(destinationOf(file.get()));
}

}  // namespace

void SystemSaveDialog::present(const std::string& suggestedName,
                               std::function<void(std::optional<std::string>)> done) {
  dismiss();
  std::string language = language_ ? language_() : "";
  auto dialog = GObjectPtr<GtkFileDialog>::adopt(gtk_file_dialog_new());
  gtk_file_dialog_set_title(dialog.get(),
                            std::string(localized("Сохранить файл", language)).c_str());
  gtk_file_dialog_set_accept_label(dialog.get(),
                                   std::string(localized("Сохранить", language)).c_str());
  gtk_file_dialog_set_modal(dialog.get(), TRUE);
  gtk_file_dialog_set_initial_name(dialog.get(), suggestedName.c_str());
  open_ = std::make_shared<Open>(
      Open{GObjectPtr<GCancellable>::adopt(g_cancellable_new()), std::move(done)});
  gtk_file_dialog_save(dialog.get(), window_(), open_->cancel.get(), onChosen,
                       new Answer{this, open_});
}

void SystemSaveDialog::dismiss() {
  // Letting go of the last strong reference makes the lock in onChosen fail when the cancelled
  // call reports back later.
  if (auto open = std::exchange(open_, nullptr)) g_cancellable_cancel(open->cancel.get());
}

#else

struct SystemSaveDialog::Open {
  GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(std::optional<std::string>)> done;
  SystemSaveDialog* owner;
  SignalConnection response;
};

namespace {

void onResponse(GtkNativeDialog* native, int response, SystemSaveDialog::Open* open) {
  std::optional<std::string> destination;
  if (response == GTK_RESPONSE_ACCEPT) {
    destination = destinationOf(
        GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native))).get());
  }
  // Moved out first because dismiss() frees the Open that holds it; `native` and `open` must not
  // be used after that call.
  auto done = std::move(open->done);
  open->owner->dismiss();  // ends this connection and destroys the dialog: `open` is gone
  done(destination);
}

}  // namespace

void SystemSaveDialog::present(const std::string& suggestedName,
                               std::function<void(std::optional<std::string>)> done) {
  dismiss();
  std::string language = language_ ? language_() : "";
  std::string title(localized("Сохранить файл", language));
  std::string save(localized("Сохранить", language));
  std::string cancel(localized("Отмена", language));
  auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title.c_str(), window_(), GTK_FILE_CHOOSER_ACTION_SAVE, save.c_str(), cancel.c_str()));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog.get()), suggestedName.c_str());
  // The connection is filled in afterwards, since the handler needs the address of the Open on the
  // heap.
  open_ = std::make_shared<Open>(Open{dialog, std::move(done), this, {}});
  open_->response = connect(GTK_NATIVE_DIALOG(dialog.get()), "response", onResponse, open_.get());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
}

void SystemSaveDialog::dismiss() {
  auto open = std::exchange(open_, nullptr);
  if (!open) return;
  // Disconnected before the dialog is destroyed, so no response can arrive with a pointer to the
  // Open about to be freed.
  open->response.disconnect();
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(open->dialog.get()));
}

#endif

}  // namespace trevolin
