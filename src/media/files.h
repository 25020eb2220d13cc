#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/native_controller.h"
#include "media/video_encoder.h"

// Export, save and import: the worker operations "startVideo", "addVideoFrame",
// "addVideoPixels", "finishVideo", "cancelVideo" and "saveFile", the save dialog that stands for
// the share sheet, and the import of a chosen file.
namespace trevolin::media {

// The save dialog (the desktop's stand-in for a share sheet).
class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Whether there is a window to present from.
  virtual bool hasWindow() const = 0;
  // Asks where to save a file named `suggestedName`; `done` runs once on the main thread with
  // the chosen destination (a path, or the URI of a place that has none), or nothing when the
  // user backs out.
  virtual void present(const std::string& suggestedName,
                       std::function<void(std::optional<std::string> destination)> done) = 0;
  // Takes the dialog off the screen; its `done` is not called.
  virtual void dismiss() = 0;
};

// Copies a file to a place given by URI (one with no local path, such as a remote folder).
using CopyToURI = std::function<Result<>(const std::string& file, const std::string& uri)>;

struct Services {
  VideoEncoderFactory startEncoder;
  SaveDialog* saveDialog = nullptr;
  CopyToURI copyToURI = {};
  // Ends a copy through copyToURI in flight and refuses later ones (the app quits). Any thread.
  std::function<void()> endCopies = {};
  std::string temporaryDirectory;  // where payloads and share folders live
  // How long a save dialog may stay unanswered before the share ends as cancelled, so that a
  // dialog that never answers does not refuse every later save.
  std::chrono::milliseconds dialogLimit = std::chrono::minutes(10);
};

// The subsystem's state, by the thread that owns it.
struct MediaState {
  // Worker queue only.
  std::unique_ptr<VideoEncoder> encoder;  // the running MP4 export
  // Main thread only.
  uint64_t share = 0;      // which share is running (0: none), so it ends only once
  uint64_t lastShare = 0;  // the last share's number
  std::shared_ptr<WorkItem> dialogTimeout;
  // A save dialog is up, or its file on its way to the chosen place.
  bool sharing() const { return share != 0; }
};

class Media final : public Subsystem, public std::enable_shared_from_this<Media> {
 public:
  explicit Media(Services withServices) : services(std::move(withServices)) {}
  // Ends the running export and deletes its file (worker queue).
  void cancelExport();
  // A file the user picked while the chrome showed `scopeID`: read on the worker, then handed to
  // the page while the import is still available there. Any thread.
  void importDocument(NativeController& controller, std::string path, std::string scopeID);
  void webContentLost(NativeController&) override { cancelExport(); }
  // Saves the user already sent somewhere go on (quitting waits for them), but for those to a
  // remote place, which may never end.
  void shutdown(NativeController&) override {
    if (services.endCopies) services.endCopies();
  }

  const Services services;
  MediaState state;
};

// Puts the subsystem together, registers "startVideo", "addVideoFrame", "addVideoPixels",
// "finishVideo", "cancelVideo" and "saveFile", and takes the views' imports.
std::shared_ptr<Media> install(NativeController& controller, Services services);

// Hands a finished file (in the temporary directory, now owned here) to the save dialog and
// answers "saveFile" for `id` when it closes. Any thread.
void presentShare(NativeController& controller, const std::shared_ptr<Media>& media,
                  std::string file, std::string filename, std::string id);

// Copies `file` to `destination` (a path) as a whole: into a new file beside it that replaces
// it only once complete, so that a failure (a full disk) leaves what was there intact. An
// existing file keeps its permissions; a link is followed; a FIFO, socket or device is refused.
// Where no file can be made beside it (a folder the user may not write to), a file the user may
// write is written over in place, and a failure part-way says it may be damaged. The new file's
// name is ".trevolin-<UUID>.part"; each copy removes those of copies into the same folder that
// died (kStalePartAge untouched, and not locked by the copy writing them). Any thread.
Result<> copyIntoPlace(const std::string& file, const std::string& destination);

// A copy writes its part without pause from a local file, so the part's time moves with every
// write: one left untouched this long belongs to a save that died (the app killed mid-copy).
inline constexpr std::chrono::hours kStalePartAge{1};

// The message for a save onto something that is neither a file nor a folder (`mode` as stat
// gives it: a FIFO, a socket, a device), or nullptr.
const char* notAFileMessage(mode_t mode);

// The name a shared file gets: the last path component, its first 150 characters, "export"
// when empty; `defaultExtension` (".mp4") added when it has none.
std::string sharedName(const std::string& filename, std::string_view defaultExtension = {});

// The text after the last "base64," (a data URL's payload, or plain Base64 unchanged).
std::string_view base64Payload(std::string_view text);

struct ImportedFile {
  std::string filename;
  std::string kind;  // "text" or "base64"
  std::string content;
};
// The file's name and content, or the message to show.
Result<ImportedFile> readImportedFile(const std::string& path);

}  // namespace trevolin::media
