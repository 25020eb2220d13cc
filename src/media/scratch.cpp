#include "media/scratch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/uuid.h"

namespace trevolin::media {
namespace {

constexpr char kRunPrefix[] = "run-";
constexpr char kLockName[] = ".lock";

NativeError errnoError(int code) {
  return NativeError{std::error_code(code, std::generic_category()).message()};
}

// Removes the folders of runs that no longer hold their lock.
void sweep(const std::filesystem::path& parent) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
    if (entry.path().filename().string().rfind(kRunPrefix, 0) != 0) continue;
    int fd = ::open((entry.path() / kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);  // a run that is alive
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
  std::string making = parent + "/.making-" + id;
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
