// The encoder's own process, seen from the app: a process that crashes or stops answering ends
// the export with the message the page knows, never the app, and leaves no file and no process
// behind; the next export starts a new one.
#include "media/encoder_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include "support.h"

namespace trevolin::media {
namespace {

// A 512 × 512 PNG of noise, about a megabyte: a few of them fill the socket's buffer.
std::string noisePng(int size, unsigned seed) {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(size * size * 4));
  std::mt19937 random(seed);
  for (auto& byte : pixels) byte = static_cast<uint8_t>(random());
  return testing::rgbaPng(size, size, pixels);
}

std::span<const uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A memfd holding `rgba`, sealed as the web process's extension seals a frame's (unless `seals`
// says otherwise).
int sealedMemfd(std::span<const uint8_t> rgba,
                int seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) {
  int fd = memfd_create("test-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0 || ::write(fd, rgba.data(), rgba.size()) != static_cast<ssize_t>(rgba.size()) ||
      (seals && fcntl(fd, F_ADD_SEALS, seals) != 0))
    ADD_FAILURE() << "memfd";
  return fd;
}

bool gone(pid_t pid) {
  return pid == 0 || (::kill(pid, 0) != 0 && errno == ESRCH);
}

class EncoderProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp = std::filesystem::temp_directory_path() /
           ("trevolin-encoder-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
  }
  void TearDown() override {
    unsetenv("TREVOLIN_STANDIN");
    std::filesystem::remove_all(temp);
  }
  bool empty() const { return std::filesystem::is_empty(temp); }

  std::filesystem::path temp;
  const std::string frame = noisePng(512, 1);
};

// The stand-in misbehaves at each step in turn; each ends the export with the page's message,
// within the limit, and the process is gone afterwards. Frames go as PNG and as memfds of
// pixels, which take no room in the socket: a process that holds them all is a hang too.
TEST_F(EncoderProcessTest, ACrashOrAHangEndsTheExportNeverTheApp) {
  const std::chrono::milliseconds limit(400);
  struct Case {
    const char* mode;
    bool shared;        // frames as memfds of pixels
    const char* error;  // the first failure the export meets
  };
  const Case cases[] = {
      {"crash-on-start", false, "Could not start video encoder"},
      {"stall-on-start", false, "Could not start video encoder"},
      {"crash-at-frame 2", false, "Video encoder timed out"},
      {"stall-at-frame 1", false, "Video encoder timed out"},
      {"stall-on-finish", false, "Could not finalize MP4"},
      {"crash-at-frame 2", true, "Video encoder timed out"},
      {"stall-on-finish", true, "Could not finalize MP4"},
      {"keep-shared", true, "Video encoder timed out"},
  };
  const std::vector<uint8_t> rgba(512 * 512 * 4, 0x80);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.shared ? ", shared pixels" : ", PNG"));
    setenv("TREVOLIN_STANDIN", c.mode, 1);
    auto process = std::make_shared<EncoderProcess>(
        EncoderProgram{TREVOLIN_ENCODER_STANDIN, limit, limit, limit});
    auto started = process->startExport("v", 512, 512, 30, temp.string());
    const pid_t pid = process->pid();
    std::string error;
    if (!started) {
      error = started.error().message;
    } else {
      for (int i = 0; i < 40 && error.empty(); ++i) {
        Result<> added;
        if (c.shared) {
          const int fd = sealedMemfd(rgba);
          added = (*started)->appendPixels(i, rgba, fd);
          ::close(fd);  // the caller's: the process has its own
        } else {
          added = (*started)->appendFrame(i, bytes(frame));
        }
        if (!added) error = added.error().message;
      }
      if (error.empty()) {
        auto finished = (*started)->finish();
        ASSERT_FALSE(finished);
        error = finished.error().message;
      }
      (*started)->cancel();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(process->pid(), 0);
    EXPECT_TRUE(gone(pid)) << pid;
    EXPECT_TRUE(empty());
  }
}

// The real encoder killed in the middle of an export and while it waits for the next: the
// export ends with an error, and the next one starts a new process and completes.
TEST_F(EncoderProcessTest, TheNextExportStartsANewProcessAfterOneDied) {
  auto process = std::make_shared<EncoderProcess>(EncoderProgram{TREVOLIN_ENCODER});
  const std::string small = noisePng(64, 2);
  for (bool midExport : {true, false}) {
    SCOPED_TRACE(midExport ? "killed mid-export" : "killed between exports");
    auto started = process->startExport("v", 64, 64, 30, temp.string());
    ASSERT_TRUE(started) << started.error().message;
    const pid_t first = process->pid();
    ASSERT_TRUE((*started)->appendFrame(0, bytes(small)));
    if (midExport) {
      ::kill(first, SIGKILL);
      Result<> added;
      for (int i = 1; i < 200 && added; ++i) added = (*started)->appendFrame(i, bytes(small));
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error().message, "Video encoder timed out");
      (*started)->cancel();
    } else {
      ASSERT_TRUE((*started)->finish());
      std::filesystem::remove_all(temp);
      std::filesystem::create_directories(temp);
      ::kill(first, SIGKILL);
      while (!gone(first) && ::waitpid(first, nullptr, WNOHANG) == 0) {
      }
    }
    EXPECT_TRUE(empty());
    auto next = process->startExport("w", 64, 64, 30, temp.string());
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_NE(process->pid(), first);
    ASSERT_TRUE((*next)->appendFrame(0, bytes(small)));
    auto finished = (*next)->finish();
    ASSERT_TRUE(finished) << finished.error().message;
    EXPECT_GT(std::filesystem::file_size(*finished), 0U);
    std::filesystem::remove(*finished);
  }
}

