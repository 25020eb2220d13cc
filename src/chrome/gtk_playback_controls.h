#pragma once

#include <gtk/gtk.h>

#include <array>

#include "chrome/gtk_chrome_widgets.h"
#include "common/gobject_ptr.h"

namespace trevolin::chrome {

// The editor's transport bar over the page's playback frame: expand | play, loop | undo, redo,
// three capsules of square icon buttons that follow the page's flags.
class PlaybackControls {
 public:
  PlaybackControls();
  ~PlaybackControls();
  PlaybackControls(const PlaybackControls&) = delete;
  PlaybackControls& operator=(const PlaybackControls&) = delete;

  GtkWidget* widget() const { return row_.get(); }
  void update(const DrawnState& drawn);

 private:
  GObjectPtr<GtkWidget> row_;  // this holds a reference: the frame layer adds and removes it
  // The rows shown here, in the table's order: expand, toggle, loop, previous, next.
  static constexpr auto kButtons = actionsIn<Placement::playback>();
  std::array<GtkWidget*, kButtons.size()> buttons_{};
};

}  // namespace trevolin::chrome
