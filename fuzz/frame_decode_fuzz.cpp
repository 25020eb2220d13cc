// Export frames into a 16 x 16 decode, and the size read from their header. Nothing reads out
// of bounds or allocates without bound; a frame that decodes declared 16 x 16 in its header;
// and a PNG's pixels are libspng's. The first byte chooses how the rest is taken:
//   0  as it is (PNG, JPEG or anything);
//   1  as a PNG whose chunk CRCs are written anew, so that changes reach the chunk rules and
//      the inflater rather than stopping at the first CRC;
//   2  as the inflated rows of a 16 x 16 RGBA (second byte even) or RGB frame, compressed and
//      wrapped here, so that changes reach the filters: decoded exactly when libspng decodes
//      them, to the same pixels.
#include <libdeflate.h>
#include <spng.h>

#include <cstring>
#include <optional>
#include <vector>

#include "encoder/image_decoder.h"
#include "fuzz.h"
#include "media/frame_header.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kSide = 16;

uint32_t read32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void put32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void appendChunk(Bytes& png, const char* type, const Bytes& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(png, libdeflate_crc32(0, png.data() + typeAt, data.size() + 4));
}

void rewriteCrcs(Bytes& png) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = read32(png.data() + at);
    if (png.size() - at - 12 < length) return;
    const uint32_t crc = libdeflate_crc32(0, png.data() + at + 4, std::size_t{length} + 4);
    for (int i = 0; i < 4; ++i)
      png[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + std::size_t{length};
  }
}

Bytes wrapRows(bool alpha, const uint8_t* rows, std::size_t size) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put32(header, kSide);
  put32(header, kSide);
  header.insert(header.end(), {8, static_cast<uint8_t>(alpha ? 6 : 2), 0, 0, 0});
  appendChunk(png, "IHDR", header);
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  Bytes stream(libdeflate_zlib_compress_bound(compressor, size));
  stream.resize(libdeflate_zlib_compress(compressor, rows, size, stream.data(), stream.size()));
  libdeflate_free_compressor(compressor);
  appendChunk(png, "IDAT", stream);
  appendChunk(png, "IEND", {});
  return png;
}

std::optional<Bytes> libspngDecode(const Bytes& png) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  Bytes rgba(kSide * kSide * 4);
  const bool ok =
      spng_decode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  spng_ctx_free(ctx);
  if (!ok) return std::nullopt;
  return rgba;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0] % 3;
  Bytes image;
  if (mode == 2) {
    // Rows beyond what the frame holds are cut off: libspng ignores them, the decoder refuses.
    const bool alpha = data[1] % 2 == 0;
    const std::size_t rows = kSide * (1 + kSide * (alpha ? 4 : 3));
    image = wrapRows(alpha, data + 2, std::min(size - 2, rows));
  } else {
    image.assign(data + 1, data + size);
    if (mode == 1) rewriteCrcs(image);
  }

  Bytes rgba(kSide * kSide * 4);
  const bool decoded = trevolin::encoder::decodeFrame(image, kSide, kSide, rgba);
  const auto declared = trevolin::media::frameImageSize(image);
  if (decoded) FUZZ_CHECK(declared && declared->width == kSide && declared->height == kSide);

  const bool isPng = !image.empty() && image[0] == 0x89;
  if (isPng && (decoded || mode == 2)) {
    auto reference = libspngDecode(image);
    if (mode == 2) FUZZ_CHECK(decoded == reference.has_value());
    if (decoded && reference) FUZZ_CHECK(rgba == *reference);
  }
  return 0;
}