// A failed export leaves nothing in the stream for the next one, and the process is ended once
// it has been quiet for the limit, unless another export came first; nothing is left running or
// waiting to be collected.
TEST_F(EncoderProcessTest, AQuietProcessIsEndedAndAFailedExportLeavesNothingForTheNext) {
  std::vector<std::function<void()>> later;
  EncoderProgram program{TREVOLIN_ENCODER};
  program.later = [&](std::chrono::milliseconds, std::function<void()> task) {
    later.push_back(std::move(task));
  };
  auto process = std::make_shared<EncoderProcess>(program);
  const std::string small = noisePng(64, 3);
  std::string damaged = small;
  damaged[8 + 8 + 13] ^= 1;  // IHDR's CRC

  auto first = process->startExport("v", 64, 64, 30, temp.string());
  ASSERT_TRUE(first) << first.error().message;
  const pid_t pid = process->pid();
  ASSERT_TRUE((*first)->appendFrame(0, bytes(damaged)));  // its header holds
  auto failed = (*first)->finish();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Invalid PNG frame dimensions");
  (*first)->cancel();
  EXPECT_TRUE(empty());

  auto second = process->startExport("w", 64, 64, 30, temp.string());
  ASSERT_TRUE(second) << second.error().message;
  for (auto& task : later) task();  // the first export's quiet minute: another export came
  later.clear();
  EXPECT_EQ(process->pid(), pid);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE((*second)->appendFrame(i, bytes(small))) << i;
  auto finished = (*second)->finish();
  ASSERT_TRUE(finished) << finished.error().message;
  std::filesystem::remove(*finished);

  ASSERT_EQ(later.size(), 1U);
  later.front()();
  EXPECT_EQ(process->pid(), 0);
  errno = 0;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // collected: no zombie
  EXPECT_EQ(errno, ECHILD);
}

// Pixels handed over in their memfd (more frames than the process may hold at once) make the
// video the same pixels sent through the socket make, translucent ones drawn over white; a
// memfd that is not sealed, or holds other than the frame's bytes, fails the export.
TEST_F(EncoderProcessTest, PixelsInAMemfdAreReadWhereTheyAreWithinTheirSeals) {
  auto process = std::make_shared<EncoderProcess>(EncoderProgram{TREVOLIN_ENCODER});
  constexpr int kSize = 64, kFrames = 20;
  auto frameOf = [](int n) {
    std::vector<uint8_t> rgba(kSize * kSize * 4);
    for (std::size_t p = 0; p < rgba.size(); p += 4) {
      const auto x = static_cast<int>(p / 4 % kSize), y = static_cast<int>(p / 4 / kSize);
      rgba[p] = static_cast<uint8_t>(x * 4 + n * 9);
      rgba[p + 1] = static_cast<uint8_t>(y * 4);
      rgba[p + 2] = static_cast<uint8_t>(n * 12);
      rgba[p + 3] = y < kSize / 2 ? 255 : static_cast<uint8_t>(x * 4);
    }
    return rgba;
  };
  std::string videos[2];
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "in a memfd" : "through the socket");
    auto started = process->startExport("v", kSize, kSize, 30, temp.string());
    ASSERT_TRUE(started) << started.error().message;
    for (int i = 0; i < kFrames; ++i) {
      const auto rgba = frameOf(i);
      const int fd = shared ? sealedMemfd(rgba) : -1;
      auto added = (*started)->appendPixels(i, rgba, fd);
      if (fd >= 0) ::close(fd);
      ASSERT_TRUE(added) << i << ": " << added.error().message;
    }
    auto finished = (*started)->finish();
    ASSERT_TRUE(finished) << finished.error().message;
    videos[shared] = testing::decodedRgb24(*finished);
    std::filesystem::remove(*finished);
  }
  ASSERT_EQ(videos[0].size(), std::size_t{kFrames} * kSize * kSize * 3);
  // x264 on threads rounds a little differently from run to run: alike within its noise.
  ASSERT_EQ(videos[1].size(), videos[0].size());
  double difference = 0;
  for (std::size_t i = 0; i < videos[0].size(); ++i)
    difference += std::abs(static_cast<uint8_t>(videos[0][i]) - static_cast<uint8_t>(videos[1][i]));
  EXPECT_LT(difference / static_cast<double>(videos[0].size()), 0.5);

  struct Case {
    const char* what;
    int seals;
    std::size_t extra;  // bytes past the frame's
  };
  const Case wrong[] = {
      {"unsealed", 0, 0},
      {"still writable", F_SEAL_SHRINK | F_SEAL_GROW, 0},
      {"a byte longer", F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE, 1},
  };
  for (const Case& c : wrong) {
    SCOPED_TRACE(c.what);
    auto started = process->startExport("v", kSize, kSize, 30, temp.string());
    ASSERT_TRUE(started) << started.error().message;
    auto rgba = frameOf(0);
    ASSERT_TRUE((*started)->appendPixels(0, rgba, -1));
    std::vector<uint8_t> held = rgba;
    held.resize(rgba.size() + c.extra);
    const int fd = sealedMemfd(held, c.seals);
    Result<> added = (*started)->appendPixels(1, rgba, fd);
    ::close(fd);
    auto finished = added ? (*started)->finish() : Result<std::string>(added.error());
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message, "Video pixels must be width \u00d7 height \u00d7 4 bytes");
    (*started)->cancel();
    EXPECT_TRUE(empty());
  }
}

TEST_F(EncoderProcessTest, AMissingProgramIsAnUnavailableEncoder) {
  auto process = std::make_shared<EncoderProcess>(EncoderProgram{(temp / "nothing").string()});
  auto started = process->startExport("v", 64, 64, 30, temp.string());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "Video encoder unavailable");
}

}  // namespace
}  // namespace trevolin::media
