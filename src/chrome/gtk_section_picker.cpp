/*
 * Shows the page's sections as a row of toggle buttons that mirror the page's state. An update
 * rebuilds the buttons only when there are none yet or the mode or language changed, then sets
 * which one is on. A click goes the other way: the buttons return to the page's selection and the
 * tapped tag is turned into an action for the port, so the highlight moves only with a later
 * update.
 */
#include "chrome/gtk_section_picker.h"

namespace trevolin::chrome {

SectionPicker::SectionPicker(std::weak_ptr<ViewPort> port) : port_(std::move(port)) {
  UiFile ui("chrome/section_picker.ui");
  box_ = GObjectPtr<GtkWidget>::retain(ui.widget("section-picker"));
}

SectionPicker::~SectionPicker() {
  segments_.clear();
}

void SectionPicker::rebuild(const PickerModel& model, const DrawnState& drawn) {
  // Buttons leave the box first, while the segments still hold the pointers to them.
  for (auto& segment : segments_) gtk_box_remove(GTK_BOX(box_.get()), segment->button);
  segments_.clear();
  for (const auto& entry : model.segments) {
    auto segment = std::make_unique<Segment>();
    segment->tag = entry.tag;
    segment->owner = this;
    std::string label = entry.localize ? drawn.text(entry.label) : std::string(entry.label);
    segment->button = gtk_toggle_button_new_with_label(label.c_str());
    // Named as every control is (GTK 4.8 sets a labelled button's name, 4.18 only points to its
    // label).
    setAccessibleLabel(segment->button, label);
    std::string name = "section-" + segment->tag;
    gtk_widget_set_name(segment->button, name.c_str());
    gtk_widget_set_hexpand(segment->button, TRUE);
    // A narrow frame cuts the labels short rather than outgrowing the frame.
    gtk_label_set_ellipsize(GTK_LABEL(gtk_button_get_child(GTK_BUTTON(segment->button))),
                            PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(box_.get()), segment->button);
    // The handler keeps this raw pointer: each segment has its own heap allocation, so its address
    // survives the move into the vector and the vector's growth.
    segment->clicked = connect(GTK_BUTTON(segment->button), "clicked", onClicked, segment.get());
    segments_.push_back(std::move(segment));
  }
  sectionMode_ = model.sectionMode;
  language_ = drawn.language();
}

void SectionPicker::restore(const PickerModel& model) {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    GtkToggleButton* button = GTK_TOGGLE_BUTTON(segments_[i]->button);
    bool on = model.selected == i;
    // Buttons already in the right state are left alone, so repeated updates change nothing.
    if (static_cast<bool>(gtk_toggle_button_get_active(button)) == on) continue;
    // Set without a "clicked": only a user's click sends.
    withoutHandlers(button, segments_[i].get(), [&] { gtk_toggle_button_set_active(button, on); });
  }
}

void SectionPicker::update(const DrawnState& drawn) {
  PickerModel model = pickerModel(drawn.chrome);
  if (segments_.empty() || model.sectionMode != sectionMode_ || language_ != drawn.language()) {
    rebuild(model, drawn);
  }
  setAccessibleLabel(box_.get(), drawn.text(kPickerTitle));
  setCssClass(box_.get(), "compact", drawn.sizeClass == SizeClass::compact);
  restore(model);
  gtk_widget_set_sensitive(box_.get(), model.enabled);
}

void SectionPicker::onClicked(GtkButton*, Segment* segment) {
  SectionPicker* self = segment->owner;
  auto port = self->port_.lock();
  if (!port) return;
  // Copy the tag: the page's answer may rebuild the segments.
  std::string tag = segment->tag;
  const NativeChromeState& chrome = port->viewState().chrome;
  // GTK has flipped the button by now: with segment 0 selected, a click on 1 leaves both on, and
  // this turns 1 off again.
  self->restore(pickerModel(chrome));
  // A tap that yields no action sends nothing.
  if (auto action = pickerTap(chrome, tag)) port->sendChromeAction(*action);
}

}  // namespace trevolin::chrome
