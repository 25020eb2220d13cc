#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace trevolin {

// Another process's memory mapped read-only: a memfd sealed against shrinking, growing and
// writing, so nothing its maker does later can take the mapping's pages away (which would crash
// this process on a read) or change them while they are read. The descriptor stays open with
// the mapping, to be handed on to a process of the app's own.
class SealedMemory {
 public:
  // Takes `fd`. None (and `fd` closed) when it is not such a memfd, or its size is outside
  // `least` to `most` bytes.
  static std::optional<SealedMemory> map(int fd, uint64_t least, uint64_t most);

  SealedMemory(SealedMemory&& other) noexcept;
  SealedMemory& operator=(SealedMemory&& other) noexcept;
  SealedMemory(const SealedMemory&) = delete;
  SealedMemory& operator=(const SealedMemory&) = delete;
  ~SealedMemory();

  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  int descriptor() const { return fd_; }

 private:
  SealedMemory(int fd, const uint8_t* data, std::size_t size) : fd_(fd), data_(data), size_(size) {}
  void release();

  int fd_ = -1;
  const uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace trevolin
