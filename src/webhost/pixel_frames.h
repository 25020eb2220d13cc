#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridge/operation.h"

// The web host's reading of a frame message from the web process's extension
// (webextension/pixel_message.h): its parameters and its descriptors, as GLib hands them over.
namespace trevolin::webhost {

struct PixelFrame {
  std::string id;
  int64_t index = -1;
  // The frame's pixels mapped read-only; none when the message brought no descriptor, or one
  // that is not a sealed memfd of 1 byte to the largest frame (the request is then answered as
  // an invalid export).
  std::shared_ptr<const AttachedBytes> pixels;
};

// The request `parameters` and `descriptors` make; none (the message is dropped) when the
// parameters are not "(sx)", the id is longer than any export's, or more than one descriptor
// came. Takes nothing from `descriptors` (the message keeps its own descriptors).
std::optional<PixelFrame> readPixelFrame(GVariant* parameters, GUnixFDList* descriptors);

}  // namespace trevolin::webhost
