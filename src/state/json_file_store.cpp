#include "state/json_file_store.h"

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>

#include "common/gobject_ptr.h"
#include "common/json.h"
#include "common/small_file.h"

namespace trevolin {

JsonFileStore::JsonFileStore(std::string path) : path_(std::move(path)) {
  std::string bytes;
  switch (readSmallFile(path_, kMaxFileBytes, bytes)) {
    case SmallFileRead::missing:  // a first launch
      break;
    case SmallFileRead::failed:  // nothing we can trust
    case SmallFileRead::notAFile:
    case SmallFileRead::tooLarge:
      unreadable_ = true;
      break;
    case SmallFileRead::read: {
      // The file may have been edited or damaged: read it as strictly as anything from outside
      // (with a bound on nesting, so a deep document cannot exhaust the stack).
      auto parsed = json::parseUntrusted(bytes);
      if (parsed && parsed->is_object()) {
        document_ = std::move(*parsed);
      } else {
        unreadable_ = true;
      }
      break;
    }
  }
}

std::string JsonFileStore::defaultPath() {
  GCharPtr path{g_build_filename(g_get_user_config_dir(), "trevolin", "defaults.json", nullptr)};
  return path.get();
}

std::optional<Json> JsonFileStore::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = document_.find(key);
  if (it == document_.end()) return std::nullopt;
  return *it;
}

bool JsonFileStore::setValue(std::string_view key, Json value) {
  std::lock_guard lock(mutex_);
  // The same value again (the page tells its preferences at every start): nothing to write.
  if (auto it = document_.find(key); !unreadable_ && it != document_.end() && *it == value) {
    return true;
  }
  Json next = document_;
  next[std::string(key)] = std::move(value);
  if (!persist(next)) return false;
  document_ = std::move(next);
  return true;
}

bool JsonFileStore::removeValue(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (document_.find(key) == document_.end()) return true;
  Json next = document_;
  next.erase(std::string(key));
  if (!persist(next)) return false;
  document_ = std::move(next);
  return true;
}

bool JsonFileStore::persist(const Json& document) {
  auto text = json::toCompact(document);
  if (!text) return false;
  GCharPtr directory{g_path_get_dirname(path_.c_str())};
  if (g_mkdir_with_parents(directory.get(), 0700) != 0) return false;
  if (unreadable_) {
    std::string aside = path_ + ".corrupt";
    if (g_rename(path_.c_str(), aside.c_str()) != 0 && errno != ENOENT) return false;
    unreadable_ = false;
  }
  return g_file_set_contents_full(path_.c_str(), text->data(), static_cast<gssize>(text->size()),
                                  static_cast<GFileSetContentsFlags>(
                                      G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE),
                                  0600, nullptr);
}

}  // namespace trevolin
