#include "encoder/image_decoder.h"

#include <libdeflate.h>
#include <spng.h>
#include <turbojpeg.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/c_handle.h"
#include "media/frame_header.h"

namespace trevolin::encoder {
namespace {

constexpr int kMaxSide = 1920;
// What a frame's chunks, and its text and colour-profile chunks once inflated, may take in the
// general decoder: no more than a frame message can carry at all.
constexpr std::size_t kMaxChunkMemory = 24000000;
constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool isType(const uint8_t* type, const char (&name)[5]) {
  return std::memcmp(type, name, 4) == 0;
}

bool isLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Neither the decompressor nor the TurboJPEG handle may be shared between threads; each thread
// that decodes makes its own once.
struct Decompressor {
  libdeflate_decompressor* get() {
    if (!handle) handle.reset(libdeflate_alloc_decompressor());
    return handle.get();
  }
  CHandle<libdeflate_decompressor, libdeflate_free_decompressor> handle;
};
thread_local Decompressor decompressor;

void destroyTurboJpeg(void* handle) {
  tjDestroy(handle);
}
struct TurboJpeg {
  tjhandle get() {
    if (!handle) handle.reset(tjInitDecompress());
    return handle.get();
  }
  CHandle<void, destroyTurboJpeg> handle;
};
thread_local TurboJpeg turboJpeg;

// What the last frame this thread decoded needed, kept for the next (a frame's few megabytes
// taken from the system afresh each time cost a page fault every 4 KB): its image data put
// together, and its rows inflated.
thread_local std::vector<uint8_t> joinedData;
thread_local std::vector<uint8_t> inflatedRows;

// What the chunk walk found: the header's fields and where the image data lies.
struct PngLayout {
  uint8_t bitDepth = 0, colourType = 0, interlace = 0;
  bool transparency = false;  // a tRNS chunk
  // The image data: one IDAT's content where it lies, or several put together in `joinedData`
  // (never more than the frame's own bytes).
  std::span<const uint8_t> data;
  int dataChunks = 0;
};

// Walks every chunk from the signature to IEND, checking each CRC and the order the decoders
// rely on: IHDR first, the IDAT chunks together, PLTE and tRNS before them, IEND last with
// nothing after it (a frame whose end is missing is refused, whether or not its image data
// happens to be whole). An unknown critical chunk is refused: its meaning cannot be ignored.
bool walkChunks(std::span<const uint8_t> image, PngLayout& layout) {
  const std::size_t size = image.size();
  std::size_t at = kPngSignature.size();
  if (size < at) return false;
  bool first = true, inData = false, afterData = false;
  while (true) {
    if (size - at < 12) return false;
    const uint8_t* chunk = image.data() + at;
    const uint32_t length = bigEndian32(chunk);
    if (length > 0x7FFFFFFF || size - at - 12 < length) return false;
    const uint8_t* type = chunk + 4;
    if (!isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) || !isLetter(type[3]))
      return false;
    if (libdeflate_crc32(0, type, 4 + std::size_t{length}) != bigEndian32(type + 4 + length))
      return false;
    const uint8_t* data = type + 4;
    at += 12 + std::size_t{length};

    const bool header = isType(type, "IHDR");
    if (first != header) return false;
    first = false;
    if (header) {
      if (length != 13) return false;
      layout.bitDepth = data[8];
      layout.colourType = data[9];
      // Only deflate and the one filter method exist; interlacing is none or Adam7.
      if (data[10] != 0 || data[11] != 0 || data[12] > 1) return false;
      layout.interlace = data[12];
      continue;
    }
    if (isType(type, "IDAT")) {
      if (afterData) return false;
      inData = true;
      if (++layout.dataChunks == 1) {
        layout.data = {data, length};
        continue;
      }
      if (layout.dataChunks == 2) {
        joinedData.reserve(size);  // all of it lies within the frame
        joinedData.assign(layout.data.begin(), layout.data.end());
      }
      joinedData.insert(joinedData.end(), data, data + length);
      layout.data = joinedData;
      continue;
    }
    if (inData) afterData = true;
    if (isType(type, "IEND")) return length == 0 && afterData && at == size;
    if (isType(type, "PLTE") || isType(type, "tRNS")) {
      if (afterData) return false;
      if (type[0] == 't') layout.transparency = true;
      continue;
    }
    if ((type[0] & 0x20) == 0) return false;  // critical, and not one we know
  }
}

// Reverses one row's filter. `prior` is the row above, already unfiltered (zeros for the
// first); `out` may be `in` itself.
template <std::size_t kPixelBytes>
bool unfilterRow(uint8_t filter, const uint8_t* in, const uint8_t* prior, uint8_t* out,
                 std::size_t length) {
  switch (filter) {
    case 0:
      if (out != in) std::memcpy(out, in, length);
      return true;
    case 1:
      for (std::size_t i = 0; i < kPixelBytes; ++i) out[i] = in[i];
      for (std::size_t i = kPixelBytes; i < length; ++i)
        out[i] = static_cast<uint8_t>(in[i] + out[i - kPixelBytes]);
      return true;
    case 2:
      for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(in[i] + prior[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < kPixelBytes; ++i)
        out[i] = static_cast<uint8_t>(in[i] + (prior[i] >> 1));
      for (std::size_t i = kPixelBytes; i < length; ++i)
        out[i] = static_cast<uint8_t>(in[i] + ((out[i - kPixelBytes] + prior[i]) >> 1));
      return true;
    case 4:
      for (std::size_t i = 0; i < kPixelBytes; ++i) out[i] = static_cast<uint8_t>(in[i] + prior[i]);
      for (std::size_t i = kPixelBytes; i < length; ++i) {
        const int a = out[i - kPixelBytes], b = prior[i], c = prior[i - kPixelBytes];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[i] = static_cast<uint8_t>(in[i] + predicted);
      }
      return true;
    default:
      return false;
  }
}

#if defined(__SSE2__)
// The same for four bytes a pixel (a canvas's RGBA), a pixel's four channels at once: the rows
// of a grainy frame are mostly Paeth and Sub, whose byte-at-a-time loops took most of its decode.
__m128i loadPixel(const uint8_t* p) {
  int32_t value;
  std::memcpy(&value, p, 4);
  return _mm_cvtsi32_si128(value);
}

void storePixel(uint8_t* p, __m128i pixel) {
  const int32_t value = _mm_cvtsi128_si32(pixel);
  std::memcpy(p, &value, 4);
}

bool unfilterRgbaRow(uint8_t filter, const uint8_t* in, const uint8_t* prior, uint8_t* out,
                     std::size_t length) {
  const __m128i zero = _mm_setzero_si128();
  switch (filter) {
    case 1: {
      // A running sum of pixels: within 16 bytes by two shifted adds, then the pixel before.
      __m128i before = zero;
      std::size_t i = 0;
      for (; i + 16 <= length; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi8(x, before);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), x);
        before = _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3));
      }
      for (; i < length; i += 4) {
        before = _mm_add_epi8(loadPixel(in + i), before);
        storePixel(out + i, before);
      }
      return true;
    }
    case 2: {
      std::size_t i = 0;
      for (; i + 16 <= length; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(x, up));
      }
      for (; i < length; ++i) out[i] = static_cast<uint8_t>(in[i] + prior[i]);
      return true;
    }
    case 3: {
      const __m128i one = _mm_set1_epi8(1);
      __m128i left = zero;
      for (std::size_t i = 0; i < length; i += 4) {
        const __m128i up = loadPixel(prior + i);
        // (left + up) >> 1: the rounded-up mean less the bit it rounded.
        const __m128i mean =
            _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
        left = _mm_add_epi8(loadPixel(in + i), mean);
        storePixel(out + i, left);
      }
      return true;
    }
    case 4: {
      // In 16 bits a channel: a the pixel before, b the one above, c the one above a.
      const __m128i low = _mm_set1_epi16(0xFF);
      __m128i a = zero, c = zero;
      for (std::size_t i = 0; i < length; i += 4) {
        const __m128i b = _mm_unpacklo_epi8(loadPixel(prior + i), zero);
        const __m128i x = _mm_unpacklo_epi8(loadPixel(in + i), zero);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i sum = _mm_add_epi16(bc, ac);
        const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
        const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
        const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
        // a when pa <= pb and pa <= pc; else b when pb <= pc; else c.
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i useC = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(useC, c), _mm_andnot_si128(useC, b));
        const __m128i predicted =
            _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
        a = _mm_and_si128(_mm_add_epi16(x, predicted), low);
        c = b;
        storePixel(out + i, _mm_packus_epi16(a, a));
      }
      return true;
    }
    default:
      return unfilterRow<4>(filter, in, prior, out, length);
  }
}
#endif

