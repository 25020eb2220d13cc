// The encoder's own process, seen from the app: a process that crashes or stops answering ends
// the export with the message the page knows, never the app, and leaves no file and no process
// behind; the next export starts a new one.
#include "media/encoder_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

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
// within the limit, and the process is gone afterwards.
TEST_F(EncoderProcessTest, ACrashOrAHangEndsTheExportNeverTheApp) {
  const std::chrono::milliseconds limit(400);
  struct Case {
    const char* mode;
    const char* error;  // the first failure the export meets
  };
  const Case cases[] = {
      {"crash-on-start", "Could not start video encoder"},
      {"stall-on-start", "Could not start video encoder"},
      {"crash-at-frame 2", "Video encoder timed out"},
      {"stall-at-frame 1", "Video encoder timed out"},
      {"stall-on-finish", "Could not finalize MP4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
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
        if (auto added = (*started)->appendFrame(i, bytes(frame)); !added)
          error = added.error().message;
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

TEST_F(EncoderProcessTest, AMissingProgramIsAnUnavailableEncoder) {
  auto process = std::make_shared<EncoderProcess>(EncoderProgram{(temp / "nothing").string()});
  auto started = process->startExport("v", 64, 64, 30, temp.string());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "Video encoder unavailable");
}

}  // namespace
}  // namespace trevolin::media
