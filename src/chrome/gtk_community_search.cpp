/*
 * Keeps a search field and the page's query in step, with state_ between them. Edits run from the
 * field through onChanged into state_ and out through send(); the page's state comes back through
 * update(), which lets state_ take it in and then has show() draw the result. The focus handlers
 * tell state_ whether the user is in the field. The port is held weakly: once it is gone, nothing
 * is sent.
 */
#include "chrome/gtk_community_search.h"

#include <algorithm>

#include "chrome/chrome_constants.h"

namespace trevolin::chrome {

CommunitySearch::CommunitySearch(std::weak_ptr<ViewPort> port) : port_(std::move(port)) {
  UiFile ui("chrome/community_search.ui");
  box_ = GObjectPtr<GtkWidget>::retain(ui.widget("community-search"));
  text_ = ui.widget("community-search-text");
  clear_ = ui.widget("community-search-clear");
  setSymbol(ui.widget("community-search-icon"), "magnifyingglass");
  setSymbol(clear_, "xmark.circle.fill");
  ui.close();

  // Escape empties the field, and a second one leaves it, as in GNOME's search entries.
  escape_ = gtk_shortcut_controller_new();
  gtk_event_controller_set_name(escape_, "community-search-escape");
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(escape_),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                       gtk_callback_action_new(onEscape, this, nullptr)));
  gtk_widget_add_controller(text_, escape_);

  GtkEventController* focus = gtk_event_controller_focus_new();
  gtk_widget_add_controller(text_, focus);
  connections_.push_back(ui::capWhileTyping(GTK_EDITABLE(text_), &kSearchMaxUnits));
  connections_.push_back(connect(GTK_EDITABLE(text_), "changed", onChanged, this));
  connections_.push_back(connect(GTK_TEXT(text_), "activate", onActivate, this));
  connections_.push_back(connect(GTK_BUTTON(clear_), "clicked", onClear, this));
  connections_.push_back(connect(GTK_EVENT_CONTROLLER_FOCUS(focus), "enter", onFocusEnter, this));
  connections_.push_back(connect(GTK_EVENT_CONTROLLER_FOCUS(focus), "leave", onFocusLeave, this));
}

CommunitySearch::~CommunitySearch() {
  // The handlers carry a bare pointer to this, so they are cut first; the field may still change
  // or lose the keyboard later.
  connections_.clear();
  // The field may outlive this in its window's teardown: the key goes with this.
  gtk_widget_remove_controller(text_, escape_);
}

void CommunitySearch::show() {
  const std::string& query = state_.query();
  if (query != gtk_editable_get_text(GTK_EDITABLE(text_))) {
    // Written with this object's handlers held off: otherwise "changed" would run onChanged and
    // send the page its own query as if it had been typed. An equal text is not written at all,
    // which leaves the cursor where it is.
    withoutHandlers(text_, this,
                    [&] { gtk_editable_set_text(GTK_EDITABLE(text_), query.c_str()); });
  }
  setShown(clear_, state_.showsClear());
}

void CommunitySearch::send() {
  if (auto port = port_.lock()) {
    // The scope is the port's at the moment of sending, not the one last drawn.
    port->sendCommunitySearch(state_.query(), port->viewState().chrome.scopeID);
  }
}

void CommunitySearch::update(const DrawnState& drawn, bool appeared) {
  if (language_ != drawn.language()) {
    language_ = drawn.language();
    std::string placeholder = drawn.text(kSearchPlaceholder);
    gtk_text_set_placeholder_text(GTK_TEXT(text_), placeholder.c_str());
    setAccessibleLabel(box_.get(), placeholder);
    setAccessibleLabel(text_, placeholder);
    setLabel(clear_, drawn.text(kClearSearch));
  }
  if (appeared) {
    state_.appear(drawn.chrome);
  } else {
    state_.follow(drawn.chrome);
  }
  // Comes after state_ has taken the new chrome, which may end the typing, and before show():
  // letting the keyboard go can run onFocusLeave, which changes the same state.
  if (!state_.focused()) releaseFocus(box_.get());
  show();
  gtk_widget_set_sensitive(box_.get(), drawn.chrome.allowsCommunitySearch());
}

void CommunitySearch::focus() {
  gtk_widget_grab_focus(text_);
}

void CommunitySearch::onChanged(GtkEditable* editable, CommunitySearch* self) {
  // What is typed past the limit never gets in (capped as it is inserted).
  self->state_.edit(gtk_editable_get_text(editable));
  // Only the clear button needs drawing, since the text came from the field itself.
  setShown(self->clear_, self->state_.showsClear());
  self->send();
}

void CommunitySearch::onActivate(GtkText* text, CommunitySearch*) {
  // Enter ends the search (the page already has every edit).
  releaseFocus(GTK_WIDGET(text));
}

gboolean CommunitySearch::onEscape(GtkWidget* text, GVariant*, gpointer data) {
  auto* self = static_cast<CommunitySearch*>(data);
  if (self->state_.query().empty()) {
    releaseFocus(text);
  } else {
    onClear(nullptr, self);
  }
  // The key counts as handled in both cases, so Escape does not go on to act on something else in
  // the window.
  return TRUE;
}

void CommunitySearch::onClear(GtkButton*, CommunitySearch* self) {
  self->state_.clear();
  // show() empties the field without running onChanged, so the send() after it is what tells the
  // page, and it does so once.
  self->show();
  self->send();
}

void CommunitySearch::onFocusEnter(GtkEventControllerFocus*, CommunitySearch* self) {
  if (auto port = self->port_.lock()) {
    self->state_.setFocused(true, port->viewState().chrome);
  }
}

void CommunitySearch::onFocusLeave(GtkEventControllerFocus*, CommunitySearch* self) {
  if (auto port = self->port_.lock()) {
    self->state_.setFocused(false, port->viewState().chrome);
    // state_ has just been given the page's present chrome, so the query to show may no longer be
    // the text that was typed.
    self->show();
  }
}

}  // namespace trevolin::chrome
