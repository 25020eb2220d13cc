#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "state/key_value_store.h"

namespace trevolin {

// User defaults kept as one JSON object in a file. Every write replaces the file atomically
// and durably (a crash leaves the old or the new document, never a torn one). A file that
// cannot be read or parsed reads as empty, and so does anything that is not a regular file
// (a FIFO, a folder) or is larger than kMaxFileBytes: it is never waited on or read whole. The
// first write moves it aside to "<file>.corrupt" before replacing it, so nothing is silently
// lost.
class JsonFileStore final : public KeyValueStore {
 public:
  // What the app keeps here (the preferences, the backend, a sign-in attempt, the window's
  // size) is well under a kilobyte; a file past this was not written by it, and reading it
  // would hold the start and the memory of a file of any size.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  explicit JsonFileStore(std::string path);
  // $XDG_CONFIG_HOME/trevolin/defaults.json (or ~/.config/... when unset).
  static std::string defaultPath();

  std::optional<Json> value(std::string_view key) const override;
  bool setValue(std::string_view key, Json value) override;
  bool removeValue(std::string_view key) override;

  const std::string& path() const { return path_; }

 private:
  bool persist(const Json& document);

  std::string path_;
  mutable std::mutex mutex_;
  Json document_ = Json::object();
  bool unreadable_ = false;
};

}  // namespace trevolin
