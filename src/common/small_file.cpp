/*
 * Reads through one descriptor, so the type and size checked are those of the file then read in
 * chunks; `bytes` holds the whole file only when the result is `read`.
 */
#include "common/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace trevolin {

SmallFileRead readSmallFile(const std::string& path, std::size_t limit, std::string& bytes) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? SmallFileRead::missing : SmallFileRead::failed;
  struct Closing {
    int fd;
    ~Closing() { ::close(fd); }
  } closing{fd};
  struct stat info{};
  if (::fstat(fd, &info) != 0) return SmallFileRead::failed;
  if (!S_ISREG(info.st_mode)) return SmallFileRead::notAFile;
  if (static_cast<uint64_t>(info.st_size) > limit) return SmallFileRead::tooLarge;
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    std::size_t at = bytes.size();
    // One byte past the limit is asked for: with a limit of 10, a 10-byte file leaves `want` at 1
    // and that read returns 0, while an eleventh byte gives tooLarge.
    std::size_t want = std::min(kChunk, limit + 1 - at);
    bytes.resize(at + want);
    ssize_t n = ::read(fd, bytes.data() + at, want);
    if (n < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    if (n < 0) return SmallFileRead::failed;
    bytes.resize(at + static_cast<std::size_t>(n));
    if (n == 0) return SmallFileRead::read;
    if (bytes.size() > limit) return SmallFileRead::tooLarge;
  }
}

}  // namespace trevolin
