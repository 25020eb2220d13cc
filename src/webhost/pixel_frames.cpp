#include "webhost/pixel_frames.h"

#include <gio/gunixfdlist.h>

#include <cstring>

#include "common/sealed_memory.h"
#include "webextension/pixel_message.h"

namespace trevolin::webhost {
namespace {

// A frame's pixels as the extension handed them over: its memfd mapped read-only, of at most
// the largest frame's size: the web process's own memory, which this process maps but never
// copies, and hands on to the encoder's process as it is.
class MappedPixels final : public AttachedBytes {
 public:
  // Takes `fd`.
  static std::shared_ptr<const AttachedBytes> map(int fd) {
    auto memory = SealedMemory::map(fd, 1, pixels::kMaxBytes);
    if (!memory) return nullptr;
    return std::make_shared<MappedPixels>(std::move(*memory));
  }
  explicit MappedPixels(SealedMemory memory) : memory_(std::move(memory)) {}
  std::span<const uint8_t> bytes() const override { return memory_.bytes(); }
  int descriptor() const override { return memory_.descriptor(); }

 private:
  SealedMemory memory_;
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
