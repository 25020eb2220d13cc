#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What the app and its encoder process (trevolin-encoder) say to each other over one stream
// socket: each message is a fixed header and a payload of `length` bytes.
//
//   app → encoder   start     export, payload StartSettings then the file's path
//                   frame     export, index, payload the image's bytes (PNG or JPEG)
//                   pixels    export, index, payload width × height × 4 bytes of straight RGBA
//                   finish    export
//                   cancel    export
//                   shared    export, index, no payload: beside the header, a memfd sealed
//                             against writing and resizing holding the width × height × 4 bytes
//   encoder → app   started   export (the file is open and the encoder runs)
//                   finished  export (the file is complete)
//                   failed    export, payload the message for the page; the export is over
//                   taken     export, index: done with that shared frame's memory
//
// Frames are not answered: a frame the encoder cannot take is said by "failed" as soon as it is
// found, and "finish" is answered once every frame before it is written. The encoder reads the
// next frame only when it has room for it, so a full socket is its back-pressure. A shared frame
// takes no room in the socket, so the app keeps at most kMaxSharedFrames of an export's not yet
// "taken".
namespace trevolin::media::wire {

enum class Kind : uint32_t {
  start = 1,
  frame,
  finish,
  cancel,
  started,
  finished,
  failed,
  pixels,
  shared,
  taken
};

struct Header {
  Kind kind{};
  uint32_t exportNumber = 0;  // which export of this process the message is about
  uint64_t index = 0;         // a frame's index
  uint64_t length = 0;        // the payload's bytes
};

struct StartSettings {
  int32_t width = 0, height = 0, fps = 0;
};

// Larger payloads are a broken peer: a frame's bytes fit a frame message (24,000,000 Base64
// characters, and 1920 × 1920 pixels of 4 bytes), a path or a message fits 4096.
inline constexpr uint64_t kMaxFrameBytes = 18000000;
inline constexpr uint64_t kMaxTextBytes = 4096;
// Shared frames the encoder may hold at once: what its decoding threads have on their hands and
// waiting for them (at most 4 threads), so that a page that draws faster than the encoder takes
// holds no more of its memory than that.
inline constexpr int kMaxSharedFrames = 8;

using Clock = std::chrono::steady_clock;

enum class Io { done, timedOut, closed };

// Writes the header and the payload before `deadline`; never raises SIGPIPE.
Io send(int fd, const Header& header, std::span<const uint8_t> payload, Clock::time_point deadline);
// The same with `descriptor` passed beside the header (SCM_RIGHTS), with no payload.
Io sendDescriptor(int fd, const Header& header, int descriptor, Clock::time_point deadline);
// Reads one message's header before `deadline` (nullopt: none ready by then, `io` says why);
// `readPayload` then reads its payload, which must be read before the next header. A descriptor
// that came beside the header is closed, or, with `descriptor`, put there (-1: none came) for
// the caller to close.
std::optional<Header> receive(int fd, Clock::time_point deadline, Io& io,
                              int* descriptor = nullptr);
Io readPayload(int fd, std::span<uint8_t> into, Clock::time_point deadline);

// A whole message's payload read as text, bounded by kMaxTextBytes.
std::optional<std::string> receiveText(int fd, const Header& header, Clock::time_point deadline);

}  // namespace trevolin::media::wire
