// Export frames: the size read from the header alone, and the decoder (its own for the PNGs a
// canvas gives, libspng for every other PNG, TurboJPEG), against libspng and TurboJPEG on
// fixtures made here, intact and damaged; then their pixels over white and in YUV 4:2:0.
#include <gtest/gtest.h>
#include <spng.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "encoder/frame_pixels.h"
#include "encoder/image_decoder.h"
#include "media/frame_header.h"

namespace trevolin {
namespace {

using Bytes = std::vector<uint8_t>;
using media::ImageSize;

// The standard fixes mt19937's sequence, so a size and a seed name the same bytes on each run.
// ConvertsStraightPixelsWhereTheyAre relies on this to rebuild its input for comparison.
Bytes noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Big-endian, as PNG stores its integers: 16 goes out as 00 00 00 10.
void put32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Does no bounds check of its own: at + 3 must lie inside the bytes.
uint32_t read32(const Bytes& bytes, std::size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
         (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

void appendChunk(Bytes& png, const char* type, const Bytes& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so it starts here and spans
  // data.size() + 4 bytes.
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(png,
        static_cast<uint32_t>(crc32(0, png.data() + typeAt, static_cast<uInt>(data.size() + 4))));
}

// Where each chunk starts (its length field).
std::vector<std::size_t> chunkStarts(const Bytes& png) {
  std::vector<std::size_t> starts;
  // The 8 skips the signature, and 12 is what a chunk takes besides its data: length, type and
  // CRC, 4 bytes each. The bound keeps read32() inside the buffer, and a length that points past
  // the end stops the walk.
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + read32(png, at)) starts.push_back(at);
  return starts;
}

// Gives the first chunk of that type, so with several IDATs it is the earliest one. A missing type
// fails the test but still returns 0, since ADD_FAILURE() does not stop it.
std::size_t chunkAt(const Bytes& png, const char* type) {
  for (std::size_t at : chunkStarts(png)) {
    if (std::equal(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(at + 4))) return at;
  }
  ADD_FAILURE() << "no " << type;
  return 0;
}

// Writes the chunk's CRC again after its data was changed, so only the later checks see it.
void restoreCrc(Bytes& png, std::size_t at) {
  // The length field must still be right, because it decides both how much is summed and where the
  // CRC lies: at + 8 + length.
  const uint32_t length = read32(png, at);
  const auto crc = static_cast<uint32_t>(crc32(0, png.data() + at + 4, length + 4));
  for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// A PNG of our own making, so each row's filter and each chunk can be chosen.
struct PngParts {
  // Nothing ties the size to the scanlines: writePng() writes both as given, which lets a test
  // declare 100000 x 100000 over 16 rows or leave a row out.
  uint32_t width = 16, height = 16;
  uint8_t bitDepth = 8, colourType = 6;
  Bytes palette;    // PLTE, when not empty
  Bytes scanlines;  // each row its filter byte and its bytes, as inflated
  int level = 6;    // zlib's; 0 stores the rows as they are
  int idatCount = 1;
  Bytes afterStream;  // bytes inside the last IDAT after the zlib stream
  bool iend = true;
};

Bytes writePng(const PngParts& parts) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put32(header, parts.width);
  put32(header, parts.height);
  // The three zeros are the compression method, the filter method and no interlacing.
  header.insert(header.end(), {parts.bitDepth, parts.colourType, 0, 0, 0});
  appendChunk(png, "IHDR", header);
  // An ancillary chunk with 10 bytes of data ("Comment", a zero, "hi"). RefusesDamagedPngs counts
  // on that length to find its CRC.
  appendChunk(png, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
  if (!parts.palette.empty()) appendChunk(png, "PLTE", parts.palette);
  // compressBound() gives the worst case for the buffer. compress2() then puts the real length in
  // size, and the resize below drops the unused tail.
  uLongf size = compressBound(static_cast<uLong>(parts.scanlines.size()));
  Bytes stream(size);
  EXPECT_EQ(compress2(stream.data(), &size, parts.scanlines.data(),
                      static_cast<uLong>(parts.scanlines.size()), parts.level),
            Z_OK);
  stream.resize(size);
  stream.insert(stream.end(), parts.afterStream.begin(), parts.afterStream.end());
  // Uneven pieces, one of them empty when there are three or more.
  std::size_t from = 0;
  for (int i = 0; i < parts.idatCount; ++i) {
    // For a stream of 300 bytes and four IDATs the pieces are 0 to 100, an empty one, 100 to 200
    // and 200 to 300. The last piece takes whatever is left, so rounding in the division loses
    // nothing.
    std::size_t to =
        i + 1 == parts.idatCount ? stream.size() : (i == 1 ? from : from + stream.size() / 3);
    appendChunk(png, "IDAT",
                Bytes(stream.begin() + static_cast<std::ptrdiff_t>(from),
                      stream.begin() + static_cast<std::ptrdiff_t>(to)));
    from = to;
  }
  if (parts.iend) appendChunk(png, "IEND", {});
  return png;
}

// Filters `pixels` (rows of `rowBytes`) with each row's filter taken from `filters` in turn.
Bytes filterRows(const Bytes& pixels, std::size_t rowBytes, std::size_t pixelBytes,
                 const std::vector<uint8_t>& filters) {
  // The predictions come from the unfiltered pixels, which are what a decoder has rebuilt by the
  // time it needs them. Neighbours left of the row or above the first one count as zero. The
  // filters must be 0 to 4, the entries of predicted; an unknown filter is patched in later by the
  // test that wants one.
  Bytes out;
  const Bytes zeros(rowBytes, 0);
  for (std::size_t y = 0; y * rowBytes < pixels.size(); ++y) {
    const uint8_t* row = pixels.data() + y * rowBytes;
    const uint8_t* prior = y == 0 ? zeros.data() : row - rowBytes;
    const uint8_t filter = filters[y % filters.size()];
    out.push_back(filter);
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= pixelBytes ? row[i - pixelBytes] : 0, b = prior[i],
                c = i >= pixelBytes ? prior[i - pixelBytes] : 0;
      // Distances of a (left), b (above) and c (above left) from a + b - c, simplified. The
      // nearest wins, and ties go to a, then b, then c. With a = 0, b = 3, c = 2 they are 1, 2 and
      // 1, so a is chosen over c.
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      const int predicted[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
      // The difference wraps modulo 256, and the decoder's addition wraps back: 5 predicted as 10
      // is stored as 251.
      out.push_back(static_cast<uint8_t>(row[i] - predicted[filter]));
    }
  }
  return out;
}

// A frame of noise, 16 rows of `width`, in 8-bit RGBA or RGB, the rows filtered as `filters` say.
// Values kept within a few of each other (`spread`) make Paeth's ties common.
PngParts plainPng(uint8_t colourType = 6, std::vector<uint8_t> filters = {0, 1, 2, 3, 4},
                  uint8_t spread = 0xFF, uint32_t width = 16) {
  PngParts parts;
  parts.width = width;
  parts.colourType = colourType;
  const std::size_t pixelBytes = colourType == 6 ? 4 : 3;
  Bytes pixels = noise(width * 16 * pixelBytes, 7);
  // A mask and not a limit: 0x03 leaves values 0 to 3, while 0xFF changes nothing.
  for (auto& value : pixels) value &= spread;
  parts.scanlines = filterRows(pixels, width * pixelBytes, pixelBytes, filters);
  return parts;
}

// A 16 x 16 frame with a palette of 16 colours, for the general decoder.
PngParts palettePng() {
  PngParts parts;
  parts.colourType = 3;
  parts.palette = noise(16 * 3, 3);
  Bytes indices = noise(16 * 16, 4);
  // Keeps each index below 16, so that it has an entry in the palette.
  for (auto& index : indices) index &= 0x0F;
  parts.scanlines = filterRows(indices, 16, 1, {0});
  return parts;
}

// libspng with every check on: the reference.
std::optional<Bytes> libspngDecode(const Bytes& png) {
  // A failure at either step, the header or the pixels, comes back as nullopt. SPNG_DECODE_TRNS
  // turns a tRNS chunk into alpha, which would otherwise be left out of the result.
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  std::size_t size = 0;
  std::optional<Bytes> pixels;
  if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
    pixels.emplace(size);
    if (spng_decode_image(ctx, pixels->data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
      pixels.reset();
  }
  spng_ctx_free(ctx);
  return pixels;
}

// Hands decodeFrame() an output of exactly width * height * 4 bytes and turns a refusal into
// nullopt, so a test can compare pixels and refusals alike.
std::optional<Bytes> decode(const Bytes& image, int width = 16, int height = 16) {
  Bytes rgba(static_cast<std::size_t>(width * height * 4));
  if (!encoder::decodeFrame(image, width, height, rgba)) return std::nullopt;
  return rgba;
}

// libspng's encoder, for the kinds of PNG the general decoder takes.
struct SpngImage {
  const char* name;
  uint8_t colourType, bitDepth, interlace;
  bool transparency;
};

Bytes encodeWithSpng(const SpngImage& kind, uint32_t width, uint32_t height, unsigned seed) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = width;
  header.height = height;
  header.bit_depth = kind.bitDepth;
  header.color_type = kind.colourType;
  header.interlace_method = kind.interlace;
  spng_set_ihdr(ctx, &header);
  const int channels = kind.colourType == 6   ? 4
                       : kind.colourType == 2 ? 3
                       : kind.colourType == 4 ? 2
                                              : 1;
  // Rows are packed and rounded up to whole bytes: 21 pixels of 4 bits are 84 bits, which take 11
  // bytes.
  const uint32_t rowBytes = (width * static_cast<uint32_t>(channels * kind.bitDepth) + 7) / 8;
  Bytes pixels = noise(rowBytes * height, seed);
  if (kind.colourType == 3) {
    spng_plte palette{};
    palette.n_entries = 16;
    for (uint32_t i = 0; i < 16; ++i)
      palette.entries[i] = {uint8_t(i * 16), uint8_t(255 - i), uint8_t(i * 7), 255};
    spng_set_plte(ctx, &palette);
    // At 8 bits an index could point past the 16 entries. At 4 bits each half byte is already 0 to
    // 15, and a mask would blank every other pixel.
    if (kind.bitDepth == 8) {
      for (auto& index : pixels) index &= 0x0F;
    }
  }
  if (kind.transparency) {
    spng_trns transparency{};
    if (kind.colourType == 3) {
      // The first four entries get alpha 0, 60, 120 and 180; entries without a tRNS value are
      // opaque.
      transparency.n_type3_entries = 4;
      for (int i = 0; i < 4; ++i) transparency.type3_alpha[i] = static_cast<uint8_t>(i * 60);
    } else {
      // For RGB, tRNS names one colour that is transparent. Taking it from the first pixel and
      // copying it to the second makes sure the image has that colour, which noise alone would
      // not. The offsets hold for 8-bit RGB only.
      transparency.red = pixels[0];
      transparency.green = pixels[1];
      transparency.blue = pixels[2];
      pixels[3] = pixels[0], pixels[4] = pixels[1], pixels[5] = pixels[2];
    }
    spng_set_trns(ctx, &transparency);
  }
  EXPECT_EQ(
      spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0)
      << kind.name;
  std::size_t size = 0;
  int error = 0;
  auto* out = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
  Bytes png(out, out + size);
  // libspng hands the encoded buffer over to the caller, so freeing the context does not release
  // it.
  free(out);
  spng_ctx_free(ctx);
  return png;
}

Bytes jpeg(int width, int height, int subsampling, int flags, int pixelFormat = TJPF_RGB) {
  const int channels = tjPixelSize[pixelFormat];
  Bytes pixels = noise(static_cast<std::size_t>(width * height * channels), 9);
  tjhandle handle = tjInitCompress();
  // A null pointer with size 0 lets TurboJPEG allocate the output, which must then go back through
  // tjFree().
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(handle, pixels.data(), width, 0, height, pixelFormat, &out, &size,
                        subsampling, 90, flags),
            0);
  Bytes bytes(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

// TurboJPEG on its own: the reference.
Bytes turboJpegDecode(const Bytes& image, int width, int height) {
  // JPEG has no alpha, and TurboJPEG fills it with 255 for TJPF_RGBA. The result is compared byte
  // for byte, so the decoder under test must give the same pixels as these default flags do.
  Bytes rgba(static_cast<std::size_t>(width * height * 4));
  tjhandle handle = tjInitDecompress();
  EXPECT_EQ(tjDecompress2(handle, image.data(), image.size(), rgba.data(), width, 0, height,
                          TJPF_RGBA, 0),
            0);
  tjDestroy(handle);
  return rgba;
}

// Each case is built by writePng() and decoded twice, by the decoder under test and by libspng.
// Some cases split the stream over several IDATs, so that inflating has to carry on across chunk
// borders and an empty chunk.
TEST(FrameDecodeTest, DecodesTheCanvasPngsItselfUndoingEveryFilter) {
  struct Case {
    const char* name;
    uint8_t colourType;
    std::vector<uint8_t> filters;
    int idatCount = 1;
    uint8_t spread = 0xFF;
    uint32_t width = 16;
  };
  const Case cases[] = {
      {"RGBA, no filter", 6, {0}},
      {"RGBA, Sub", 6, {1}},
      {"RGBA, Up", 6, {2}},
      {"RGBA, Average", 6, {3}},
      {"RGBA, Paeth", 6, {4}},
      {"RGBA, Paeth's ties", 6, {4}, 1, 0x03},
      {"RGBA, every filter by turns", 6, {4, 3, 2, 1, 0}, 4},
      // Rows that end past a whole number of 16-byte blocks.
      {"RGBA, every filter by turns, 18 wide", 6, {1, 2, 3, 4, 0}, 1, 0xFF, 18},
      {"RGBA, every filter by turns, 2 wide", 6, {1, 2, 3, 4, 0}, 1, 0xFF, 2},
      {"RGB, no filter", 2, {0}},
      {"RGB, Sub", 2, {1}},
      {"RGB, Up", 2, {2}},
      {"RGB, Average", 2, {3}},
      {"RGB, Paeth", 2, {4}},
      {"RGB, Paeth's ties", 2, {4}, 1, 0x03},
      {"RGB, every filter by turns", 2, {0, 1, 2, 3, 4}, 3},
  };
  // In RGBA, 18 pixels are 72 bytes, four blocks of 16 and 8 over, and 2 pixels are 8 bytes, less
  // than one block.
  for (const auto& c : cases) {
    PngParts parts = plainPng(c.colourType, c.filters, c.spread, c.width);
    parts.idatCount = c.idatCount;
    const Bytes png = writePng(parts);
    auto decoded = decode(png, static_cast<int>(c.width));
    ASSERT_TRUE(decoded) << c.name;
    auto reference = libspngDecode(png);
    // Also checks the fixture: if libspng refused it, writePng() or filterRows() would be at fault
    // and a match would mean nothing.
    ASSERT_TRUE(reference) << c.name;
    EXPECT_EQ(*decoded, *reference) << c.name;
    if (c.colourType == 2) {
      for (std::size_t i = 3; i < decoded->size(); i += 4) ASSERT_EQ((*decoded)[i], 255) << c.name;
    }
  }
}

// The kinds differ in colour type, depth, transparency and interlacing. Plain 8-bit RGBA and RGB
// are here too, written by libspng's encoder, which picks its own filters and chunk sizes.
TEST(FrameDecodeTest, DecodesEveryOtherPngAsLibspngDoes) {
  const SpngImage kinds[] = {
      {"RGBA", 6, 8, 0, false},
      {"RGB", 2, 8, 0, false},
      {"palette with tRNS", 3, 8, 0, true},
      {"palette, 4 bits", 3, 4, 0, false},
      {"grey", 0, 8, 0, false},
      {"grey, 1 bit", 0, 1, 0, false},
      {"grey and alpha", 4, 8, 0, false},
      {"RGBA, 16 bits", 6, 16, 0, false},
      {"grey, 16 bits", 0, 16, 0, false},
      {"RGB with tRNS", 2, 8, 0, true},
      {"RGBA, interlaced", 6, 8, 1, false},
      {"RGB, interlaced", 2, 8, 1, false},
  };
  for (const auto& kind : kinds) {
    // Odd sizes, so that the last pixels of a row and the interlacing passes are partial.
    const Bytes png = encodeWithSpng(kind, 21, 13, 5);
    // 8 bytes of signature, 8 of length and type, then offset 12 in the IHDR data, after width,
    // height, depth, colour type, compression and filter. Without this check an encoder that
    // ignored the option would leave interlacing untested.
    ASSERT_EQ(png[8 + 8 + 12], kind.interlace) << kind.name;  // the IHDR's interlace method
    auto decoded = decode(png, 21, 13);
    ASSERT_TRUE(decoded) << kind.name;
    EXPECT_EQ(*decoded, *libspngDecode(png)) << kind.name;
  }
}

// Each change gets the parts and the PNG already written from them. It either edits the bytes in
// place or alters the parts and writes the PNG anew.
TEST(FrameDecodeTest, RefusesDamagedPngs) {
  using Change = std::function<void(PngParts&, Bytes&)>;
  // Offsets count from the chunk's start: 0 is the length, 4 the type, 8 the data, and 8 plus the
  // data's length the CRC. With keepCrc the CRC is made to fit the changed data, so the refusal
  // has to come from a later check.
  auto flip = [](const char* type, std::size_t offset, bool keepCrc) {
    return [=](PngParts&, Bytes& png) {
      const std::size_t at = chunkAt(png, type);
      png[at + offset] ^= 0x01;
      if (keepCrc) restoreCrc(png, at);
    };
  };
  auto rebuild = [](std::function<void(PngParts&)> change) {
    return [=](PngParts& parts, Bytes& png) {
      change(parts);
      png = writePng(parts);
    };
  };
  const std::size_t idatData = 8;
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"a flipped byte in the header's CRC", flip("IHDR", 8 + 13, false)},
      {"a flipped byte in the image data's CRC",
       [](PngParts&, Bytes& png) { png[chunkAt(png, "IEND") - 1] ^= 1; }},
      {"a flipped byte in a text chunk's CRC", flip("tEXt", 8 + 10 + 2, false)},
      {"a flipped byte in the end's CRC", [](PngParts&, Bytes& png) { png.back() ^= 1; }},
      {"a flipped byte in the image data",
       [&](PngParts& parts, Bytes& png) {
         parts.level = 0;  // stored: the byte changes a pixel, and only the Adler-32 sees it
         png = writePng(parts);
         // Stored data follows 2 bytes of zlib header and 5 of block header, so byte 40 of the
         // IDAT is byte 33 of the scanlines. That is a pixel in both bases: in the first row of
         // the RGBA one (65 bytes a row) and the last byte of the second row of the palette one
         // (17 a row). Hitting a filter byte instead could get the image refused for another
         // reason.
         flip("IDAT", idatData + 40, true)(parts, png);
       }},
      {"a flipped byte in the Adler-32",
       [](PngParts&, Bytes& png) {
         const std::size_t at = chunkAt(png, "IDAT");
         // The chunk's data ends with the 4 bytes of the Adler-32, as both bases have a single
         // IDAT with nothing after the stream, so 2 back from the CRC is its third byte.
         png[at + 8 + read32(png, at) - 2] ^= 1;
         restoreCrc(png, at);
       }},
      {"cut in half", [](PngParts&, Bytes& png) { png.resize(png.size() / 2); }},
      {"cut inside the last chunk", [](PngParts&, Bytes& png) { png.resize(png.size() - 3); }},
      {"no end", rebuild([](PngParts& parts) { parts.iend = false; })},
      {"bytes after the end", [](PngParts&, Bytes& png) { png.push_back(0); }},
      {"a chunk after the end", [](PngParts&, Bytes& png) { appendChunk(png, "tEXt", {'a', 0}); }},
      {"bytes after the zlib stream", rebuild([](PngParts& parts) { parts.afterStream = {0}; })},
      {"a row missing", rebuild([](PngParts& parts) {
         // One row of the 16 with its filter byte: 1040 / 16 = 65 bytes in RGBA, 272 / 16 = 17
         // with the palette. The zlib stream itself stays valid, so only the count of bytes gives
         // it away.
         parts.scanlines.resize(parts.scanlines.size() - parts.scanlines.size() / 16);
       })},
      {"a byte missing", rebuild([](PngParts& parts) { parts.scanlines.pop_back(); })},
      {"a byte too many", rebuild([](PngParts& parts) { parts.scanlines.push_back(0); })},
      {"an unknown filter", rebuild([](PngParts& parts) { parts.scanlines[0] = 5; })},
      {"an unknown critical chunk",
       [](PngParts&, Bytes& png) {
         // An IEND has no data, so the whole chunk is the last 12 bytes. It is put back after the
         // new chunk, whose capital first letter is what marks it as critical.
         Bytes end(png.end() - 12, png.end());
         png.resize(png.size() - 12);
         appendChunk(png, "CRIT", {1});
         png.insert(png.end(), end.begin(), end.end());
       }},
      {"a chunk between the image data",
       [](PngParts& parts, Bytes& png) {
         parts.idatCount = 2;
         png = writePng(parts);
         const auto starts = chunkStarts(png);
         // The file now ends IDAT, IDAT, IEND, so the last start but one is the second IDAT. The
         // text chunk is valid in itself; what is wrong is that it splits the IDATs, which must
         // follow one another.
         const std::size_t second = starts[starts.size() - 2];
         Bytes rest(png.begin() + static_cast<std::ptrdiff_t>(second), png.end());
         png.resize(second);
         appendChunk(png, "tEXt", {'a', 0});
         png.insert(png.end(), rest.begin(), rest.end());
       }},
  };
  // One base for each PNG path, so the damage is tried on the decoder's own code and on the
  // general one.
  const std::pair<const char*, PngParts> bases[] = {{"RGBA", plainPng()},
                                                    {"palette", palettePng()}};
  for (const auto& [kind, intact] : bases) {
    // The intact image must decode first, or the refusals below would prove nothing about the
    // damage.
    ASSERT_TRUE(decode(writePng(intact))) << kind;
    for (const auto& c : cases) {
      PngParts parts = intact;
      Bytes png = writePng(parts);
      c.change(parts, png);
      EXPECT_FALSE(decode(png)) << kind << ": " << c.name;
    }
  }
}

TEST(FrameDecodeTest, RefusesOtherSizesAndOtherBytes) {
  const Bytes png = writePng(plainPng());
  const Bytes photo = jpeg(16, 16, TJSAMP_420, 0);
  EXPECT_FALSE(decode(png, 16, 18));
  EXPECT_FALSE(decode(png, 18, 16));
  EXPECT_FALSE(decode(photo, 16, 32));
  EXPECT_FALSE(decode(encodeWithSpng({"grey", 0, 8, 0, false}, 16, 18, 1)));
  // A header declaring 100000 x 100000: refused before anything is decoded or allocated.
  PngParts huge = plainPng();
  // In RGBA this would need 40,000,000,000 bytes. frameImageSize() still reports it as declared,
  // while decode() asks for 16 x 16 and must refuse on the mismatch.
  huge.width = huge.height = 100000;
  EXPECT_EQ(media::frameImageSize(writePng(huge)), (ImageSize{100000, 100000}));
  EXPECT_FALSE(decode(writePng(huge)));
  for (unsigned seed = 1; seed <= 20; ++seed) EXPECT_FALSE(decode(noise(seed * 97, seed))) << seed;
  EXPECT_FALSE(decode({}));
  // The caller's side: sizes out of range, or an output of another length.
  Bytes rgba(16 * 16 * 4);
  EXPECT_FALSE(encoder::decodeFrame(png, 16, 16, std::span(rgba).first(rgba.size() - 1)));
  // 0 x 0 with an empty output agrees in length, and so does -16 x -16 in the next line, as the
  // product is again 1024 bytes. The sizes themselves have to be checked, not just their product.
  EXPECT_FALSE(encoder::decodeFrame(png, 0, 0, {}));
  EXPECT_FALSE(encoder::decodeFrame(png, -16, -16, rgba));
}

TEST(FrameDecodeTest, DecodesJpegsAndRefusesDamagedOnes) {
  struct Case {
    const char* name;
    int subsampling, flags, pixelFormat;
  };
  const Case cases[] = {
      {"baseline 4:2:0", TJSAMP_420, 0, TJPF_RGB},
      {"baseline 4:4:4", TJSAMP_444, 0, TJPF_RGB},
      {"progressive", TJSAMP_420, TJFLAG_PROGRESSIVE, TJPF_RGB},
      {"grey", TJSAMP_GRAY, 0, TJPF_GRAY},
  };
  for (const auto& c : cases) {
    // 48 x 32 is not square, so the swapped 32 x 48 below needs an output of the same length and
    // can be refused only by comparing each side.
    const Bytes photo = jpeg(48, 32, c.subsampling, c.flags, c.pixelFormat);
    auto decoded = decode(photo, 48, 32);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(*decoded, turboJpegDecode(photo, 48, 32)) << c.name;
    for (std::size_t i = 3; i < decoded->size(); i += 4) ASSERT_EQ((*decoded)[i], 255) << c.name;
    EXPECT_FALSE(decode(photo, 32, 48)) << c.name;
    // Cut short anywhere after the header, even only its end marker: libjpeg fills in grey and
    // warns, and the frame is refused.
    for (std::size_t keep : {photo.size() / 2, photo.size() * 3 / 4, photo.size() - 2}) {
      EXPECT_FALSE(
          decode(Bytes(photo.begin(), photo.begin() + static_cast<std::ptrdiff_t>(keep)), 48, 32))
          << c.name << ", " << keep << " of " << photo.size() << " bytes";
    }
  }
}

// Would show state shared between calls, such as one decoder handle used by several threads. The
// expected pixels are decoded beforehand on a single thread.
TEST(FrameDecodeTest, DecodesOnSeveralThreadsAtOnce) {
  const Bytes png = writePng(plainPng()), photo = jpeg(16, 16, TJSAMP_420, 0);
  const Bytes pngPixels = *decode(png), photoPixels = *decode(photo);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(6, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // Each thread has its own output and writes only its own counter, so the test adds no races of
    // its own. The counters are read after the joins.
    threads.emplace_back([&, t] {
      Bytes rgba(16 * 16 * 4);
      for (int i = 0; i < 200; ++i) {
        // Each thread alternates between the formats, and neighbours start on different ones, so
        // PNG and JPEG decoding are likely to overlap.
        const bool isPng = (i + t) % 2 == 0;
        if (!encoder::decodeFrame(isPng ? png : photo, 16, 16, rgba) ||
            rgba != (isPng ? pngPixels : photoPixels))
          ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

TEST(FrameDecodeTest, ReadsTheSizeFromTheHeaderAlone) {
  auto sizeOf = [](const Bytes& bytes) { return media::frameImageSize(bytes); };
  const Bytes png = writePng(plainPng());
  EXPECT_EQ(sizeOf(png), (ImageSize{16, 16}));
  EXPECT_EQ(sizeOf(encodeWithSpng({"grey", 0, 8, 1, false}, 1920, 2, 1)), (ImageSize{1920, 2}));
  for (int flags : {0, TJFLAG_PROGRESSIVE}) {
    const Bytes photo = jpeg(1280, 16, TJSAMP_420, flags);
    EXPECT_EQ(sizeOf(photo), (ImageSize{1280, 16})) << flags;
    // Every cut of the header short of the frame header's width gives nothing.
    std::size_t frameHeader = 0;
    // Looks for the marker 0xC0 to 0xCF that opens the frame header. 0xC4 is in that range but
    // introduces a Huffman table.
    while (!(photo[frameHeader] == 0xFF && (photo[frameHeader + 1] & 0xF0) == 0xC0 &&
             photo[frameHeader + 1] != 0xC4))
      ++frameHeader;
    // Marker 2, length 2, precision 1, height 2 and width 2 bytes: the width ends 9 bytes in. One
    // byte less must give nothing, and exactly this many must be enough.
    const std::size_t complete = frameHeader + 9;
    for (std::size_t keep = 0; keep < complete; ++keep)
      EXPECT_EQ(sizeOf(Bytes(photo.begin(), photo.begin() + static_cast<std::ptrdiff_t>(keep))),
                std::nullopt)
          << keep;
    EXPECT_EQ(sizeOf(Bytes(photo.begin(), photo.begin() + static_cast<std::ptrdiff_t>(complete))),
              (ImageSize{1280, 16}));
  }
  // The signature, the IHDR's length and type, and the width and height take 8 + 8 + 8 = 24 bytes,
  // so no shorter cut holds the whole size.
  for (std::size_t keep = 0; keep < 24; ++keep)
    EXPECT_EQ(sizeOf(Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(keep))),
              std::nullopt)
        << keep;

  // Segments made by hand: SOI, then what the table says, then a baseline frame header of
  // 640 x 480 (precision, height, width, one component).
  const Bytes frame = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x01, 0xE0,
                       0x02, 0x80, 0x01, 0x01, 0x11, 0x00};
  struct Case {
    const char* name;
    Bytes before;
    std::optional<ImageSize> size;
  };
  // Markers 0xC4, 0xC8 and 0xCC share the frame headers' range and must be stepped over by their
  // length. Read as a frame header, the Huffman table here would give 16 x 16. Fill bytes and
  // restart markers have no length to skip by. In the cases expecting nothing, the frame header
  // still follows in the bytes but must not be reached.
  const Case cases[] = {
      {"the frame header first", {}, ImageSize{640, 480}},
      {"a Huffman table, its bytes like a size",
       {0xFF, 0xC4, 0x00, 0x07, 0x00, 0x00, 0x10, 0x00, 0x10},
       ImageSize{640, 480}},
      {"the JPG and DAC markers",
       {0xFF, 0xC8, 0x00, 0x04, 0, 0, 0xFF, 0xCC, 0x00, 0x06, 0, 0, 0, 0},
       ImageSize{640, 480}},
      {"fill bytes and a restart marker",
       {0xFF, 0xFF, 0xFF, 0xD0, 0xFF, 0xE1, 0x00, 0x02},
       ImageSize{640, 480}},
      {"a scan first", {0xFF, 0xDA, 0x00, 0x02}, std::nullopt},
      {"the end first", {0xFF, 0xD9}, std::nullopt},
      {"a segment running past the end", {0xFF, 0xE0, 0xFF, 0xFF}, std::nullopt},
      {"a segment too short for its length", {0xFF, 0xE0, 0x00, 0x01}, std::nullopt},
      {"no marker between segments", {0x00, 0xFF}, std::nullopt},
  };
  for (const auto& c : cases) {
    Bytes bytes = {0xFF, 0xD8};
    bytes.insert(bytes.end(), c.before.begin(), c.before.end());
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    EXPECT_EQ(sizeOf(bytes), c.size) << c.name;
  }
  // The 640 x 480 is there to be read, but a length of 7 covers only itself, the precision and the
  // two sides, with no room for the count of components.
  Bytes shortFrame = {0xFF, 0xD8, 0xFF, 0xC2, 0x00, 0x07, 0x08, 0x01, 0xE0, 0x02, 0x80};
  EXPECT_EQ(sizeOf(shortFrame), std::nullopt) << "a frame header too short for its fields";

  Bytes notHeaderFirst = png;
  // Byte 12 is the first letter of the chunk's type and byte 11 the low byte of its length, which
  // is 13 for an IHDR.
  notHeaderFirst[12] = 'i';
  Bytes longHeader = png;
  longHeader[11] = 14;
  for (const Bytes& other : {notHeaderFirst, longHeader, noise(64, 1), Bytes{0xFF, 0xD8}, Bytes{}})
    EXPECT_EQ(sizeOf(other), std::nullopt);
}

// Each sample as BT.709's limited range has it, within one step of rounding: luma from its pixel,
// chroma from the mean of its 2 x 2; a width past whole blocks of 16 pixels, and white, black
// and grey exactly.
TEST(FrameDecodeTest, ConvertsToYuv420AsBt709Says) {
  // 38 is two blocks of 16 and 6 over, and those 6 columns hold the three exact colours, so the
  // leftover pixels are checked for exact values.
  constexpr int kWidth = 38, kHeight = 4;
  Bytes rgba = noise(kWidth * kHeight * 4, 11);
  const uint8_t exact[][3] = {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}};
  for (int i = 0; i < 3; ++i) {  // a 2 x 2 block of each, at the rows' end
    // Offsets of a 2 x 2 block's pixels, kWidth being one row down. The blocks start at the even
    // columns 32, 34 and 36, so each fills one chroma sample and no noise is averaged in.
    for (int at : {0, 1, kWidth, kWidth + 1})
      std::copy_n(exact[i], 3, &rgba[(kWidth - 6 + 2 * i + at) * 4]);
  }
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  Bytes y(kWidth * kHeight), u(kWidth * kHeight / 4), v(kWidth * kHeight / 4);
  encoder::rgbaToI420(rgba.data(), kWidth, kHeight,
                      {y.data(), u.data(), v.data(), kWidth, kWidth / 2, kWidth / 2});
  auto pixel = [&](int x, int row, int c) { return double(rgba[(row * kWidth + x) * 4 + c]); };
  const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  int off = 0;
  for (int row = 0; row < kHeight; ++row) {
    for (int x = 0; x < kWidth; ++x) {
      const double luma =
          16 + 219 * (kr * pixel(x, row, 0) + kg * pixel(x, row, 1) + kb * pixel(x, row, 2)) / 255;
      // Adds 1 for each sample out of range, so one count covers all three planes. Rounding to the
      // nearest integer explains 0.5, and the rest is slack for the arithmetic.
      off += std::abs(y[row * kWidth + x] - luma) > 0.5 + 1e-3;
    }
  }
  for (int row = 0; row < kHeight; row += 2) {
    for (int x = 0; x < kWidth; x += 2) {
      double mean[3];
      for (int c = 0; c < 3; ++c)
        mean[c] = (pixel(x, row, c) + pixel(x + 1, row, c) + pixel(x, row + 1, c) +
                   pixel(x + 1, row + 1, c)) /
                  4;
      const double luma = kr * mean[0] + kg * mean[1] + kb * mean[2];
      // Blue minus luma reaches (1 - kb) * 255 at most, and the division scales that to a half.
      // Pure blue gives 128 + 224 * 0.5 = 240, the top of the limited range.
      const double cb = 128 + 224 * (mean[2] - luma) / (2 * (1 - kb)) / 255;
      const double cr = 128 + 224 * (mean[0] - luma) / (2 * (1 - kr)) / 255;
      const std::size_t at = row / 2 * kWidth / 2 + x / 2;
      off += std::abs(u[at] - cb) > 0.5 + 1e-2;
      off += std::abs(v[at] - cr) > 0.5 + 1e-2;
    }
  }
  EXPECT_EQ(off, 0);
  // Grey has luma 16 + 219 * 128 / 255 = 125.9, rounded to 126. Colours without a hue have both
  // chroma samples at 128.
  const uint8_t expected[][3] = {{235, 128, 128}, {16, 128, 128}, {126, 128, 128}};
  for (int i = 0; i < 3; ++i) {
    const int x = kWidth - 6 + 2 * i;
    EXPECT_EQ(y[x], expected[i][0]) << i;
    EXPECT_EQ(u[x / 2], expected[i][1]) << i;
    EXPECT_EQ(v[x / 2], expected[i][2]) << i;
  }
}

TEST(FrameDecodeTest, DrawsOverWhite) {
  // Opaque, transparent, half and nearly transparent, in a row longer than a block of four.
  Bytes rgba = {10, 20, 30, 255, 0, 0, 0, 0, 0, 100, 200, 128, 200, 0, 0, 1, 1, 2, 3, 255};
  // For alpha 128, a value of 100 becomes 100 * 128 / 255 + 127 = 177.2, stored as 177. With alpha
  // 1, the 200 gives 255 and the zeros 254. Alpha itself ends as 255 throughout.
  encoder::drawOverWhite(rgba);
  EXPECT_EQ(rgba, (Bytes{10,  20,  30,  255, 255, 255, 255, 255, 127, 177,
                         227, 255, 255, 254, 254, 255, 1,   2,   3,   255}));
}

// Pixels converted where they are (another process's read-only memory), two rows at a time,
// come out as a copy drawn over white and converted whole, and stay as they were.
TEST(FrameDecodeTest, ConvertsStraightPixelsWhereTheyAre) {
  constexpr int kWidth = 38, kHeight = 6;
  // The alpha is noise as well, so blending over white matters for nearly every pixel.
  const Bytes rgba = noise(kWidth * kHeight * 4, 12);
  Bytes copy = rgba;
  encoder::drawOverWhite(copy);
  Bytes planes[2];
  for (Bytes& p : planes) p.assign(kWidth * kHeight * 3 / 2, 0);
  // All three planes sit in one buffer of width * height * 3 / 2 bytes: for 38 x 6, Y starts at 0,
  // U at 228 and V at 285, 342 in all. A single comparison then covers them.
  auto into = [&](Bytes& p) {
    return encoder::Planes{p.data(),
                           p.data() + kWidth * kHeight,
                           p.data() + kWidth * kHeight * 5 / 4,
                           kWidth,
                           kWidth / 2,
                           kWidth / 2};
  };
  encoder::rgbaToI420(copy.data(), kWidth, kHeight, into(planes[0]));
  // Room for two rows of RGBA, 304 bytes, while the image has six rows: the scratch has to be used
  // again for each pair.
  Bytes scratch(kWidth * 4 * 2);
  encoder::straightRgbaToI420(rgba.data(), kWidth, kHeight, into(planes[1]), scratch);
  EXPECT_EQ(planes[1], planes[0]);
  EXPECT_EQ(rgba, noise(kWidth * kHeight * 4, 12));
}

}  // namespace
}  // namespace trevolin
