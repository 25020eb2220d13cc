#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/view_port.h"
#include "chrome/gtk_chrome_widgets.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"

namespace trevolin::chrome {

// The community's segmented control over the page's community frame: sections when the page
// names one, the three tabs otherwise. The segments never keep a selection: after a click
// they show the chrome state's again, until the page publishes the new one.
class SectionPicker {
 public:
  explicit SectionPicker(std::weak_ptr<ViewPort> port);
  ~SectionPicker();
  SectionPicker(const SectionPicker&) = delete;
  SectionPicker& operator=(const SectionPicker&) = delete;

  GtkWidget* widget() const { return box_.get(); }
  void update(const DrawnState& drawn);

 private:
  struct Segment {
    GtkWidget* button = nullptr;
    std::string tag;
    SectionPicker* owner = nullptr;
    SignalConnection clicked;
  };
  void rebuild(const PickerModel& model, const DrawnState& drawn);
  void restore(const PickerModel& model);
  static void onClicked(GtkButton*, Segment* segment);

  std::weak_ptr<ViewPort> port_;
  GObjectPtr<GtkWidget> box_;  // this holds a reference: the frame layer adds and removes it
  std::vector<std::unique_ptr<Segment>> segments_;
  bool sectionMode_ = false;
  std::string language_;
};

}  // namespace trevolin::chrome
