#include "encoder/frame_pixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

namespace trevolin::encoder {
namespace {

// BT.709 in limited range, in fixed point: luma's weights over 2^15 (summing to 219/255 of it, so
// white is 235), chroma's over 2^13 since they weigh the sum of four pixels (each row summing to
// zero, so grey stays 128).
constexpr int kYR = 5983, kYG = 20127, kYB = 2032;
constexpr int kUR = -824, kUG = -2774, kUB = 3598;
constexpr int kVR = 3598, kVG = -3268, kVB = -330;
constexpr int kYOffset = (16 << 15) + (1 << 14);  // and half a step, to round
constexpr int kCOffset = (128 << 15) + (1 << 14);

uint8_t lumaOf(const uint8_t* p) {
  return static_cast<uint8_t>((kYR * p[0] + kYG * p[1] + kYB * p[2] + kYOffset) >> 15);
}

// The chroma of the 2 x 2 pixels from `top` (and the row below it).
void chromaOf(const uint8_t* top, const uint8_t* bottom, uint8_t* u, uint8_t* v) {
  const int r = top[0] + top[4] + bottom[0] + bottom[4];
  const int g = top[1] + top[5] + bottom[1] + bottom[5];
  const int b = top[2] + top[6] + bottom[2] + bottom[6];
  *u = static_cast<uint8_t>((kUR * r + kUG * g + kUB * b + kCOffset) >> 15);
  *v = static_cast<uint8_t>((kVR * r + kVG * g + kVB * b + kCOffset) >> 15);
}

void blend(uint8_t* p) {
  const unsigned a = p[3];
  const unsigned white = 255 * (255 - a) + 127;
  p[0] = static_cast<uint8_t>((p[0] * a + white) / 255);
  p[1] = static_cast<uint8_t>((p[1] * a + white) / 255);
  p[2] = static_cast<uint8_t>((p[2] * a + white) / 255);
  p[3] = 255;
}

#if defined(__SSE2__)
// The weights of one pixel, twice (two pixels' 16-bit channels R, G, B, A).
__m128i weights(int r, int g, int b) {
  return _mm_set_epi16(0, static_cast<short>(b), static_cast<short>(g), static_cast<short>(r), 0,
                       static_cast<short>(b), static_cast<short>(g), static_cast<short>(r));
}

// Four weighted sums from two `_mm_madd_epi16` results of two pixels each.
__m128i pairSums(__m128i first, __m128i second, __m128i offset) {
  const __m128 a = _mm_castsi128_ps(first), b = _mm_castsi128_ps(second);
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(even, odd), offset), 15);
}

// The luma of the four pixels in `pixels`.
__m128i luma4(__m128i pixels, __m128i weight, __m128i offset) {
  const __m128i zero = _mm_setzero_si128();
  return pairSums(_mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weight),
                  _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weight), offset);
}

// The channels' sums of two 2 x 2 blocks, from four pixels of a row and the four below.
__m128i blockSums(__m128i top, __m128i bottom) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
  const __m128i right =
      _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
  return _mm_unpacklo_epi64(_mm_add_epi16(left, _mm_srli_si128(left, 8)),
                            _mm_add_epi16(right, _mm_srli_si128(right, 8)));
}

