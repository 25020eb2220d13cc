#include "chrome/gtk_main_menu.h"

#include <iterator>

#include "chrome/gtk_chrome_widgets.h"
#include "state/localized.h"
#include "ui/gtk_alert.h"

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
  if (dialog_) ui::closeAlert(dialog_.get());
}

void MainMenuDialog::update(const std::optional<NativeSheetRequest>& sheet,
                            std::string_view language, GtkWindow* parent) {
  bool wanted = sheet && sheet->kind == NativeSheetRequest::Kind::mainMenu;
  if (dialog_ && (!wanted || sheet->id != requestID_)) {
    // Ended by the page or the port: it goes without an answer, never inside the handler that
    // ended it (a window is not destroyed under its own signal). Its window may go first and
    // take it along: it is only watched meanwhile, never held.
    response_.disconnect();
    auto gone = std::make_shared<GObjectWatch<ui::Alert>>(dialog_.get());
    dialog_.reset();
    if (auto port = port_.lock()) {
      port->mainQueue().post([gone] {
        if (gone->get()) ui::closeAlert(gone->get());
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
  ui::Alert* dialog = ui::newAlert("main-menu");
  dialog_.reset(dialog);
  // Stacked (as on a phone) the dialog lists its responses last first: added from Cancel
  // back, they read top to bottom in menu order with Cancel last, as in an action sheet.
  ui::addAlertResponse(dialog, kCancel);
  for (auto entry = std::rbegin(kEntries); entry != std::rend(kEntries); ++entry) {
    ui::addAlertResponse(dialog, std::string(entry->action).c_str());
  }
  label();
  ui::setAlertCloseResponse(dialog, kCancel);
  response_ = connect(dialog, "response", onResponse, this);
  ui::presentAlert(dialog, parent);
}

void MainMenuDialog::label() {
  ui::Alert* dialog = dialog_.get();
  ui::setAlertTexts(dialog, localized("Меню", language_), "");
  ui::setAlertResponseLabel(dialog, kCancel, localized("Отмена", language_));
  for (const auto& entry : kEntries) {
    ui::setAlertResponseLabel(dialog, std::string(entry.action).c_str(),
                              localized(entry.label, language_));
  }
}

void MainMenuDialog::onResponse(ui::Alert*, const char* response, MainMenuDialog* self) {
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