// Inflates the image data into exactly `out`: the zlib stream must fill it, end there and end
// the data, its Adler-32 right.
bool inflateData(const PngLayout& layout, std::span<uint8_t> out) {
  const std::span<const uint8_t> stream = layout.data;
  libdeflate_decompressor* inflater = decompressor.get();
  std::size_t used = 0;
  return inflater &&
         libdeflate_zlib_decompress_ex(inflater, stream.data(), stream.size(), out.data(),
                                       out.size(), &used, nullptr) == LIBDEFLATE_SUCCESS &&
         used == stream.size();
}

// How many bytes the rows inflate to, each with its filter byte (each interlacing pass's rows
// too); nothing for a colour type that does not exist.
std::optional<std::size_t> inflatedSize(const PngLayout& layout, uint32_t width, uint32_t height) {
  constexpr std::array<uint8_t, 7> kChannels = {1, 0, 3, 1, 2, 0, 4};
  if (layout.colourType >= kChannels.size() || kChannels[layout.colourType] == 0)
    return std::nullopt;
  const std::size_t bits = std::size_t{kChannels[layout.colourType]} * layout.bitDepth;
  auto rows = [bits](std::size_t columns, std::size_t count) {
    return columns == 0 || count == 0 ? 0 : count * (1 + (columns * bits + 7) / 8);
  };
  if (layout.interlace == 0) return rows(width, height);
  // Adam7: each pass's first column and row, and its steps.
  constexpr std::array<std::array<uint8_t, 4>, 7> kPasses = {{
      {0, 0, 8, 8},
      {4, 0, 8, 8},
      {0, 4, 4, 8},
      {2, 0, 4, 4},
      {0, 2, 2, 4},
      {1, 0, 2, 2},
      {0, 1, 1, 2},
  }};
  std::size_t total = 0;
  for (const auto& [x, y, xStep, yStep] : kPasses) {
    const std::size_t columns = width > x ? (width - x + xStep - 1) / xStep : 0;
    const std::size_t count = height > y ? (height - y + yStep - 1) / yStep : 0;
    total += rows(columns, count);
  }
  return total;
}

