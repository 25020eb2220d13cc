#include "media/encoder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/uuid.h"
#include "media/encoder_wire.h"
#include "media/frame_header.h"
#include "media/messages.h"

namespace trevolin::media {
namespace {

constexpr int64_t kMaxFrames = 36000;
// How long the process may take to leave when the app goes, before it is made to.
constexpr auto kLeaveLimit = std::chrono::seconds(2);
// How long a message the process began to write may take to arrive whole.
constexpr auto kMessageLimit = std::chrono::seconds(1);

using wire::Clock;
using wire::Io;
using wire::Kind;

struct Answer {
  enum { started, finished, failed, taken, lost, none } what;
  std::string message;  // failed: the page's message
};

// The next answer about export `number` on `socket`, waiting until `deadline` for one (lost:
// none came, or the process is gone); with `waiting` false, only what has come already (none:
// nothing has).
Answer await(int socket, uint32_t number, Clock::time_point deadline, bool waiting = true) {
  for (;;) {
    if (!waiting) {
      pollfd ready{socket, POLLIN, 0};
      if (::poll(&ready, 1, 0) <= 0) return {Answer::none, {}};
      deadline = Clock::now() + kMessageLimit;  // it began to write; the rest comes at once
    }
    Io io{};
    auto header = wire::receive(socket, deadline, io);
    if (!header) return {Answer::lost, {}};
    auto text = wire::receiveText(socket, *header, Clock::now() + kMessageLimit);
    if (!text) return {Answer::lost, {}};          // a broken message: nothing it says holds
    if (header->exportNumber != number) continue;  // about an export already over
    switch (header->kind) {
      case Kind::started:
        return {Answer::started, {}};
      case Kind::finished:
        return {Answer::finished, {}};
      case Kind::failed:
        return {Answer::failed, std::move(*text)};
      case Kind::taken:
        return {Answer::taken, {}};
      default:
        return {Answer::lost, {}};
    }
  }
}

// Sends a request and waits until `deadline` for its answer (past the frames taken meanwhile).
Answer ask(int socket, const wire::Header& request, std::span<const uint8_t> payload,
           Clock::time_point deadline) {
  if (wire::send(socket, request, payload, deadline) != Io::done) return {Answer::lost, {}};
  for (;;) {
    Answer answer = await(socket, request.exportNumber, deadline);
    if (answer.what != Answer::taken) return answer;
  }
}

}  // namespace

class ProcessVideoEncoder final : public VideoEncoder {
 public:
  ProcessVideoEncoder(std::shared_ptr<EncoderProcess> process, std::string id, uint32_t number,
                      int64_t width, int64_t height, std::string path)
      : process_(std::move(process)),
        id_(std::move(id)),
        number_(number),
        width_(width),
        height_(height),
        path_(std::move(path)) {}
  ~ProcessVideoEncoder() override = default;
  ProcessVideoEncoder(const ProcessVideoEncoder&) = delete;
  ProcessVideoEncoder& operator=(const ProcessVideoEncoder&) = delete;

  const std::string& id() const override { return id_; }
  Result<> appendFrame(int64_t index, std::span<const uint8_t> image) override;
  Result<> appendPixels(int64_t index, std::span<const uint8_t> rgba, int sealed) override;
  Result<std::string> finish() override;
  void cancel() override;

 private:
  // Whether this export is still the process's: it may have been ended by a hang.
  bool current() const { return process_->socket_ >= 0 && process_->exports_ == number_; }
  // The cheap checks every frame passes (this export still runs, in order, one way), then the
  // frame to the process: its bytes, or `sealed` (its memfd) once the process holds fewer than
  // wire::kMaxSharedFrames of this export's.
  Result<> send(wire::Kind kind, int64_t index, std::span<const uint8_t> payload, int sealed = -1);
  // The next thing the process says of this export, shared frames taken counted off.
  Answer listen(Clock::time_point deadline, bool waiting);

  enum class Way { none, images, pixels };

