// trevolin-encoder: the app's MP4 exports in a process of their own (see media/encoder_wire.h
// for what the app and this process say). Started by the app as `trevolin-encoder <app's pid>`
// with its socket as descriptor 3; it leaves when the app goes and after a quiet minute.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "encoder/h264_export.h"
#include "media/encoder_wire.h"

using namespace trevolin;
using media::wire::Clock;
using media::wire::Io;
using media::wire::Kind;

namespace {

constexpr int kSocket = 3;
// How long it stays with no export: the app ends it after a quiet minute; this is for an app
// that could not.
constexpr auto kQuietLimit = std::chrono::seconds(90);
// How long a message to the app may wait for room (the app reads on its own schedule).
constexpr auto kSendLimit = std::chrono::seconds(60);
// How much lower than the app's this process's priority is (a nice value): the page drawing
// the next frame and the window come first, and encoding takes what they leave.
constexpr int kNiceness = 10;

std::mutex sending;
// The last export whose failure was said as it happened: its finish does not say it again.
std::atomic<uint32_t> failureSaid{0};

void say(Kind kind, uint32_t number, const std::string& text = {}, uint64_t index = 0) {
  std::lock_guard lock(sending);
  media::wire::send(kSocket, {kind, number, index, 0},
                    {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                    Clock::now() + kSendLimit);
}

// Reads a payload the app sent; false when the stream broke.
bool read(std::span<uint8_t> into) {
  return media::wire::readPayload(kSocket, into, Clock::time_point::max()) == Io::done;
}

}  // namespace

int main(int argc, char** argv) {
  // Gone with the app, even when it is killed.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc != 2 || std::to_string(::getppid()) != argv[1]) return 2;
  // A file size limit is a write's error ("File too large") for the page, not this process's end.
  std::signal(SIGXFSZ, SIG_IGN);
  if (::setpriority(PRIO_PROCESS, 0, kNiceness) != 0) {
    // At the priority it has, then.
  }
  std::unique_ptr<encoder::H264Export> running;
  uint32_t number = 0;  // the running export's
  auto end = [&] {
    if (running) running->cancel();
    running.reset();
  };
  for (;;) {
    Io io{};
    auto deadline = running ? Clock::time_point::max() : Clock::now() + kQuietLimit;
    int shared = -1;  // a descriptor that came with the header
    auto header = media::wire::receive(kSocket, deadline, io, &shared);
    if (!header) break;  // the app went, or a quiet minute passed
    if (shared >= 0 && header->kind != Kind::shared) {
      ::close(shared);
      end();
      return 2;  // not the app's words
    }
    switch (header->kind) {
      case Kind::start: {
        media::wire::StartSettings settings;
        if (header->length <= sizeof settings || header->length > media::wire::kMaxTextBytes)
          return 2;
        std::string payload(header->length, '\0');
        if (!read({reinterpret_cast<uint8_t*>(payload.data()), payload.size()})) return 2;
        std::memcpy(&settings, payload.data(), sizeof settings);
        end();
        number = header->exportNumber;
        auto started = encoder::H264Export::start(
            {settings.width, settings.height, settings.fps, payload.substr(sizeof settings)},
            [number](NativeError error) {
              failureSaid = number;
              say(Kind::failed, number, error.message);
            });
        if (!started) {
          say(Kind::failed, number, started.error().message);
          break;
        }
        running = std::move(*started);
        say(Kind::started, number);
        break;
      }
      case Kind::frame:
      case Kind::pixels: {
        if (header->length > media::wire::kMaxFrameBytes) return 2;
        std::vector<uint8_t> image(header->length);
        if (!read(image)) {
          end();
          return 0;
        }
        if (!running || header->exportNumber != number) break;
        if (header->kind == Kind::pixels) {
          running->addPixels(header->index, std::move(image));
        } else {
          running->add(header->index, std::move(image));
        }
        break;
      }
      case Kind::shared: {
        if (shared < 0 || header->length != 0) {
          if (shared >= 0) ::close(shared);
          end();
          return 2;
        }
        if (!running || header->exportNumber != number) {
          ::close(shared);
          break;
        }
        const uint64_t index = header->index;
        running->addShared(index, shared, [number, index] { say(Kind::taken, number, {}, index); });
        break;
      }
      case Kind::finish: {
        if (!running || header->exportNumber != number) break;
        auto finished = running->finish();
        if (finished) {
          running.reset();
          say(Kind::finished, number);
          break;
        }
        end();  // and its file
        if (failureSaid != number) say(Kind::failed, number, finished.error().message);
        break;
      }
      case Kind::cancel:
        if (header->exportNumber == number) end();
        break;
      default:
        end();
        return 2;  // not the app's words
    }
  }
  end();
  return 0;
}
