#pragma once

#include <gtk/gtk.h>

#include "chrome/gtk_chrome_widgets.h"
#include "common/gobject_ptr.h"

namespace trevolin::chrome {

// The sign-in button the page places on its home pages; a tap tells the page, which decides
// how to sign in.
class AccountButton {
 public:
  AccountButton();
  ~AccountButton();
  AccountButton(const AccountButton&) = delete;
  AccountButton& operator=(const AccountButton&) = delete;

  GtkWidget* widget() const { return button_.get(); }
  void update(const DrawnState& drawn);

 private:
  GObjectPtr<GtkWidget> button_;  // this holds a reference: the frame layer adds and removes it
  GtkWidget* label_ = nullptr;    // beside the icon, inside the button
};

}  // namespace trevolin::chrome