// 8-bit RGB or RGBA, not interlaced, no tRNS: what WebKit writes for a canvas.
bool decodePlainPng(const PngLayout& layout, int width, int height, std::span<uint8_t> rgba) {
  const std::size_t pixelBytes = layout.colourType == 6 ? 4 : 3;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelBytes;
  const std::size_t stride = rowBytes + 1;  // each row opens with its filter byte
  const std::size_t size = stride * static_cast<std::size_t>(height);
  if (inflatedRows.size() < size) inflatedRows.resize(size);
  const std::span<uint8_t> inflated(inflatedRows.data(), size);
  if (!inflateData(layout, inflated)) return false;

  const std::vector<uint8_t> zeros(rowBytes, 0);
  const uint8_t* prior = zeros.data();
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    uint8_t* row = inflated.data() + y * stride;
    uint8_t* out = rgba.data() + y * static_cast<std::size_t>(width) * 4;
    if (pixelBytes == 4) {
#if defined(__SSE2__)
      if (!unfilterRgbaRow(row[0], row + 1, prior, out, rowBytes)) return false;
#else
      if (!unfilterRow<4>(row[0], row + 1, prior, out, rowBytes)) return false;
#endif
      prior = out;
    } else {
      // Unfiltered where it lies (the next row's filter needs the RGB), then widened.
      if (!unfilterRow<3>(row[0], row + 1, prior, row + 1, rowBytes)) return false;
      prior = row + 1;
      for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        out[x * 4] = prior[x * 3];
        out[x * 4 + 1] = prior[x * 3 + 1];
        out[x * 4 + 2] = prior[x * 3 + 2];
        out[x * 4 + 3] = 255;
      }
    }
  }
  return true;
}