  std::shared_ptr<EncoderProcess> process_;
  std::string id_;
  uint32_t number_;
  int64_t width_, height_;
  std::string path_;
  int64_t frames_ = 0;
  Way way_ = Way::none;  // how its frames come, from the first
  int shared_ = 0;       // frames sent as a memfd and not yet taken
};

Result<> ProcessVideoEncoder::appendFrame(int64_t index, std::span<const uint8_t> image) {
  if (!current()) return NativeError{messages::kTimedOut};
  if (way_ == Way::pixels) return NativeError{messages::kMixedFrames};
  if (index != frames_ || frames_ >= kMaxFrames) return NativeError{messages::kUnexpectedFrame};
  auto size = frameImageSize(image);
  if (!size || size->width != static_cast<uint64_t>(width_) ||
      size->height != static_cast<uint64_t>(height_))
    return NativeError{messages::kBadFrame};
  if (image.size() > wire::kMaxFrameBytes) return NativeError{messages::kInvalidExport};
  way_ = Way::images;
  return send(Kind::frame, index, image);
}

Result<> ProcessVideoEncoder::appendPixels(int64_t index, std::span<const uint8_t> rgba,
                                           int sealed) {
  if (!current()) return NativeError{messages::kTimedOut};
  if (way_ == Way::images) return NativeError{messages::kMixedFrames};
  if (index != frames_ || frames_ >= kMaxFrames) return NativeError{messages::kUnexpectedFrame};
  if (rgba.size() != static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_) * 4)
    return NativeError{messages::kBadPixels};
  way_ = Way::pixels;
  if (sealed >= 0) return send(Kind::shared, index, {}, sealed);
  return send(Kind::pixels, index, rgba);
}

Answer ProcessVideoEncoder::listen(Clock::time_point deadline, bool waiting) {
  for (;;) {
    Answer said = await(process_->socket_, number_, deadline, waiting);
    if (said.what != Answer::taken) return said;
    if (shared_ > 0) --shared_;
    if (waiting) return said;
  }
}

Result<> ProcessVideoEncoder::send(Kind kind, int64_t index, std::span<const uint8_t> payload,
                                   int sealed) {
  const auto deadline = Clock::now() + process_->program_.frameLimit;
  // A frame found damaged after its reply, or an encoder that failed, is said now.
  Answer said = listen({}, false);
  // A memfd takes no room in the socket: the process's word that it let one go is the room.
  while (said.what == Answer::none && sealed >= 0 && shared_ >= wire::kMaxSharedFrames) {
    said = listen(deadline, true);
    if (said.what == Answer::taken) said.what = Answer::none;
  }
  if (said.what == Answer::failed) return NativeError{said.message};
  if (said.what != Answer::none) {
    process_->stop();
    return NativeError{messages::kTimedOut};
  }
  const wire::Header header{kind, number_, static_cast<uint64_t>(index), 0};
  Io io = sealed >= 0 ? wire::sendDescriptor(process_->socket_, header, sealed, deadline)
                      : wire::send(process_->socket_, header, payload, deadline);
  if (io != Io::done) {
    process_->stop();
    return NativeError{messages::kTimedOut};
  }
  if (sealed >= 0) ++shared_;
  ++frames_;
  return {};
}

Result<std::string> ProcessVideoEncoder::finish() {
  if (frames_ < 1) return NativeError{messages::kNoFrames};
  if (!current()) return NativeError{messages::kCouldNotFinalize};
  Answer answer = ask(process_->socket_, {Kind::finish, number_, 0, 0}, {},
                      Clock::now() + process_->program_.finishLimit);
  if (answer.what == Answer::finished) {
    process_->quiet();
    return path_;
  }
  if (answer.what == Answer::failed) return NativeError{answer.message};
  process_->stop();
  return NativeError{messages::kCouldNotFinalize};
}

