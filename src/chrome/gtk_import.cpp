/*
 * Asks the user for a file to import and tells them when the import failed. Both functions return
 * at once and answer later through a callback, so what the callback needs is kept on the heap
 * until the dialog responds. The picker is built on GtkFileDialog from GTK 4.10 on and on
 * GtkFileChooserNative before that; both report through a PickedFile made by pickedOf().
 */
#include "chrome/gtk_import.h"

#include <memory>
#include <utility>

#include "chrome/gtk_chrome_widgets.h"
#include "common/signal.h"
#include "state/localized.h"
#include "ui/gtk_alert.h"

namespace trevolin::chrome {
namespace {

// The three kinds of file the import takes, by type and by suffix (an .aep has no type).
GObjectPtr<GtkFileFilter> importFilter() {
  auto filter = GObjectPtr<GtkFileFilter>::adopt(gtk_file_filter_new());
  gtk_file_filter_set_name(filter.get(), "SVG, JSON, AEP");
  gtk_file_filter_add_mime_type(filter.get(), "image/svg+xml");
  gtk_file_filter_add_mime_type(filter.get(), "application/json");
  // A file passes when any one rule fits, so a .json reported under another type is still offered.
  // Suffixes match in either case: "LOGO.SVG" passes too.
  gtk_file_filter_add_suffix(filter.get(), "svg");
  gtk_file_filter_add_suffix(filter.get(), "json");
  gtk_file_filter_add_suffix(filter.get(), "aep");
  return filter;
}

// What the user chose: a file with a local path, or one that cannot be read (a remote place).
PickedFile pickedOf(GFile* file) {
  // g_file_get_path gives null for a file without a local path; that and a null `file` both end as
  // failed, which is kept apart from backing out.
  if (GCharPtr path{file ? g_file_get_path(file) : nullptr}) {
    return {PickedFile::Outcome::picked, path.get()};
  }
  return {PickedFile::Outcome::failed, ""};
}

#if GTK_CHECK_VERSION(4, 10, 0)

void onPicked(GObject* dialog, GAsyncResult* result, gpointer data) {
  // Takes back the function open() allocated. The callback runs once for each open, and the
  // function is freed on return.
  std::unique_ptr<std::function<void(PickedFile)>> done(
      static_cast<std::function<void(PickedFile)>*>(data));
  GErrorPtr error;
  auto file = GObjectPtr<GFile>::adopt(
      gtk_file_dialog_open_finish(GTK_FILE_DIALOG(dialog), result, error.out()));
  // Backed out (or the dialog could not be shown): nothing picked.
  (*done)(file ? pickedOf(file.get()) : PickedFile{});
}

#else

// One open picker: it owns itself until the user answers.
struct Pending {
  // Closes a circle on purpose: the dialog's connection owns this record and the record holds the
  // dialog, which keeps both alive after open() drops its own reference.
  GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(PickedFile)> done;
};

void onPicked(GtkNativeDialog* native, int response, Pending* pending) {
  // Moved out first, because `pending` is gone after endOwning.
  auto done = std::move(pending->done);
  // Any response but accept leaves this default, the same answer the newer dialog gives for
  // backing out.
  PickedFile picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    picked = pickedOf(
        GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native))).get());
  }
  // Ending the connection deletes `pending` and its reference on the dialog.
  auto keep = GObjectPtr<GtkNativeDialog>::retain(native);
  endOwning(native, pending);
  gtk_native_dialog_destroy(native);
  // Called last, with the picker already destroyed, so the callback can put up a window of its
  // own.
  done(std::move(picked));
}

#endif

struct Dismissal {
  std::function<void()> dismissed;
};

void onAlertResponse(ui::Alert*, const char*, Dismissal* dismissal) {
  // The function is taken out before it is called, so a second response finds it empty and does
  // nothing. A caller may also pass no function at all.
  if (dismissal->dismissed) std::exchange(dismissal->dismissed, nullptr)();
}

}  // namespace

void SystemImportPicker::open(GtkWindow* parent, std::string_view language,
                              std::function<void(PickedFile)> done) {
  std::string title(localized("Импортировать", language));
  auto filter = importFilter();
#if GTK_CHECK_VERSION(4, 10, 0)
  // This reference ends with open(); the running operation holds the dialog until it has answered.
  auto dialog = GObjectPtr<GtkFileDialog>::adopt(gtk_file_dialog_new());
  gtk_file_dialog_set_title(dialog.get(), title.c_str());
  gtk_file_dialog_set_accept_label(dialog.get(), title.c_str());
  gtk_file_dialog_set_modal(dialog.get(), TRUE);
  auto filters = GObjectPtr<GListStore>::adopt(g_list_store_new(GTK_TYPE_FILE_FILTER));
  g_list_store_append(filters.get(), filter.get());
  gtk_file_dialog_set_filters(dialog.get(), G_LIST_MODEL(filters.get()));
  gtk_file_dialog_set_default_filter(dialog.get(), filter.get());
  // A C callback can only carry a pointer, so the function moves to the heap here and onPicked
  // frees it.
  gtk_file_dialog_open(dialog.get(), parent, nullptr, onPicked,
                       new std::function<void(PickedFile)>(std::move(done)));
#else
  std::string cancel(localized("Отмена", language));
  // The caller has to keep a native chooser alive, as GTK holds no reference for it; the record
  // connected below does that.
  auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, title.c_str(), cancel.c_str()));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog.get()), filter.get());
  // The dialog holds itself (through its record) until it answers.
  connectOwning(GTK_NATIVE_DIALOG(dialog.get()), "response", onPicked,
                std::make_unique<Pending>(Pending{dialog, std::move(done)}));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
#endif
}

ui::Alert* showImportFailed(GtkWindow* parent, std::string_view language,
                            std::function<void()> dismissed) {
  ui::Alert* alert = ui::newAlert("import-failed");
  ui::setAlertTexts(alert, localized("Не удалось открыть файл", language),
                    localized("Попробуйте выбрать SVG, JSON или AEP ещё раз.", language));
  ui::addAlertResponse(alert, "ok");
  ui::setAlertResponseLabel(alert, "ok", localized("ОК", language));
  // Closing the alert without the button, as with Escape, also answers "ok", so `dismissed` runs
  // either way.
  ui::setAlertCloseResponse(alert, "ok");
  connectOwning(alert, "response", onAlertResponse,
                std::make_unique<Dismissal>(Dismissal{std::move(dismissed)}));
  ui::presentAlert(alert, parent);
  // A bare pointer with no reference: the alert may go once it is answered, so a caller that keeps
  // it has to watch for its end.
  return alert;
}

}  // namespace trevolin::chrome
