/*
 * Runs two one-off dialogs, the import file picker and the import-failure alert, and reports each
 * answer through a callback. No object here keeps track of an open dialog: a small heap record
 * travels with the "response" connection and holds what the answer needs. The picker's record also
 * holds the dialog itself and goes when onPicked ends the connection.
 */
#include "chrome/gtk_import.h"

#include <memory>
#include <utility>

#include "chrome/gtk_chrome_widgets.h"
#include "common/signal.h"
#include "state/localized.h"
#include "ui/gtk_ui_file.h"

namespace trevolin::chrome {
namespace {

// One open picker: it owns itself until the user answers.
struct Pending {
  // GTK does not keep a native chooser alive by itself, so without this reference it would go as
  // soon as open returns.
  GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(PickedFile)> done;
};

void onPicked(GtkNativeDialog* native, int response, Pending* pending) {
  // The callback is moved out first because `pending` is gone by the time it is called.
  auto done = std::move(pending->done);
  PickedFile picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    // An accepted answer counts as failed until a local path is found; g_file_get_path gives null
    // for a file without one. Any other response leaves the default, cancelled.
    picked.outcome = PickedFile::Outcome::failed;
    auto file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native)));
    if (file) {
      if (GCharPtr path{g_file_get_path(file.get())}) {
        picked = {PickedFile::Outcome::picked, path.get()};
      }
    }
  }
  // Ending the connection deletes `pending` and its reference on the dialog.
  auto keep = GObjectPtr<GtkNativeDialog>::retain(native);
  endOwning(native, pending);
  gtk_native_dialog_destroy(native);
  // The callback comes last, when the record and the dialog are finished with, so it may open
  // another picker.
  done(std::move(picked));
}

struct Dismissal {
  std::function<void()> dismissed;
};

void onAlertResponse(AdwMessageDialog*, const char*, Dismissal* dismissal) {
  // The callback is emptied before it runs, so a second response, even one arriving during the
  // call, does nothing.
  if (dismissal->dismissed) std::exchange(dismissal->dismissed, nullptr)();
}

}  // namespace

void GtkImportPicker::open(GtkWindow* parent, std::string_view language,
                           std::function<void(PickedFile)> done) {
  // The same text serves as the title and as the accept button's label.
  std::string title(localized("Импортировать", language));
  std::string cancel(localized("Отмена", language));
  auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, title.c_str(), cancel.c_str()));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  auto filter = GObjectPtr<GtkFileFilter>::adopt(gtk_file_filter_new());
  gtk_file_filter_set_name(filter.get(), "SVG, JSON, AEP");
  gtk_file_filter_add_mime_type(filter.get(), "image/svg+xml");
  gtk_file_filter_add_mime_type(filter.get(), "application/json");
  // A file that matches any one rule is listed. AEP has just its suffix; SVG and JSON are also
  // found by suffix where their MIME type is not recognised.
  gtk_file_filter_add_suffix(filter.get(), "svg");
  gtk_file_filter_add_suffix(filter.get(), "json");
  gtk_file_filter_add_suffix(filter.get(), "aep");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog.get()), filter.get());
  // The dialog holds itself (through its record) until it answers.
  connectOwning(GTK_NATIVE_DIALOG(dialog.get()), "response", onPicked,
                std::make_unique<Pending>(Pending{dialog, std::move(done)}));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
}

AdwMessageDialog* showImportFailed(GtkWindow* parent, std::string_view language,
                                   std::function<void()> dismissed) {
  ui::UiFile ui("chrome/import_failed.ui");
  ui.translate(language);
  auto* alert = ADW_MESSAGE_DIALOG(ui.object("import-failed"));
  ui.close();  // GTK keeps the dialog until it is destroyed
  gtk_window_set_transient_for(GTK_WINDOW(alert), parent);
  adw_message_dialog_add_response(alert, "ok", std::string(localized("ОК", language)).c_str());
  // Closing the alert without the button also answers "ok", so `dismissed` runs either way.
  adw_message_dialog_set_close_response(alert, "ok");
  nameResponses(alert);
  connectOwning(alert, "response", onAlertResponse,
                std::make_unique<Dismissal>(Dismissal{std::move(dismissed)}));
  gtk_window_present(GTK_WINDOW(alert));
  // The caller gets a plain pointer without a reference, valid until GTK destroys the dialog.
  return alert;
}

}  // namespace trevolin::chrome
