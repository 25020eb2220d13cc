#include "media/scratch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "common/uuid.h"

namespace trevolin::media {
namespace {

constexpr char kRunPrefix[] = "run-";
constexpr char kMakingPrefix[] = ".making-";
constexpr char kLockName[] = ".lock";
// A folder still being made is renamed within moments; one older than this was left by a run
// that died making it.
constexpr auto kMakingGrace = std::chrono::minutes(1);

NativeError errnoError(int code) {
  return NativeError{std::error_code(code, std::generic_category()).message()};
}

bool startsWith(const std::string& name, const char* prefix) {
  return name.rfind(prefix, 0) == 0;
}

bool isOlderThan(const std::filesystem::path& folder, std::chrono::seconds age) {
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(info.st_mtime) >
         age;
}

// Removes the folders of runs that no longer hold their lock, and those of runs that died
// before they had one. What cannot be told (a lock that cannot be opened for want of file
// handles or rights) is left for a later run.
void sweep(const std::filesystem::path& parent) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
    std::string name = entry.path().filename().string();
    bool making = startsWith(name, kMakingPrefix);
    if (!making && !startsWith(name, kRunPrefix)) continue;
    // A run renames its folder only once it holds the lock: one being made is only young.
    if (making && !isOlderThan(entry.path(), kMakingGrace)) continue;
    int fd = ::open((entry.path() / kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno != ENOENT) continue;
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);  // a run that is alive (or a lock that cannot be taken: left alone too)
      continue;
    }
    // Its run is gone (or never got as far as its lock): nobody will come back for it.
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace

Result<std::unique_ptr<ScratchFolder>> ScratchFolder::create(const std::string& parent) {
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) return NativeError{error.message()};
  // Only the user may look in: exports are their work.
  if (::chmod(parent.c_str(), 0700) != 0) return errnoError(errno);
  sweep(parent);
  // Made under another name and renamed once locked, so a sweep never meets it unlocked.
  std::string id = uuid::random();
  std::string making = parent + "/" + kMakingPrefix + id;
  std::string path = parent + "/" + kRunPrefix + id;
  if (::mkdir(making.c_str(), 0700) != 0) return errnoError(errno);
  int lock = ::open((making + "/" + kLockName).c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0 ||
      ::rename(making.c_str(), path.c_str()) != 0) {
    int code = errno;
    if (lock >= 0) ::close(lock);
    std::filesystem::remove_all(making, error);
    return errnoError(code);
  }
  return std::unique_ptr<ScratchFolder>(new ScratchFolder(std::move(path), lock));
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  ::close(lock_);
}

}  // namespace trevolin::media
