#include "webhost/pixel_frames.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "webextension/pixel_message.h"

namespace trevolin::webhost {
namespace {

// A frame's pixels as the extension handed them over: a memfd mapped read-only. Only a memfd
// sealed against shrinking, growing and writing is taken (nothing the web process does later can
// take the mapping's pages away, which would crash this process on a read), of at most the
// largest frame's size: the web process's own memory, which this process maps but never copies.
class MappedPixels final : public AttachedBytes {
 public:
  // Takes `fd`.
  static std::shared_ptr<const AttachedBytes> map(int fd) {
    constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    struct stat info{};
    int seals = fcntl(fd, F_GET_SEALS);
    void* mapped = MAP_FAILED;
    std::size_t size = 0;
    if (seals >= 0 && (seals & kSeals) == kSeals && fstat(fd, &info) == 0 &&
        S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<uint64_t>(info.st_size) <= pixels::kMaxBytes) {
      size = static_cast<std::size_t>(info.st_size);
      mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    }
    close(fd);
    if (mapped == MAP_FAILED) return nullptr;
    return std::make_shared<MappedPixels>(static_cast<const uint8_t*>(mapped), size);
  }
  MappedPixels(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  ~MappedPixels() override { munmap(const_cast<uint8_t*>(data_), size_); }  // NOLINT: munmap
  MappedPixels(const MappedPixels&) = delete;
  MappedPixels& operator=(const MappedPixels&) = delete;
  std::span<const uint8_t> bytes() const override { return {data_, size_}; }

 private:
  const uint8_t* data_;
  std::size_t size_;
};

}  // namespace

std::optional<PixelFrame> readPixelFrame(GVariant* parameters, GUnixFDList* descriptors) {
  int count = descriptors ? g_unix_fd_list_get_length(descriptors) : 0;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(pixels::kParameters)) ||
      count > 1)
    return std::nullopt;
  const char* id = nullptr;
  gint64 index = -1;
  g_variant_get(parameters, "(&sx)", &id, &index);
  if (std::strlen(id) > pixels::kMaxIdBytes) return std::nullopt;
  PixelFrame frame{id, index, nullptr};
  if (count == 1) {
    int fd = g_unix_fd_list_get(descriptors, 0, nullptr);  // a duplicate, ours to close
    if (fd >= 0) frame.pixels = MappedPixels::map(fd);
  }
  return frame;
}

}  // namespace trevolin::webhost