// Every other PNG (palette, grey, 16-bit, interlaced, tRNS), with every check on.
bool decodeOtherPng(std::span<const uint8_t> image, int width, int height,
                    std::span<uint8_t> rgba) {
  CHandle<spng_ctx, spng_ctx_free> decoder{spng_ctx_new(0)};
  spng_ctx* ctx = decoder.get();
  if (!ctx) return false;
  spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_image_limits(ctx, kMaxSide, kMaxSide);
  spng_set_chunk_limits(ctx, kMaxChunkMemory, kMaxChunkMemory);
  spng_ihdr header{};
  std::size_t size = 0;
  return spng_set_png_buffer(ctx, image.data(), image.size()) == 0 &&
         spng_get_ihdr(ctx, &header) == 0 && header.width == static_cast<uint32_t>(width) &&
         header.height == static_cast<uint32_t>(height) &&
         spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0 && size == rgba.size() &&
         spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
}

bool decodePng(std::span<const uint8_t> image, int width, int height, std::span<uint8_t> rgba) {
  PngLayout layout;
  if (!walkChunks(image, layout)) return false;
  if (layout.bitDepth == 8 && (layout.colourType == 6 || layout.colourType == 2) &&
      layout.interlace == 0 && !layout.transparency)
    return decodePlainPng(layout, width, height, rgba);
  // libspng takes a stream that inflates to more than the rows, or has bytes after its end: the
  // data is inflated here first, to hold every frame to the same rule.
  auto size = inflatedSize(layout, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  if (!size) return false;
  auto inflated = std::make_unique_for_overwrite<uint8_t[]>(*size);
  return inflateData(layout, {inflated.get(), *size}) && decodeOtherPng(image, width, height, rgba);
}

bool decodeJpeg(std::span<const uint8_t> image, int width, int height, std::span<uint8_t> rgba) {
  tjhandle handle = turboJpeg.get();
  if (!handle) return false;
  int declaredWidth = 0, declaredHeight = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle, image.data(), image.size(), &declaredWidth, &declaredHeight,
                          &subsampling, &colourspace) != 0 ||
      declaredWidth != width || declaredHeight != height)
    return false;
  // A warning (data cut short or damaged, which libjpeg would fill in grey) stops the decoder
  // and refuses the frame, as an error does; a progressive frame's scans are bounded.
  return tjDecompress2(handle, image.data(), image.size(), rgba.data(), width, width * 4, height,
                       TJPF_RGBA, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) == 0;
}

}  // namespace

bool decodeFrame(std::span<const uint8_t> image, int width, int height, std::span<uint8_t> rgba) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return false;
  // The header's size decides before anything is decoded.
  auto size = media::frameImageSize(image);
  if (!size || size->width != static_cast<uint32_t>(width) ||
      size->height != static_cast<uint32_t>(height))
    return false;
  if (image[0] == kPngSignature[0]) return decodePng(image, width, height, rgba);
  return decodeJpeg(image, width, height, rgba);
}

}  // namespace trevolin::encoder
