#pragma once

#include <cstddef>
#include <cstdint>

// What the web process's extension (trevolin-web-extension) and the web host say about an
// export's raw frames. The page calls kPageFunction(id, index, pixels) with the straight RGBA
// rows of a frame (a Uint8ClampedArray, as ImageData holds, or a Uint8Array); the extension copies
// them into a sealed memfd and sends kMessageName to the web view: parameters (id, index) as
// "(sx)", and the memfd as the one descriptor of its list, or none when the page's array was over
// kMaxBytes. The web host answers every such message once the frame is done with (taken,
// refused or dropped), and the extension keeps at most kMaxInFlight unanswered.
namespace trevolin::pixels {

inline constexpr char kMessageName[] = "trevolin-video-pixels";
inline constexpr char kParameters[] = "(sx)";
inline constexpr char kPageFunction[] = "__kadrixVideoPixels";
// The largest export frame: 1920 × 1920 pixels of 4 bytes.
inline constexpr std::size_t kMaxBytes = std::size_t{1920} * 1920 * 4;
// An export's id longer than this is no export's (the bridge's longest request id).
inline constexpr std::size_t kMaxIdBytes = 128 * 128;
// Frames a page may have on their way at once: enough to keep the encoder busy while the page
// draws the next, few enough that the shell never maps more than a few frames' memory.
inline constexpr int kMaxInFlight = 4;

}  // namespace trevolin::pixels
