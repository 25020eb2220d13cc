// The web host's reading of the extension's frame messages, with descriptors made here as a
// broken or hostile web process could send them.
#include "webhost/pixel_frames.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/gobject_ptr.h"
#include "webextension/pixel_message.h"

namespace trevolin::webhost {
namespace {

constexpr int kAllSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// A memfd holding `size` bytes of `fill`, with `seals` added.
int memfdOf(std::size_t size, int seals, uint8_t fill = 7) {
  int fd = memfd_create("test-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  std::vector<uint8_t> bytes(std::min<std::size_t>(size, 4096), fill);
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) ADD_FAILURE() << "ftruncate";
  if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    ADD_FAILURE() << "pwrite";
  if (seals && fcntl(fd, F_ADD_SEALS, seals) != 0) ADD_FAILURE() << "seals";
  return fd;
}

// A regular file (not a memfd) of `size` bytes.
int fileOf(std::size_t size) {
  char path[] = "/tmp/trevolin-pixels-XXXXXX";
  int fd = mkstemp(path);
  unlink(path);
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) ADD_FAILURE() << "ftruncate";
  return fd;
}

// A list holding `fds` (closed here; the list keeps duplicates).
GObjectPtr<GUnixFDList> listOf(const std::vector<int>& fds) {
  auto list = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new());
  for (int fd : fds) {
    g_unix_fd_list_append(list.get(), fd, nullptr);
    close(fd);
  }
  return list;
}

GVariant* parametersOf(const char* id, gint64 index) {
  return g_variant_ref_sink(g_variant_new(pixels::kParameters, id, index));
}

TEST(PixelFramesTest, TakesOnlyOneSealedMemfdOfAtMostTheLargestFrame) {
  constexpr std::size_t kFrame = 16 * 16 * 4;
  struct Case {
    const char* what;
    std::function<GVariant*()> parameters;
    std::function<std::vector<int>()> fds;
    bool read;    // the request is read (else dropped unanswered by the controller)
    bool mapped;  // its pixels came with it (else it is answered as an invalid export)
  };
  const std::string longID(pixels::kMaxIdBytes + 1, 'x');
  const Case cases[] = {
      {"a sealed memfd", [] { return parametersOf("e", 3); },
       [] { return std::vector{memfdOf(kFrame, kAllSeals)}; }, true, true},
      {"sealed against writing and resizing, not against more seals",
       [] { return parametersOf("e", 3); },
       [] { return std::vector{memfdOf(kFrame, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE)}; },
       true, true},
      {"the largest frame", [] { return parametersOf("e", 3); },
       [] { return std::vector{memfdOf(pixels::kMaxBytes, kAllSeals)}; }, true, true},
      {"unsealed", [] { return parametersOf("e", 3); },
       [] { return std::vector{memfdOf(kFrame, 0)}; }, true, false},
      {"still writable", [] { return parametersOf("e", 3); },
       [] { return std::vector{memfdOf(kFrame, F_SEAL_SHRINK | F_SEAL_GROW)}; }, true, false},
      {"still able to shrink", [] { return parametersOf("e", 3); },
       [] { return std::vector{memfdOf(kFrame, F_SEAL_GROW | F_SEAL_WRITE)}; }, true, false},
      {"a regular file", [] { return parametersOf("e", 3); },
       [] { return std::vector{fileOf(kFrame)}; }, true, false},
      {"a pipe", [] { return parametersOf("e", 3); },
       [] {
         int ends[2];
         if (pipe(ends) != 0) ADD_FAILURE() << "pipe";
         close(ends[1]);
         return std::vector{ends[0]};
       },
       true, false},
      {"empty", [] { return parametersOf("e", 3); },
       [] { return std::vector{memfdOf(0, kAllSeals)}; }, true, false},
      {"over the largest frame by a byte", [] { return parametersOf("e", 3); },
       [] { return std::vector{memfdOf(pixels::kMaxBytes + 1, kAllSeals)}; }, true, false},
      {"2 GB", [] { return parametersOf("e", 3); },
       [] { return std::vector{memfdOf(std::size_t{2} << 30, kAllSeals)}; }, true, false},
      {"no descriptor", [] { return parametersOf("e", 3); }, [] { return std::vector<int>{}; },
       true, false},
      {"two descriptors", [] { return parametersOf("e", 3); },
       [] { return std::vector{memfdOf(kFrame, kAllSeals), memfdOf(kFrame, kAllSeals)}; }, false,
       false},
      {"an index of another type", [] { return g_variant_ref_sink(g_variant_new("(si)", "e", 3)); },
       [] { return std::vector{memfdOf(kFrame, kAllSeals)}; }, false, false},
      {"no parameters", [] { return static_cast<GVariant*>(nullptr); },
       [] { return std::vector{memfdOf(kFrame, kAllSeals)}; }, false, false},
      {"an id longer than any export's", [&] { return parametersOf(longID.c_str(), 3); },
       [] { return std::vector{memfdOf(kFrame, kAllSeals)}; }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GVariant* parameters = c.parameters();
    auto list = listOf(c.fds());
    auto frame = readPixelFrame(parameters, list.get());
    ASSERT_EQ(frame.has_value(), c.read);
    if (frame) {
      EXPECT_EQ(frame->id, "e");
      EXPECT_EQ(frame->index, 3);
      ASSERT_EQ(frame->pixels != nullptr, c.mapped);
      if (frame->pixels) {
        EXPECT_EQ(frame->pixels->bytes()[0], 7);
      }
    }
    // The message's own descriptors stay open: it closes them when it goes.
    for (int i = 0; i < g_unix_fd_list_get_length(list.get()); ++i) {
      EXPECT_GE(fcntl(g_unix_fd_list_peek_fds(list.get(), nullptr)[i], F_GETFD), 0);
    }
    if (parameters) g_variant_unref(parameters);
  }
}

// What is mapped is the memfd's memory as it was sealed, and the mapping outlives the
// message's descriptors; a memfd of its own stays open with it, to be handed on to the encoder,
// and closes with it.
TEST(PixelFramesTest, TheMappingKeepsTheSealedBytes) {
  int fd = memfdOf(64, 0, 9);
  ASSERT_EQ(fcntl(fd, F_ADD_SEALS, kAllSeals), 0);
  GVariant* parameters = parametersOf("e", 0);
  auto list = listOf({fd});
  auto frame = readPixelFrame(parameters, list.get());
  g_variant_unref(parameters);
  list.reset();
  ASSERT_TRUE(frame && frame->pixels);
  ASSERT_EQ(frame->pixels->bytes().size(), 64U);
  EXPECT_EQ(frame->pixels->bytes()[63], 9);
  const int kept = frame->pixels->descriptor();
  ASSERT_GE(kept, 0);
  EXPECT_EQ(fcntl(kept, F_GET_SEALS) & kAllSeals, kAllSeals);
  EXPECT_NE(fcntl(kept, F_GETFD) & FD_CLOEXEC, 0);  // never inherited by a program the app starts
  frame.reset();
  errno = 0;
  EXPECT_EQ(fcntl(kept, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace trevolin::webhost
