#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "bridge/view_port.h"
#include "chrome/gtk_chrome_widgets.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"

namespace trevolin::chrome {

// The community search field over the page's search frame: a magnifier, the text and a clear
// button. Every edit goes to the page at once; the text follows the page's query whenever the
// user is not typing.
class CommunitySearch {
 public:
  explicit CommunitySearch(std::weak_ptr<ViewPort> port);
  ~CommunitySearch();
  CommunitySearch(const CommunitySearch&) = delete;
  CommunitySearch& operator=(const CommunitySearch&) = delete;

  GtkWidget* widget() const { return box_.get(); }
  GtkWidget* textField() const { return text_; }
  // `appeared` says the field just came on screen.
  void update(const DrawnState& drawn, bool appeared);
  // Ctrl+F: the keyboard goes into the field.
  void focus();

 private:
  void show();
  void send();
  static void onChanged(GtkEditable*, CommunitySearch* self);
  static void onActivate(GtkText* text, CommunitySearch* self);
  static void onClear(GtkButton*, CommunitySearch* self);
  static gboolean onEscape(GtkWidget* text, GVariant*, gpointer self);
  static void onFocusEnter(GtkEventControllerFocus*, CommunitySearch* self);
  static void onFocusLeave(GtkEventControllerFocus*, CommunitySearch* self);

  std::weak_ptr<ViewPort> port_;
  GObjectPtr<GtkWidget> box_;  // this holds a reference: the frame layer adds and removes it
  GtkWidget* text_ = nullptr;  // in box_, like clear_
  GtkWidget* clear_ = nullptr;
  GtkEventController* escape_ = nullptr;  // the field holds it
  SearchFieldState state_;
  std::string language_;
  std::vector<SignalConnection> connections_;
};

}  // namespace trevolin::chrome
