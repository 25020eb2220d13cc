/*
 * Takes over a descriptor, maps it read-only once its seals, type and size pass, and keeps both
 * until release(), which the destructor and move assignment share.
 */
#include "common/sealed_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace trevolin {

std::optional<SealedMemory> SealedMemory::map(int fd, uint64_t least, uint64_t most) {
  constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  struct stat info{};
  const int seals = ::fcntl(fd, F_GET_SEALS);
  void* mapped = MAP_FAILED;
  std::size_t size = 0;
  // The sign test comes first because a failed F_GET_SEALS returns -1, which has every bit set and
  // would pass the mask. Seals cannot be removed, so the size fstat reports still holds when mmap
  // uses it.
  if (seals >= 0 && (seals & kSeals) == kSeals && ::fstat(fd, &info) == 0 &&
      S_ISREG(info.st_mode) && info.st_size > 0 && static_cast<uint64_t>(info.st_size) >= least &&
      static_cast<uint64_t>(info.st_size) <= most) {
    size = static_cast<std::size_t>(info.st_size);
    mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  }
  if (mapped == MAP_FAILED) {
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  return SealedMemory(fd, static_cast<const uint8_t*>(mapped), size);
}

SealedMemory::SealedMemory(SealedMemory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

SealedMemory& SealedMemory::operator=(SealedMemory&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SealedMemory::~SealedMemory() {
  release();
}

void SealedMemory::release() {
  // Emptying each field as it is freed lets release() do nothing on a moved-from object.
  if (data_) ::munmap(const_cast<uint8_t*>(std::exchange(data_, nullptr)), size_);  // NOLINT
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  size_ = 0;
}

}  // namespace trevolin
