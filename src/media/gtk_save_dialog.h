#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "media/files.h"

namespace trevolin {

// The desktop's save dialog, transient for the app's window: GtkFileDialog from GTK 4.10,
// GtkFileChooserNative (deprecated there) before. Either is the desktop portal's dialog where
// the app runs under one, GTK's own file chooser elsewhere.
class SystemSaveDialog final : public media::SaveDialog {
 public:
  // `window` gives the window to present from (none when it is gone).
  // `language` gives the interface language, which the dialog's title and buttons speak.
  SystemSaveDialog(std::function<GtkWindow*()> window, std::function<std::string()> language)
      : window_(std::move(window)), language_(std::move(language)) {}
  ~SystemSaveDialog() override { dismiss(); }
  SystemSaveDialog(const SystemSaveDialog&) = delete;
  SystemSaveDialog& operator=(const SystemSaveDialog&) = delete;

  bool hasWindow() const override { return window_() != nullptr; }
  void present(const std::string& suggestedName,
               std::function<void(std::optional<std::string>)> done) override;
  void dismiss() override;

  // Whether a dialog is waiting for the user.
  bool isOpen() const { return open_ != nullptr; }

  struct Open;  // the dialog on screen and who waits for its answer

 private:
  std::function<GtkWindow*()> window_;
  std::function<std::string()> language_;
  std::shared_ptr<Open> open_;
};

}  // namespace trevolin
