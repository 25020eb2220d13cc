#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "media/files.h"

namespace trevolin {

// The desktop's save dialog (GtkFileChooserNative, save action), transient for the app's
// window. Tests may answer in place of the user through `answer`.
class GtkSaveDialog final : public media::SaveDialog {
 public:
  // `window` gives the window to present from (none when it is gone).
  // `language` gives the interface language, which the dialog's title and buttons speak.
  GtkSaveDialog(std::function<GtkWindow*()> window, std::function<std::string()> language)
      : window_(std::move(window)), language_(std::move(language)) {}

  bool hasWindow() const override { return window_() != nullptr; }
  void present(const std::string& suggestedName,
               std::function<void(std::optional<std::string>)> done) override;
  void dismiss() override;

  // The dialog on screen, if any (tests drive it).
  GtkFileChooserNative* current() const { return current_; }

 private:
  std::function<GtkWindow*()> window_;
  std::function<std::string()> language_;
  GtkFileChooserNative* current_ = nullptr;
};

}  // namespace trevolin