// Sixteen pixels of two rows: their 32 luma samples and 8 chroma pairs. Returns how many pixels
// of each row were done.
int convert16(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* yTop, uint8_t* yBottom,
              uint8_t* u, uint8_t* v) {
  const __m128i yWeight = weights(kYR, kYG, kYB), uWeight = weights(kUR, kUG, kUB),
                vWeight = weights(kVR, kVG, kVB);
  const __m128i yOffset = _mm_set1_epi32(kYOffset), cOffset = _mm_set1_epi32(kCOffset);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i t[4], b[4];
    for (int i = 0; i < 4; ++i) {
      t[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + (x + i * 4) * 4));
      b[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + (x + i * 4) * 4));
    }
    auto luma16 = [&](const __m128i* row, uint8_t* out) {
      const __m128i low =
          _mm_packs_epi32(luma4(row[0], yWeight, yOffset), luma4(row[1], yWeight, yOffset));
      const __m128i high =
          _mm_packs_epi32(luma4(row[2], yWeight, yOffset), luma4(row[3], yWeight, yOffset));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    };
    luma16(t, yTop);
    luma16(b, yBottom);
    __m128i sums[4];
    for (int i = 0; i < 4; ++i) sums[i] = blockSums(t[i], b[i]);
    auto chroma8 = [&](__m128i weight, uint8_t* out) {
      const __m128i low =
          pairSums(_mm_madd_epi16(sums[0], weight), _mm_madd_epi16(sums[1], weight), cOffset);
      const __m128i high =
          pairSums(_mm_madd_epi16(sums[2], weight), _mm_madd_epi16(sums[3], weight), cOffset);
      const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128());
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x / 2), packed);
    };
    chroma8(uWeight, u);
    chroma8(vWeight, v);
  }
  return x;
}
#endif

}  // namespace

void drawOverWhite(std::span<uint8_t> rgba) {
  uint8_t* p = rgba.data();
  uint8_t* const end = p + rgba.size();
#if defined(__SSE2__)
  // Opaque pixels (most of them) stay as they are: four at a time are only looked at.
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000U));
  for (; end - p >= 16; p += 16) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(pixels, alpha), alpha)) == 0xFFFF) continue;
    for (int i = 0; i < 16; i += 4) {
      if (p[i + 3] != 255) blend(p + i);
    }
  }
#endif
  for (; p != end; p += 4) {
    if (p[3] != 255) blend(p);
  }
}

void rgbaToI420(const uint8_t* rgba, int width, int height, const Planes& out) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y + 1 < height; y += 2) {
    const uint8_t* top = rgba + static_cast<std::size_t>(y) * rowBytes;
    const uint8_t* bottom = top + rowBytes;
    uint8_t* yTop = out.y + static_cast<std::ptrdiff_t>(y) * out.yStride;
    uint8_t* yBottom = yTop + out.yStride;
    uint8_t* u = out.u + static_cast<std::ptrdiff_t>(y / 2) * out.uStride;
    uint8_t* v = out.v + static_cast<std::ptrdiff_t>(y / 2) * out.vStride;
    int x = 0;
#if defined(__SSE2__)
    x = convert16(top, bottom, width, yTop, yBottom, u, v);
#endif
    for (; x + 1 < width; x += 2) {
      const uint8_t* t = top + static_cast<std::size_t>(x) * 4;
      const uint8_t* b = bottom + static_cast<std::size_t>(x) * 4;
      yTop[x] = lumaOf(t);
      yTop[x + 1] = lumaOf(t + 4);
      yBottom[x] = lumaOf(b);
      yBottom[x + 1] = lumaOf(b + 4);
      chromaOf(t, b, u + x / 2, v + x / 2);
    }
  }
}

void straightRgbaToI420(const uint8_t* rgba, int width, int height, const Planes& out,
                        std::span<uint8_t> scratch) {
  const std::size_t pair = static_cast<std::size_t>(width) * 4 * 2;
  if (scratch.size() < pair) return;
  const auto rows = scratch.first(pair);
  for (int y = 0; y + 1 < height; y += 2) {
    std::memcpy(rows.data(), rgba + static_cast<std::size_t>(y) * (pair / 2), pair);
    drawOverWhite(rows);
    rgbaToI420(rows.data(), width, 2,
               {out.y + static_cast<std::ptrdiff_t>(y) * out.yStride,
                out.u + static_cast<std::ptrdiff_t>(y / 2) * out.uStride,
                out.v + static_cast<std::ptrdiff_t>(y / 2) * out.vStride, out.yStride, out.uStride,
                out.vStride});
  }
}

}  // namespace trevolin::encoder
