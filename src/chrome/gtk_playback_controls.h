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
  void update(const ChromeSnapshot& snapshot);

 private:
  GObjectPtr<GtkWidget> row_;  // this holds a reference: the frame layer adds and removes it
  // The buttons' names in chrome/playback_controls.ui, in the order of buttons_.
  static constexpr const char* kButtons[] = {"playback-expand", "playback-toggle", "playback-loop",
                                             "playback-previous", "playback-next"};
  std::array<GtkWidget*, 5> buttons_{};
};

}  // namespace trevolin::chrome
