#include "chrome/gtk_playback_controls.h"

#include "chrome/chrome_constants.h"

namespace trevolin::chrome {
namespace {

constexpr const char* kNames[] = {"playback-expand", "playback-toggle", "playback-loop",
                                  "playback-previous", "playback-next"};
// Buttons per capsule: canvas, transport, history.
constexpr int kGroups[] = {1, 2, 2};

}  // namespace

PlaybackControls::PlaybackControls()
    : row_(GObjectPtr<GtkWidget>::retain(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0))) {
  gtk_widget_set_name(row_.get(), "playback-controls");
  // The row takes the whole frame; its groups sit in the middle of it.
  GtkWidget* groups = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kPlaybackGroupSpacing);
  gtk_widget_set_halign(groups, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(groups, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(groups, TRUE);
  gtk_box_append(GTK_BOX(row_.get()), groups);
  PlaybackModel model = playbackModel(NativeChromeState{});
  const PlaybackButton* initial[] = {&model.expand, &model.toggle, &model.loop, &model.previous,
                                     &model.next};
  std::size_t next = 0;
  for (int count : kGroups) {
    GtkWidget* group = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(group, "chrome-capsule");
    for (int i = 0; i < count; ++i, ++next) {
      GtkWidget* button = iconButton(kNames[next], initial[next]->control, "ru");
      gtk_widget_add_css_class(button, "flat");
      gtk_widget_set_size_request(button, kPlaybackButtonSize, kPlaybackButtonSize);
      gtk_box_append(GTK_BOX(group), button);
      buttons_[next] = button;
    }
    gtk_box_append(GTK_BOX(groups), group);
  }
}

PlaybackControls::~PlaybackControls() = default;

void PlaybackControls::update(const ChromeSnapshot& snapshot) {
  PlaybackModel model = playbackModel(snapshot.chrome);
  const PlaybackButton* states[] = {&model.expand, &model.toggle, &model.loop, &model.previous,
                                    &model.next};
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const PlaybackButton& state = *states[i];
    GtkWidget* button = buttons_[i];
    setSymbol(button, state.control.symbol);
    setLabel(button, snapshot.text(state.control.label));
    // The accent tints the icon; "Enabled" is read as the button's value.
    setCssClass(button, "accent", state.accent);
    setDescription(button, state.value.empty() ? "" : snapshot.text(state.value));
    if (i == 0 || i == 2) setPressed(button, !state.value.empty());
  }
}

}  // namespace trevolin::chrome
