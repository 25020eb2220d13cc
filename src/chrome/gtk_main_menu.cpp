#include "chrome/gtk_main_menu.h"

#include <iterator>

#include "chrome/gtk_chrome_widgets.h"
#include "state/localized.h"
#include "ui/gtk_ui_file.h"

namespace trevolin::chrome {
namespace {

constexpr const char* kCancel = "cancel";

// The actions in menu order, with their texts.
struct Entry {
  std::string_view action;
  std::string_view label;
};
constexpr Entry kEntries[] = {{"create", N_("Новый проект")},
                              {"import", N_("Импорт SVG или проекта")},
                              {"templates", N_("Шаблоны")},
                              {"plugin", N_("Импортировать плагин")}};

}  // namespace

MainMenuDialog::MainMenuDialog(std::weak_ptr<ViewPort> port) : port_(std::move(port)) {}

MainMenuDialog::~MainMenuDialog() {
  response_.disconnect();
  if (dialog_) gtk_window_destroy(GTK_WINDOW(dialog_.get()));
}

void MainMenuDialog::update(const std::optional<NativeSheetRequest>& sheet,
                            std::string_view language, GtkWindow* parent) {
  bool wanted = sheet && sheet->kind == NativeSheetRequest::Kind::mainMenu;
  if (dialog_ && (!wanted || sheet->id != requestID_)) {
    // Ended by the page or the port: it goes without an answer, never inside the handler that
    // ended it (a window is not destroyed under its own signal). Its window may go first and
    // take it along: it is only watched meanwhile, never held.
    response_.disconnect();
    auto gone = std::make_shared<GObjectWatch<AdwMessageDialog>>(dialog_.get());
    dialog_.reset();
    gtk_widget_set_visible(GTK_WIDGET(gone->get()), FALSE);
    if (auto port = port_.lock()) {
      port->mainQueue().post([gone] {
        if (gone->get()) gtk_window_destroy(GTK_WINDOW(gone->get()));
      });
    }
  }
  // The page switched the interface language: the open menu speaks it at once.
  if (dialog_ && language != language_) {
    language_ = language;
    label();
  }
  if (!wanted || dialog_ || !parent) return;
  requestID_ = sheet->id;
  language_ = language;
  auto file = std::make_unique<ui::UiFile>("chrome/main_menu.ui");
  auto* dialog = ADW_MESSAGE_DIALOG(file->object("main-menu"));
  file->close();  // GTK keeps the dialog until it is destroyed; the file keeps its texts
  texts_ = std::move(file);
  dialog_.reset(dialog);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  // Stacked (as on a phone) the dialog lists its responses last first: added from Cancel
  // back, they read top to bottom in menu order with Cancel last, as in an action sheet.
  adw_message_dialog_add_response(dialog, kCancel, "");
  for (auto entry = std::rbegin(kEntries); entry != std::rend(kEntries); ++entry) {
    adw_message_dialog_add_response(dialog, std::string(entry->action).c_str(), "");
  }
  label();
  adw_message_dialog_set_close_response(dialog, kCancel);
  response_ = connect(dialog, "response", onResponse, this);
  gtk_window_present(GTK_WINDOW(dialog));
}

void MainMenuDialog::label() {
  AdwMessageDialog* dialog = dialog_.get();
  texts_->translate(language_);
  adw_message_dialog_set_response_label(dialog, kCancel,
                                        std::string(localized("Отмена", language_)).c_str());
  for (const auto& entry : kEntries) {
    adw_message_dialog_set_response_label(dialog, std::string(entry.action).c_str(),
                                          std::string(localized(entry.label, language_)).c_str());
  }
  nameResponses(dialog);
}

void MainMenuDialog::onResponse(AdwMessageDialog*, const char* response, MainMenuDialog* self) {
  // The dialog has closed itself already.
  self->response_.disconnect();
  self->dialog_.reset();
  auto port = self->port_.lock();
  if (!port) return;
  std::string id = self->requestID_;
  std::string action = response ? response : kCancel;
  if (action == kCancel) {
    port->cancelSheet(id);
    return;
  }
  port->finishMainMenu(action, id);
  // If the page's state refused the action, the request is still open: it is answered as
  // cancelled a turn later (after a success this finds nothing to cancel).
  port->later([id](ViewPort& later) { later.cancelSheet(id); });
}

}  // namespace trevolin::chrome
