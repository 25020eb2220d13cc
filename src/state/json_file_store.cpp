#include "state/json_file_store.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/gobject_ptr.h"
#include "common/json.h"

namespace trevolin {

namespace {

enum class Read { ok, missing, unusable };

// The file's bytes when it is a regular file of at most `limit` bytes. Opened without waiting
// (a FIFO in its place would wait for a writer for ever), then looked at before a byte is read.
// A link is followed (a dotfile manager keeps the file so): what it points to is held to the
// same rules.
Read readBounded(const std::string& path, std::size_t limit, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? Read::missing : Read::unusable;
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) > limit) {
    ::close(fd);
    return Read::unusable;
  }
  // The bound holds while reading too: the file may grow after fstat.
  constexpr std::size_t kChunk = 65536;
  bytes.clear();
  bytes.reserve(std::min(static_cast<std::size_t>(info.st_size), limit) + 1);
  Read outcome = Read::ok;
  for (;;) {
    std::size_t at = bytes.size();
    bytes.resize(at + std::min(kChunk, limit + 1 - at));
    ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    bytes.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 || bytes.size() > limit) outcome = Read::unusable;
    if (n <= 0 || outcome != Read::ok) break;
  }
  ::close(fd);
  return outcome;
}

}  // namespace

JsonFileStore::JsonFileStore(std::string path) : path_(std::move(path)) {
  std::string bytes;
  switch (readBounded(path_, kMaxFileBytes, bytes)) {
    case Read::missing:  // a first launch
      break;
    case Read::unusable:  // nothing we can trust
      unreadable_ = true;
      break;
    case Read::ok: {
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
