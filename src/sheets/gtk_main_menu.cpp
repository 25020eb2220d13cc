#include "sheets/gtk_main_menu.h"

#include <iterator>

#include "state/localized.h"

namespace trevolin::sheets {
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

MainMenu::MainMenu(std::weak_ptr<ViewPort> port, const NativeSheetRequest& request,
                   std::string_view language, GtkWindow* parent)
    : port_(std::move(port)), requestID_(request.id), language_(language) {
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

MainMenu::~MainMenu() {
  response_.disconnect();
  if (dialog_) ui::closeAlert(dialog_.get());
}

void MainMenu::translate(std::string_view language) {
  // The page switched the interface language: the open menu speaks it at once.
  if (!dialog_ || language == language_) return;
  language_ = language;
  label();
}

void MainMenu::label() {
  ui::Alert* dialog = dialog_.get();
  ui::setAlertTexts(dialog, localized("Меню", language_), "");
  ui::setAlertResponseLabel(dialog, kCancel, localized("Отмена", language_));
  for (const auto& entry : kEntries) {
    ui::setAlertResponseLabel(dialog, std::string(entry.action).c_str(),
                              localized(entry.label, language_));
  }
}

void MainMenu::onResponse(ui::Alert*, const char* response, MainMenu* self) {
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
  port->finishSheet(NativeMainMenuChoice{action}, id);
  // If the page's state refused the action, the request is still open: it is answered as
  // cancelled a turn later (after a success this finds nothing to cancel).
  port->later([id](ViewPort& later) { later.cancelSheet(id); });
}

}  // namespace trevolin::sheets
