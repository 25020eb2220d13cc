#pragma once

#include <memory>
#include <string>

#include "bridge/native_error.h"

namespace trevolin::media {

// A folder of this run's own for files on their way: an export being written, a file waiting
// for the save dialog. It is made inside `parent` (private to the user) and removed with its
// content when the run ends. A run that died leaves its folder behind; the next one to start
// removes it. Each run holds a lock on its folder while it lives, so runs side by side (and
// a run still going) are never swept.
class ScratchFolder {
 public:
  static Result<std::unique_ptr<ScratchFolder>> create(const std::string& parent);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  ScratchFolder(std::string path, int lock) : path_(std::move(path)), lock_(lock) {}

  std::string path_;
  int lock_;
};

}  // namespace trevolin::media