void ProcessVideoEncoder::cancel() {
  if (current() && wire::send(process_->socket_, {Kind::cancel, number_, 0, 0}, {},
                              Clock::now() + kMessageLimit) != Io::done) {
    process_->stop();
  }
  // Removed here too: the process may be gone, or remove it a moment later.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  process_->quiet();
}

void EncoderProcess::quiet() {
  if (!program_.later) return;
  program_.later(program_.quietLimit, [weak = weak_from_this(), number = exports_] {
    auto process = weak.lock();
    // Still no export since: the process goes (it sees its socket close and leaves).
    if (!process || process->exports_ != number || process->pid_ == 0) return;
    ::close(std::exchange(process->socket_, -1));
    process->collect();
  });
}

EncoderProcess::~EncoderProcess() {
  if (pid_ == 0) return;
  ::close(std::exchange(socket_, -1));  // the process sees the app go and leaves
  collect();
}

void EncoderProcess::collect() {
  const auto deadline = Clock::now() + kLeaveLimit;
  while (Clock::now() < deadline) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = 0;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop();
}

bool EncoderProcess::running() {
  if (pid_ == 0) return false;
  if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  pid_ = 0;  // it left after a quiet minute, or died
  ::close(std::exchange(socket_, -1));
  return false;
}

Result<> EncoderProcess::spawn() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return NativeError{messages::kEncoderUnavailable};
  // The child's end becomes its descriptor 3; kept off 3 here so that the copy clears the
  // close-on-exec flag.
  int child = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 4);
  ::close(ends[1]);
  if (child < 0) {
    ::close(ends[0]);
    return NativeError{messages::kEncoderUnavailable};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, child, 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  std::string parent = std::to_string(::getpid());
  std::vector<char*> argv = {program_.path.data(), parent.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program_.path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(child);
  if (rc != 0) {
    ::close(ends[0]);
    return NativeError{messages::kEncoderUnavailable};
  }
  pid_ = pid;
  socket_ = ends[0];
  return {};
}

void EncoderProcess::stop() {
  if (pid_ != 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
  }
  if (socket_ >= 0) ::close(std::exchange(socket_, -1));
}

Result<std::unique_ptr<VideoEncoder>> EncoderProcess::startExport(const std::string& id,
                                                                  int64_t width, int64_t height,
                                                                  int64_t fps,
                                                                  const std::string& directory) {
  if (width < 16 || width > 1920 || height < 16 || height > 1920 || width % 2 || height % 2 ||
      fps < 1 || fps > 60) {
    return NativeError{messages::kBadDimensions};
  }
  std::string path = directory + "/export-" + uuid::random() + ".mp4";
  if (path.size() > wire::kMaxTextBytes - sizeof(wire::StartSettings))
    return NativeError{messages::kCouldNotStartEncoder};
  wire::StartSettings settings{static_cast<int32_t>(width), static_cast<int32_t>(height),
                               static_cast<int32_t>(fps)};
  std::vector<uint8_t> payload(sizeof settings + path.size());
  std::memcpy(payload.data(), &settings, sizeof settings);
  std::memcpy(payload.data() + sizeof settings, path.data(), path.size());
  // A process that left after its quiet minute just as this export began is started again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool kept = running();
    if (!kept) {
      if (auto spawned = spawn(); !spawned) return spawned.error();
    }
    const uint32_t number = ++exports_;
    const auto deadline = Clock::now() + program_.startLimit;
    Answer answer = ask(socket_, {Kind::start, number, 0, 0}, payload, deadline);
    if (answer.what == Answer::started) {
      return std::unique_ptr<VideoEncoder>(std::make_unique<ProcessVideoEncoder>(
          shared_from_this(), id, number, width, height, std::move(path)));
    }
    if (answer.what == Answer::failed) {
      quiet();
      return NativeError{answer.message};
    }
    stop();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);  // the process may have made it before it went
    if (!kept || Clock::now() >= deadline) break;
  }
  return NativeError{messages::kCouldNotStartEncoder};
}

}  // namespace trevolin::media
