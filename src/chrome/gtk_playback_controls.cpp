/*
 * Loads the transport bar from its UI file once, ties each button to a named GTK action, and
 * repaints the buttons from the page's state on each update. Presses travel through those actions,
 * so no click handler is connected here.
 */
#include "chrome/gtk_playback_controls.h"

namespace trevolin::chrome {

PlaybackControls::PlaybackControls() {
  UiFile ui("chrome/playback_controls.ui");
  // `ui` is local to the constructor: this reference keeps the row beyond it.
  row_ = GObjectPtr<GtkWidget>::retain(ui.widget("playback-controls"));
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i] = ui.widget(widgetName(kButtons[i]));
    gtk_actionable_set_action_name(GTK_ACTIONABLE(buttons_[i]), actionName(kButtons[i].id).c_str());
  }
}

PlaybackControls::~PlaybackControls() = default;

void PlaybackControls::update(const DrawnState& drawn) {
  PlaybackModel model = playbackModel(drawn.chrome);
  // A face for each row, in the rows' order.
  static_assert(kButtons.size() == 5);
  // Matched to kButtons by index alone: the assert catches a changed count, not a changed order.
  const PlaybackButton* states[] = {&model.expand, &model.toggle, &model.loop, &model.previous,
                                    &model.next};
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const PlaybackButton& state = *states[i];
    GtkWidget* button = buttons_[i];
    setSymbol(button, state.control.symbol);
    setLabel(button, drawn.text(state.control.label));
    // The accent tints the icon; "Enabled" is read as the button's value.
    setCssClass(button, "accent", state.accent);
    setDescription(button, state.value.empty() ? "" : drawn.text(state.value));
    // Expand (0) and loop (2) also report a pressed state: an empty value means not pressed.
    if (i == 0 || i == 2) setPressed(button, !state.value.empty());
  }
}

}  // namespace trevolin::chrome
