// MP4 export through the real encoder process (trevolin-encoder), checked with ffprobe; saving
// through a save dialog that the test answers; import of picked files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "common/base64.h"
#include "common/gobject_ptr.h"
#include "common/uuid.h"
#include "media/encoder_process.h"
#include "media/fakes.h"
#include "media/files.h"
#include "media/gio_copy.h"
#include "media/scratch.h"
#include "media/stalling_place.h"
#include "support.h"

namespace trevolin {
namespace {

using testing::homeState;
using testing::kScope;

// An RGBA image of one colour, or of noise, as PNG bytes.
std::string png(int width, int height, std::array<uint8_t, 4> rgba, bool noise = false,
                unsigned seed = 1) {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    for (int c = 0; c < 4; ++c) {
      pixels[i + static_cast<std::size_t>(c)] =
          noise && c < 3 ? static_cast<uint8_t>(random()) : rgba[static_cast<std::size_t>(c)];
    }
  }
  return testing::rgbaPng(width, height, pixels);
}

// The same as a JPEG (quality 90).
std::string jpeg(int width, int height, std::array<uint8_t, 4> rgba) {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = rgba[i % 4];
  tjhandle compressor = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(compressor, pixels.data(), width, 0, height, TJPF_RGBA, &out, &size,
                        TJSAMP_420, 90, 0),
            0);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(compressor);
  return bytes;
}

Json probe(const std::string& path) {
  return Json::parse(
      testing::commandOutput(
          "ffprobe -v error -print_format json -show_format -show_streams -count_frames '" + path +
          "'"),
      nullptr, false);
}

// A save dialog answered by the test.
// `image` with a compressed chunk ("zTXt" or "iCCP") after its header that inflates to `size`.
std::string withInflatingChunk(const std::string& image, const std::string& type,
                               std::size_t size) {
  std::string content(size, 'A');
  uLongf packedSize = compressBound(content.size());
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
            reinterpret_cast<const Bytef*>(content.data()), content.size(), 9);
  packed.resize(packedSize);
  // Keyword or profile name, its terminator, compression method 0, then the stream.
  std::string chunk = type + "Name" + std::string(2, '\0') + packed;
  auto bigEndian = [](uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
  const std::size_t afterHeader = 8 + 25;  // signature, IHDR
  return image.substr(0, afterHeader) + bigEndian(static_cast<uint32_t>(chunk.size() - 4)) + chunk +
         bigEndian(crc) + image.substr(afterHeader);
}

class ExportTest : public testing::ControllerFixture {
 public:
  void SetUp() override {
    temp = std::filesystem::temp_directory_path() /
           ("trevolin-export-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
    media::Services services;
    services.temporaryDirectory = temp.string();
    services.saveDialog = &dialog;
    services.dialogLimit = dialogLimit;
    services.copyToURI = [this](const std::string& file, const std::string& uri) -> Result<> {
      copiedToURIs.push_back(uri);
      std::error_code error;
      std::filesystem::copy_file(file, temp / "from-uri", error);
      if (uri.rfind("sftp:", 0) != 0) return NativeError{"Operation not supported"};
      return {};
    };
    services.startEncoder = [this](const std::string& id, int64_t w, int64_t h, int64_t fps) {
      return encoder->startExport(id, w, h, fps, temp.string());
    };
    media::install(*controller, std::move(services));
  }
  void TearDown() override { std::filesystem::remove_all(temp); }

  Json request(const Json& body) { return answerTo(body); }
  void start(int w, int h, int fps, const std::string& id = "v") {
    ASSERT_EQ(request({{"operation", "startVideo"},
                       {"id", id},
                       {"width", w},
                       {"height", h},
                       {"fps", fps}})["ok"],
              true);
  }
  // Sends frame 0, answered as whole by its header, then finishes.
  Json damaged(const std::string& image) {
    EXPECT_EQ(frame(0, image)["ok"], true);
    return request({{"operation", "finishVideo"}, {"id", "v"}});
  }
  Json frame(int index, const std::string& image, const std::string& id = "v",
             bool dataURL = false) {
    std::string text = (dataURL ? "data:image/png;base64," : "") + base64::encode(image);
    return request(
        {{"operation", "addVideoFrame"}, {"id", id}, {"index", index}, {"base64", text}});
  }
  // Finishes, saves the video to `destination` through the dialog, returns the two replies.
  std::vector<Json> finishAndSave(const std::filesystem::path& destination,
                                  const std::string& id = "v") {
    post({{"operation", "finishVideo"}, {"id", id}, {"filename", "clip.mp4"}});
    settle();
    if (dialog.pending) dialog.answer(destination.string());
    std::vector<Json> details;
    for (auto& e : takeEvents()) details.push_back(e.detail);
    return details;
  }
  std::vector<std::filesystem::path> leftovers() {
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::directory_iterator(temp)) files.push_back(entry.path());
    return files;
  }

  std::filesystem::path temp;
  std::shared_ptr<media::EncoderProcess> encoder =
      std::make_shared<media::EncoderProcess>(media::EncoderProgram{TREVOLIN_ENCODER});
  media::fakes::ScriptedSaveDialog dialog;
  std::chrono::milliseconds dialogLimit = std::chrono::minutes(10);
  std::vector<std::string> copiedToURIs;
};

TEST_F(ExportTest, WritesH264WithTheRightTimingKeyFramesAndRate) {
  start(320, 240, 10);
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(frame(i, png(320, 240, {0, 0, 0, 255}, true, static_cast<unsigned>(i)))["ok"], true);
  auto out = temp / "saved.mp4";
  auto replies = finishAndSave(out);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["operation"], "finishVideo");
  EXPECT_EQ(replies[0]["saving"], true);
  EXPECT_EQ(replies[0]["bytes"], std::filesystem::file_size(out));
  EXPECT_EQ(replies[1], (Json{{"id", "v"}, {"operation", "saveFile"}, {"ok", true}}));
  EXPECT_EQ(dialog.suggested, std::vector<std::string>{"clip.mp4"});
  EXPECT_EQ(leftovers(),
            std::vector<std::filesystem::path>{out});  // no export or share folder left

  Json info = probe(out.string());
  ASSERT_TRUE(info.is_object()) << "ffprobe failed";
  const Json& video = info["streams"][0];
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["pix_fmt"], "yuv420p");
  EXPECT_EQ(video["width"], 320);
  EXPECT_EQ(video["height"], 240);
  EXPECT_EQ(video["nb_read_frames"], "30");
  EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 3.0, 1e-6);
  // 320 × 240 × 10 is below the floor: 1 Mbit/s on average, for noise the encoder can't beat.
  double rate = std::stod(video["bit_rate"].get<std::string>());
  EXPECT_GT(rate, 0.6e6);
  EXPECT_LT(rate, 1.4e6);
  // Key frames at least every 10 frames; "moov" before "mdat".
  std::string keys = testing::commandOutput(
      "ffprobe -v error -select_streams v -show_entries frame=key_frame -of csv=p=0 '" +
      out.string() + "'");
  int sinceKey = 0, longest = 0;
  for (char c : keys) {
    if (c == '1') sinceKey = 0;
    if (c == '0') longest = std::max(longest, ++sinceKey);
  }
  EXPECT_LT(longest, 10) << keys;
  std::ifstream in(out, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_LT(head.find("moov"), head.find("mdat"));
}

// Whatever the umask, the export on its way and the file waiting for the dialog are the user's
// alone: the temporary directory is shared with every user of the machine.
TEST_F(ExportTest, FilesOnTheirWayArePrivate) {
  auto mode = [](const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
  };
  mode_t before = umask(0);
  start(64, 48, 10);
  ASSERT_EQ(frame(0, png(64, 48, {10, 200, 10, 255}))["ok"], true);
  auto files = leftovers();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(mode(files[0]),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
      << files[0];

  post({{"operation", "finishVideo"}, {"id", "v"}, {"filename", "clip.mp4"}});
  settle();
  ASSERT_TRUE(dialog.pending);
  files = leftovers();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(mode(files[0]), std::filesystem::perms::owner_all) << files[0];
  EXPECT_EQ(mode(files[0] / "clip.mp4"),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  umask(before);
  dialog.answer(std::nullopt);
  takeEvents();
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ExportTest, ThreeFramesAtTenFpsLastThreeTenths) {
  start(64, 48, 10);
  for (int i = 0; i < 3; ++i) frame(i, png(64, 48, {200, 10, 10, 255}));
  auto out = temp / "short.mp4";
  ASSERT_EQ(finishAndSave(out).size(), 2u);
  Json info = probe(out.string());
  EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 0.3, 1e-6);
  EXPECT_EQ(info["streams"][0]["nb_read_frames"], "3");
}

TEST_F(ExportTest, TransparencyIsDrawnOverWhiteAndDataUrlsMatchPlainBase64) {
  std::vector<std::string> hashes;
  for (bool dataURL : {false, true}) {
    start(32, 32, 30);
    frame(0, png(32, 32, {0, 0, 0, 0}), "v", dataURL);    // fully transparent
    frame(1, png(32, 32, {0, 0, 0, 128}), "v", dataURL);  // half black over white
    auto out = temp / (dataURL ? "b.mp4" : "a.mp4");
    finishAndSave(out);
    std::string pixels = testing::decodedRgb24(out);
    ASSERT_EQ(pixels.size(), 2u * 32 * 32 * 3);
    auto at = [&](int frameIndex) {
      return static_cast<unsigned char>(
          pixels[static_cast<std::size_t>(frameIndex * 32 * 32 * 3 + (16 * 32 + 16) * 3)]);
    };
    EXPECT_GE(at(0), 250);       // white
    EXPECT_NEAR(at(1), 127, 6);  // 255 · (1 − 128/255)
    hashes.push_back(
        testing::commandOutput("ffmpeg -v error -i '" + out.string() + "' -f framemd5 -"));
  }
  EXPECT_EQ(hashes[0], hashes[1]);
}

TEST_F(ExportTest, RefusalsEndTheExportAndDeleteItsFile) {
  auto failure = [](const char* op, const char* id, const char* error) {
    return Json{
        {"error", error}, {"id", id}, {"operation", op}, {"ok", false}, {"transportError", false}};
  };
  struct Case {
    int w, h, fps;
    bool ok;
  };
  for (const Case& c :
       {Case{1920, 1080, 60, true}, Case{1921, 1080, 30, false}, Case{14, 16, 30, false},
        Case{33, 32, 30, false}, Case{32, 32, 0, false}, Case{32, 32, 61, false}}) {
    Json reply = request({{"operation", "startVideo"},
                          {"id", "s"},
                          {"width", c.w},
                          {"height", c.h},
                          {"fps", c.fps}});
    if (c.ok) {
      EXPECT_EQ(reply["ok"], true);
      request({{"operation", "cancelVideo"}, {"id", "other"}});
    } else {
      EXPECT_EQ(reply,
                failure("startVideo", "s",
                        "MP4 requires even dimensions, 16\u20131920 pixels and 1\u201360 FPS"));
    }
  }
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(exportBitRate(1920, 1080, 60), 24000000);
  EXPECT_EQ(exportBitRate(640, 360, 30), 1382400);
  EXPECT_EQ(exportBitRate(320, 240, 24), 1000000);

  // Each of these ends the running export; the next frame finds none.
  const std::string good = png(32, 32, {1, 2, 3, 255});
  struct Refusal {
    const char* label;
    std::function<Json(ExportTest&)> send;
    Json reply;
  };
  const Refusal refusals[] = {
      {"frame out of order", [&](ExportTest& t) { return t.frame(1, good); },
       failure("addVideoFrame", "v", "Unexpected video frame")},
      {"repeated frame",
       [&](ExportTest& t) {
         t.frame(0, good);
         return t.frame(0, good);
       },
       failure("addVideoFrame", "v", "Unexpected video frame")},
      {"wrong dimensions", [&](ExportTest& t) { return t.frame(0, png(64, 32, {0, 0, 0, 255})); },
       failure("addVideoFrame", "v", "Invalid PNG frame dimensions")},
      {"not an image", [&](ExportTest& t) { return t.frame(0, "not a png"); },
       failure("addVideoFrame", "v", "Invalid PNG frame dimensions")},
      // Damage past the header is found once the frame has been answered: the next reply says
      // it, here the finish, which waits for every frame.
      {"a chunk whose checksum is wrong",
       [&](ExportTest& t) {
         std::string image = good;
         image[8 + 8 + 13] ^= 1;  // IHDR's CRC
         return t.damaged(image);
       },
       failure("finishVideo", "v", "Invalid PNG frame dimensions")},
      {"image data whose checksum is wrong",
       [&](ExportTest& t) {
         std::string image = good;
         const std::size_t data = image.find("IDAT") + 4;
         const std::size_t length =
             (static_cast<uint8_t>(image[data - 6]) << 8) | static_cast<uint8_t>(image[data - 5]);
         image[data + length - 1] ^= 1;  // the last byte of the Adler-32 sum
         // The chunk's CRC is made right again, so that only the image data's sum is wrong.
         uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(image.data() + data - 4),
                              static_cast<uInt>(length + 4));
         for (int i = 0; i < 4; ++i)
           image[data + length + static_cast<std::size_t>(i)] =
               static_cast<char>(crc >> (24 - 8 * i));
         return t.damaged(image);
       },
       failure("finishVideo", "v", "Invalid PNG frame dimensions")},
      {"a JPEG cut short",
       [&](ExportTest& t) {
         std::string image = jpeg(32, 32, {1, 2, 3, 255});
         return t.damaged(image.substr(0, image.size() / 2));
       },
       failure("finishVideo", "v", "Invalid PNG frame dimensions")},
      {"a JPEG of other dimensions",
       [&](ExportTest& t) { return t.frame(0, jpeg(48, 32, {1, 2, 3, 255})); },
       failure("addVideoFrame", "v", "Invalid PNG frame dimensions")},
      // The text's length alone decides, whatever it holds before the payload (a data URL's
      // media type may be as long as it likes): one character less is taken.
      {"a frame text of 24,000,000 characters",
       [&](ExportTest& t) {
         const std::string payload = "base64," + base64::encode(good);
         std::string text(24000000 - 1 - payload.size(), 'x');
         text += payload;
         EXPECT_EQ(t.request({{"operation", "addVideoFrame"},
                              {"id", "v"},
                              {"index", 0},
                              {"base64", text}})["ok"],
                   true);
         text.insert(0, 1, 'x');
         return t.request(
             {{"operation", "addVideoFrame"}, {"id", "v"}, {"index", 1}, {"base64", text}});
       },
       failure("addVideoFrame", "v", "Invalid or oversized export")},
      {"bad base64",
       [&](ExportTest& t) {
         return t.request(
             {{"operation", "addVideoFrame"}, {"id", "v"}, {"index", 0}, {"base64", "a b"}});
       },
       failure("addVideoFrame", "v", "Invalid or oversized export")},
      {"another export's id", [&](ExportTest& t) { return t.frame(0, good, "w"); },
       failure("addVideoFrame", "w", "Start MP4 export first")},
      {"finish without frames",
       [&](ExportTest& t) { return t.request({{"operation", "finishVideo"}, {"id", "v"}}); },
       failure("finishVideo", "v", "No video frames received")},
      {"second start",
       [&](ExportTest& t) {
         return t.request({{"operation", "startVideo"},
                           {"id", "x"},
                           {"width", 32},
                           {"height", 32},
                           {"fps", 30}});
       },
       failure("startVideo", "x", "An MP4 export is in progress")},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.label);
    start(32, 32, 30);
    EXPECT_EQ(r.send(*this), r.reply);
    EXPECT_EQ(frame(0, good), failure("addVideoFrame", "v", "Start MP4 export first"));
    EXPECT_TRUE(leftovers().empty());
  }
  EXPECT_EQ(request({{"operation", "cancelVideo"}, {"id", "none"}}),
            (Json{{"id", "none"}, {"operation", "cancelVideo"}, {"ok", true}}));
}

// A text or a colour profile that would inflate far past any frame is never inflated: the
// frame's pixels are taken, and the video is made.
TEST_F(ExportTest, ChunksThatWouldInflateFarAreLeftAlone) {
  const std::string good = png(32, 32, {1, 2, 3, 255});
  start(32, 32, 30);
  EXPECT_EQ(frame(0, withInflatingChunk(good, "zTXt", 64 << 20))["ok"], true);
  EXPECT_EQ(frame(1, withInflatingChunk(good, "iCCP", 64 << 20))["ok"], true);
  auto replies = finishAndSave(temp / "chunks.mp4");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["ok"], true) << replies[0];
  EXPECT_EQ(probe((temp / "chunks.mp4").string())["streams"][0]["nb_read_frames"], "2");
}

// JPEG frames (what a page's canvas gives far faster than PNG) are taken as well, and mix
// with PNG ones.
TEST_F(ExportTest, JpegFramesAreTaken) {
  start(32, 32, 30);
  EXPECT_EQ(frame(0, jpeg(32, 32, {220, 30, 30, 255}))["ok"], true);
  EXPECT_EQ(frame(1, png(32, 32, {30, 30, 220, 255}))["ok"], true);
  auto out = temp / "jpeg.mp4";
  ASSERT_EQ(finishAndSave(out).size(), 2u);
  std::string pixels = testing::decodedRgb24(out);
  ASSERT_EQ(pixels.size(), 2u * 32 * 32 * 3);
  const std::size_t middle = (16 * 32 + 16) * 3;
  EXPECT_GT(static_cast<uint8_t>(pixels[middle]), 180);  // red
  EXPECT_LT(static_cast<uint8_t>(pixels[middle + 2]), 80);
  EXPECT_GT(static_cast<uint8_t>(pixels[32 * 32 * 3 + middle + 2]), 180);  // then blue
}

// The disk fills up (the file size limit stands for it) while the export is written: the
// export fails with a message, its file goes, and the next export works once there is room.
TEST_F(ExportTest, AFullDiskEndsTheExportAndLeavesNothing) {
  struct rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  struct rlimit small = before;
  small.rlim_cur = 16 * 1024;
  start(320, 240, 30);
  ASSERT_NE(encoder->pid(), 0);
  ASSERT_EQ(prlimit(encoder->pid(), RLIMIT_FSIZE, &small, nullptr), 0);
  Json failed;
  for (int i = 0; i < 60 && failed.is_null(); ++i) {
    Json reply = frame(i, png(320, 240, {0, 0, 0, 255}, true, static_cast<unsigned>(i)));
    if (reply["ok"] != true) failed = reply;
  }
  if (failed.is_null()) {
    post({{"operation", "finishVideo"}, {"id", "v"}, {"filename", "clip.mp4"}});
    for (auto& e : takeEvents()) failed = e.detail;
  }
  ASSERT_EQ(prlimit(encoder->pid(), RLIMIT_FSIZE, &before, nullptr), 0);
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["error"], "File too large") << failed;  // the write's own error
  EXPECT_FALSE(dialog.pending);
  EXPECT_TRUE(leftovers().empty());
  start(64, 48, 10);
  ASSERT_EQ(frame(0, png(64, 48, {9, 9, 9, 255}))["ok"], true);
  EXPECT_EQ(finishAndSave(temp / "after.mp4").size(), 2u);
}

// A video is offered as an MP4 file whatever name the page gives (or none).
TEST_F(ExportTest, AVideoIsSuggestedWithItsExtension) {
  const std::pair<Json, std::string> cases[] = {
      {nullptr, "export.mp4"},  {"", "export.mp4"},       {"clip", "clip.mp4"},
      {"clip.mp4", "clip.mp4"}, {"clip.MOV", "clip.MOV"}, {".hidden", ".hidden.mp4"},
      {"dir/", "dir.mp4"}};
  for (const auto& [filename, suggested] : cases) {
    SCOPED_TRACE(suggested);
    start(64, 48, 10);
    ASSERT_EQ(frame(0, png(64, 48, {9, 9, 9, 255}))["ok"], true);
    Json body{{"operation", "finishVideo"}, {"id", "v"}};
    if (!filename.is_null()) body["filename"] = filename;
    post(body);
    settle();
    ASSERT_TRUE(dialog.pending);
    EXPECT_EQ(dialog.suggested.back(), suggested);
    dialog.answer(std::nullopt);
    takeEvents();
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(ExportTest, SaveFileNamesCancelsAndCleansUp) {
  const std::string payload = "hello, file";
  struct Case {
    Json filename;
    std::string suggested;
  };
  auto times = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  // Names longer than the file system's 255 bytes are cut at a character, keeping the
  // extension: Cyrillic letters take two bytes, "е" with a combining acute four.
  const Case cases[] = {
      {"notes.txt", "notes.txt"},
      {"../../etc/evil.sh", "evil.sh"},
      {"dir/sub/", "sub"},
      {"", "export"},
      {nullptr, "export"},
      {std::string(200, 'n'), std::string(150, 'n')},
      {times("ж", 146) + ".mp4", times("ж", 125) + ".mp4"},
      {times("ж", 200), times("ж", 127)},
      {times("е\u0301", 100) + ".txt", times("е\u0301", 62) + ".txt"},
      {times("ж", 120) + "." + times("ж", 20), times("ж", 120) + "." + times("ж", 7)}};
  for (const auto& c : cases) {
    Json body{{"operation", "saveFile"}, {"id", "f"}, {"base64", base64::encode(payload)}};
    if (!c.filename.is_null()) body["filename"] = c.filename;
    post(body);
    settle();
    ASSERT_TRUE(dialog.pending);
    EXPECT_EQ(dialog.suggested.back(), c.suggested);
    dialog.answer(std::nullopt);  // the user backs out
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].detail, (Json{{"cancelled", true},
                                      {"error", "Share cancelled"},
                                      {"id", "f"},
                                      {"operation", "saveFile"},
                                      {"ok", false}}));
    EXPECT_TRUE(leftovers().empty());
  }
  // A data URL and plain Base64 save the same bytes.
  for (bool dataURL : {false, true}) {
    post({{"operation", "saveFile"},
          {"id", "d"},
          {"filename", "x.bin"},
          {"base64",
           (dataURL ? "data:application/octet-stream;base64," : "") + base64::encode(payload)}});
    settle();
    auto out = temp / (dataURL ? "d2" : "d1");
    dialog.answer(out.string());
    EXPECT_EQ(takeEvents()[0].detail, (Json{{"id", "d"}, {"operation", "saveFile"}, {"ok", true}}));
    EXPECT_EQ(testing::readFile(out), payload);
    std::filesystem::remove(out);
  }
  // One dialog at a time; a copy that fails is a completed share with an error.
  post({{"operation", "saveFile"}, {"id", "one"}, {"base64", base64::encode(payload)}});
  post({{"operation", "saveFile"}, {"id", "two"}, {"base64", base64::encode(payload)}});
  settle();
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, (Json{{"error", "Finish the current share dialog first"},
                                    {"id", "two"},
                                    {"operation", "saveFile"},
                                    {"ok", false}}));
  dialog.answer((temp / "missing-folder" / "x").string());
  EXPECT_EQ(takeEvents()[0].detail, (Json{{"error", "No such file or directory"},
                                          {"id", "one"},
                                          {"operation", "saveFile"},
                                          {"ok", false}}));
  EXPECT_TRUE(leftovers().empty());
  // No window, and refusals before the hand-over.
  dialog.window = false;
  post({{"operation", "saveFile"}, {"id", "w"}, {"base64", ""}});
  EXPECT_EQ(
      takeEvents()[0].detail,
      (Json{{"error", "No active window"}, {"id", "w"}, {"operation", "saveFile"}, {"ok", false}}));
  post({{"operation", "saveFile"}, {"id", "b"}, {"base64", "@@@@"}});
  EXPECT_EQ(takeEvents()[0].detail["error"], "Invalid or oversized export");
  EXPECT_TRUE(leftovers().empty());
}

// Saving copies into a new file beside the chosen one, which replaces it only when complete:
// a full disk leaves the old file as it was, and says why the save failed.
TEST_F(ExportTest, SavingReplacesTheChosenFileOnlyWhenComplete) {
  auto out = temp / "out";
  std::filesystem::create_directories(out);
  auto read = testing::readFile;
  auto save = [&](const std::string& payload, const std::string& destination) {
    post({{"operation", "saveFile"}, {"id", "s"}, {"base64", base64::encode(payload)}});
    settle();
    EXPECT_TRUE(dialog.pending);
    if (dialog.pending) dialog.answer(destination);
    auto events = takeEvents();
    return events.size() == 1 ? events[0].detail : Json();
  };
  auto inOut = [&] {
    std::set<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(out))
      names.insert(entry.path().filename().string());
    return names;
  };
  const Json saved{{"id", "s"}, {"operation", "saveFile"}, {"ok", true}};

  // An existing file is replaced and keeps its permissions; a link keeps pointing at it.
  std::ofstream(out / "doc.json") << "old";
  std::filesystem::permissions(out / "doc.json", std::filesystem::perms(0640));
  std::filesystem::create_symlink("doc.json", out / "link.json");
  EXPECT_EQ(save("new", (out / "doc.json").string()), saved);
  EXPECT_EQ(read(out / "doc.json"), "new");
  EXPECT_EQ(std::filesystem::status(out / "doc.json").permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(save("through the link", (out / "link.json").string()), saved);
  EXPECT_TRUE(std::filesystem::is_symlink(out / "link.json"));
  EXPECT_EQ(read(out / "doc.json"), "through the link");

  // The disk fills up (the file size limit stands for it) halfway through the copy.
  const std::string big(256 * 1024, 'b');
  post({{"operation", "saveFile"}, {"id", "s"}, {"base64", base64::encode(big)}});
  settle();
  ASSERT_TRUE(dialog.pending);
  struct rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  dialog.answer((out / "doc.json").string());
  auto events = takeEvents();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(
      events[0].detail,
      (Json{{"error", "File too large"}, {"id", "s"}, {"operation", "saveFile"}, {"ok", false}}));
  EXPECT_EQ(read(out / "doc.json"), "through the link");
  EXPECT_EQ(inOut(), (std::set<std::string>{"doc.json", "link.json"}));  // no half copy

  // A folder is not replaced by a file, nor is a FIFO (which would wait for a reader).
  std::filesystem::create_directories(out / "folder");
  EXPECT_EQ(save("x", (out / "folder").string())["error"], "Is a directory");
  ASSERT_EQ(::mkfifo((out / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(save("x", (out / "pipe").string())["error"],
            "The place you chose is a named pipe, not a file; the file was not saved");
  std::filesystem::remove(out / "pipe");

  // A place with no local path goes through GIO by its URI; its failure is said too.
  EXPECT_EQ(save("remote", "sftp://host/doc.json"), saved);
  EXPECT_EQ(read(temp / "from-uri"), "remote");
  std::filesystem::remove(temp / "from-uri");
  EXPECT_EQ(save("remote", "mtp://phone/doc.json")["error"], "Operation not supported");
  EXPECT_EQ(copiedToURIs,
            (std::vector<std::string>{"sftp://host/doc.json", "mtp://phone/doc.json"}));
  std::filesystem::remove(temp / "from-uri");
  std::filesystem::remove_all(out);
  EXPECT_TRUE(leftovers().empty());
}

// A save the user confirmed is not dropped when the app quits with the worker busy: quitting
// finishes it, and a copy that cannot be made then (a remote place, which quitting ends) is
// said, since the page is gone.
class QuitTest : public ExportTest {
 public:
  // Saves "work" to `destination`, picked while the worker is busy (a slow backend call, say),
  // then quits before the worker is free again.
  void saveWhileBusyThenQuit(const std::string& destination) {
    post({{"operation", "saveFile"}, {"id", "s"}, {"base64", base64::encode("work")}});
    settle();
    ASSERT_TRUE(dialog.pending);
    std::promise<void> busy;
    std::promise<void> release;
    auto released = release.get_future().share();
    controller->onWorker([&busy, released](NativeController&) {
      busy.set_value();
      released.wait();
    });
    busy.get_future().wait();
    dialog.answer(destination);
    controller->shutdown();
    release.set_value();
    controller->worker().sync();
  }
  std::vector<std::string> lostWork() {
    std::lock_guard hold(lostMutex);
    return lost;
  }
};

TEST_F(QuitTest, QuittingFinishesASaveTheUserConfirmed) {
  saveWhileBusyThenQuit((temp / "doc.json").string());
  std::ifstream in(temp / "doc.json");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "work");
  EXPECT_TRUE(lostWork().empty());
}

TEST_F(QuitTest, ASaveThatFailsWhileQuittingIsSaid) {
  saveWhileBusyThenQuit("mtp://user:secret@phone/doc.json");
  // Said without what could sign in to the place.
  EXPECT_EQ(lostWork(),
            std::vector<std::string>{
                "“export” was not saved to mtp://phone/doc.json: Operation not supported"});
}

// Runs copyIntoPlace in a child process, as another user when the test runs as root (whom no
// permission stops), with the files it writes limited to `fileSizeLimit` bytes (a disk that
// fills up). The error message, or "" when it saved.
std::string copyInChild(const std::filesystem::path& source,
                        const std::filesystem::path& destination,
                        rlim_t fileSizeLimit = RLIM_INFINITY) {
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string message = "could not limit the files or become another user";
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = std::min(fileSizeLimit, limit.rlim_max);
    if (::setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
        (::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0))) {
      auto saved = media::copyIntoPlace(source.string(), destination.string());
      message = saved ? "" : saved.error().message;
    }
    ssize_t ignored = ::write(report[1], message.data(), message.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(report[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  return message;
}

// The copy beside the chosen file is the user's alone from its first byte, with the mode of
// the file it becomes; where no file can be made beside it (a folder the user may not write to)
// a file the user may write is written in place.
TEST(CopyIntoPlaceTest, IsPrivateUntilDoneAndWritesInPlaceWhereItMust) {
  auto folder = std::filesystem::temp_directory_path() /
                ("trevolin-copy-into-place-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "out");
  auto read = testing::readFile;
  auto modeOf = [](const std::filesystem::path& path) {
    struct stat info{};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  };

  // Half-way (the source is a pipe that has given nothing yet), the copy is already private.
  auto target = folder / "out" / "secret.json";
  std::ofstream(target) << "old";
  std::filesystem::permissions(target, std::filesystem::perms(0600));
  auto pipe = folder / "source";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  Result<> copied;
  std::thread copying([&] { copied = media::copyIntoPlace(pipe.string(), target.string()); });
  int writer = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::filesystem::path part;
  for (int i = 0; i < 500 && part.empty(); ++i) {
    for (auto& entry : std::filesystem::directory_iterator(folder / "out")) {
      if (entry.path().extension() == ".part") part = entry.path();
    }
    if (part.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(part.empty());
  EXPECT_EQ(modeOf(part), 0600u);
  ASSERT_EQ(::write(writer, "new", 3), 3);
  ::close(writer);
  copying.join();
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(modeOf(target), 0600u);

  // A new file gets the mode the umask gives.
  std::ofstream(folder / "plain") << "plain";
  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    mode_t before = ::umask(mask);
    auto made = folder / "out" / ("new-" + std::to_string(mask));
    EXPECT_TRUE(media::copyIntoPlace((folder / "plain").string(), made.string()));
    ::umask(before);
    EXPECT_EQ(modeOf(made), 0666u & ~mask);
  }

  // A folder the user may not write to, holding a file they may: written in place. Run as
  // another user when the test runs as root (whom no permission stops).
  auto locked = folder / "locked";
  std::filesystem::create_directories(locked);
  std::ofstream(locked / "mine.json") << "old and longer";
  std::ofstream(locked / "theirs.json") << "theirs";
  std::filesystem::permissions(locked / "mine.json", std::filesystem::perms(0666));
  std::filesystem::permissions(locked / "theirs.json", std::filesystem::perms(0444));
  std::filesystem::permissions(folder / "plain", std::filesystem::perms(0644));
  std::filesystem::permissions(locked, std::filesystem::perms(0555));
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  auto asUser = [&](const std::filesystem::path& destination) {
    return copyInChild(folder / "plain", destination);
  };
  EXPECT_EQ(asUser(locked / "mine.json"), "");
  EXPECT_EQ(read(locked / "mine.json"), "plain");
  EXPECT_EQ(asUser(locked / "theirs.json"), "Permission denied");
  EXPECT_EQ(read(locked / "theirs.json"), "theirs");
  EXPECT_EQ(asUser(locked / "new.json"), "Permission denied");
  std::set<std::string> inLocked;
  for (auto& entry : std::filesystem::directory_iterator(locked)) {
    inLocked.insert(entry.path().filename().string());
  }
  EXPECT_EQ(inLocked, (std::set<std::string>{"mine.json", "theirs.json"}));
  std::filesystem::permissions(locked, std::filesystem::perms(0755));
  std::filesystem::remove_all(folder);
}

// Written over in place, a file that the copy stops in part-way (the disk fills up) is part
// old, part new: the failure says the old file may be damaged. One stopped before its first
// byte was written is as it was, and the failure says only why.
TEST(CopyIntoPlaceTest, WritingOverThatStopsPartWaySaysTheOldFileMayBeDamaged) {
  auto folder =
      std::filesystem::temp_directory_path() / ("trevolin-in-place-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  auto locked = folder / "locked";
  std::filesystem::create_directories(locked);
  const std::string old(100 * 1024, 'o');
  const std::string next(256 * 1024, 'n');
  std::ofstream(folder / "next", std::ios::binary) << next;
  std::filesystem::permissions(folder / "next", std::filesystem::perms(0644));
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  struct Case {
    const char* label;
    rlim_t limit;
    std::string message;
    std::string left;  // what the old file holds after
  };
  const Case cases[] = {
      {"stopped after 64 KiB", 64 * 1024,
       "Saving stopped part-way through writing over the old file, which may now be damaged "
       "(File too large)",
       next.substr(0, 64 * 1024) + old.substr(64 * 1024)},
      {"stopped before its first byte", 0, "File too large", old},
      {"not stopped", RLIM_INFINITY, "", next},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::permissions(locked, std::filesystem::perms(0755));
    std::ofstream(locked / "mine.json", std::ios::binary) << old;
    std::filesystem::permissions(locked / "mine.json", std::filesystem::perms(0666));
    std::filesystem::permissions(locked, std::filesystem::perms(0555));
    EXPECT_EQ(copyInChild(folder / "next", locked / "mine.json", c.limit), c.message);
    EXPECT_TRUE(testing::readFile(locked / "mine.json") == c.left);
  }
  std::filesystem::permissions(locked, std::filesystem::perms(0755));
  std::filesystem::remove_all(folder);
}

// A FIFO, a socket or a device where the file is to go is no file to replace (a FIFO would
// have the copy wait for a reader for ever): the save is refused with what it is, and nothing
// there changes. A folder keeps the system's "Is a directory".
TEST(CopyIntoPlaceTest, WhatIsNoFileIsRefusedWithWhatItIs) {
  auto folder =
      std::filesystem::temp_directory_path() / ("trevolin-not-a-file-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "out");
  std::ofstream(folder / "plain") << "plain";
  auto out = folder / "out";
  auto kind = [](const std::filesystem::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
  };
  const char* pipe = "The place you chose is a named pipe, not a file; the file was not saved";
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string message;  // from both the local copy and GIO's
  };
  const Case cases[] = {
      {"pipe", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, pipe},
      {"link-to-pipe",
       [&](const auto& path) {
         ASSERT_EQ(::mkfifo((folder / "elsewhere").c_str(), 0600), 0);
         std::filesystem::create_symlink(folder / "elsewhere", path);
       },
       pipe},
      {"socket",
       [](const auto& path) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       "The place you chose is a socket, not a file; the file was not saved"},
      {"device",
       [](const auto& path) {
         // The null device of its own where the test may make one, else a link to the system's.
         if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
           std::filesystem::create_symlink("/dev/null", path);
         }
       },
       "The place you chose is a device, not a file; the file was not saved"},
  };
  media::RemoteCopies copies;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = out / c.name;
    c.make(target);
    mode_t made = kind(target);
    auto saved = media::copyIntoPlace((folder / "plain").string(), target.string());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, c.message);
    GCharPtr uri{g_filename_to_uri(target.c_str(), nullptr, nullptr)};
    auto copied = copies.copy((folder / "plain").string(), uri.get());
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message, c.message);
    EXPECT_EQ(kind(target), made);
  }
  std::filesystem::create_directories(out / "folder");
  auto saved = media::copyIntoPlace((folder / "plain").string(), (out / "folder").string());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "Is a directory");
  std::set<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(out)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"pipe", "link-to-pipe", "socket", "device", "folder"}));
  std::filesystem::remove_all(folder);
}

// A save that was killed mid-copy leaves its part beside the file it was to replace; the next
// save into that folder removes it once it is old enough that no save can still be writing it,
// never one a save in flight holds (of this run or another), nor anything not named as ours.
TEST(CopyIntoPlaceTest, TheNextSaveSweepsThePartsOfSavesThatDied) {
  auto folder =
      std::filesystem::temp_directory_path() / ("trevolin-parts-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  auto out = folder / "out";
  std::filesystem::create_directories(out);
  std::ofstream(folder / "plain") << "plain";
  auto part = [] { return ".trevolin-" + uuid::random() + ".part"; };
  auto age = [](const std::filesystem::path& path, std::chrono::minutes by) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - by);
  };
  const auto old = std::chrono::minutes(61);
  std::string dead = part(), young = part(), held = part(), folderNamedSo = part(),
              linkNamedSo = part();
  for (const auto& name : {dead, young, held}) std::ofstream(out / name) << "half";
  for (const std::string& name :
       {std::string(".trevolin-notes.part"), std::string("draft.part"), dead + ".bak"}) {
    std::ofstream(out / name) << "theirs";
    age(out / name, old);
  }
  age(out / dead, old);
  age(out / held, old);
  age(out / young, std::chrono::minutes(59));
  // A save in flight in another run holds its part locked.
  int lock = ::open((out / held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  std::filesystem::create_directories(out / folderNamedSo);
  age(out / folderNamedSo, old);
  std::ofstream(folder / "pointed-at") << "kept";
  age(folder / "pointed-at", old);
  std::filesystem::create_symlink(folder / "pointed-at", out / linkNamedSo);

  ASSERT_TRUE(media::copyIntoPlace((folder / "plain").string(), (out / "doc.json").string()));
  auto names = [&] {
    std::set<std::string> in;
    for (auto& entry : std::filesystem::directory_iterator(out)) {
      in.insert(entry.path().filename().string());
    }
    return in;
  };
  EXPECT_EQ(names(),
            (std::set<std::string>{young, held, ".trevolin-notes.part", "draft.part", dead + ".bak",
                                   folderNamedSo, linkNamedSo, "doc.json"}));
  EXPECT_EQ(testing::readFile(folder / "pointed-at"), "kept");
  ::close(lock);

  // A save of this run whose source is slow (a pipe that has given nothing yet) holds its part
  // while it writes, however old it looks: another save into the folder leaves it.
  auto source = folder / "source";
  ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
  auto before = names();
  Result<> slow;
  std::thread copying(
      [&] { slow = media::copyIntoPlace(source.string(), (out / "slow").string()); });
  int writer = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // Its part, once the save holds it (read from the kernel's list of locks, which a probe of
  // its own would take part in).
  auto heldByTheSave = [&]() -> std::filesystem::path {
    for (const auto& name : names()) {
      struct stat info{};
      if (before.count(name) || ::stat((out / name).c_str(), &info) != 0) continue;
      std::ifstream locks("/proc/locks");
      for (std::string line; std::getline(locks, line);) {
        if (line.find("FLOCK") != std::string::npos &&
            line.find(":" + std::to_string(info.st_ino) + " ") != std::string::npos) {
          return out / name;
        }
      }
    }
    return {};
  };
  std::filesystem::path writing;
  for (int i = 0; i < 500 && writing.empty(); ++i) {
    writing = heldByTheSave();
    if (writing.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (writing.empty()) {
    ::close(writer);  // the save ends, so the test can
    copying.join();
    FAIL() << "the save in flight holds no lock on its part";
  }
  age(writing, old);
  EXPECT_TRUE(media::copyIntoPlace((folder / "plain").string(), (out / "other.json").string()));
  EXPECT_TRUE(std::filesystem::exists(writing));
  EXPECT_FALSE(std::filesystem::exists(out / held));  // its save has gone since
  ASSERT_EQ(::write(writer, "slow", 4), 4);
  ::close(writer);
  copying.join();
  ASSERT_TRUE(slow) << slow.error().message;
  EXPECT_EQ(testing::readFile(out / "slow"), "slow");
  EXPECT_FALSE(std::filesystem::exists(writing));
  std::filesystem::remove_all(folder);
}

TEST(RemoteCopiesTest, CopiesThroughGioAndSaysWhyNot) {
  auto folder =
      std::filesystem::temp_directory_path() / ("trevolin-gio-copy-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "source") << "bytes";
  std::ofstream(folder / "target") << "old";
  media::RemoteCopies copies;
  GCharPtr uri{g_filename_to_uri((folder / "target").c_str(), nullptr, nullptr)};
  ASSERT_TRUE(copies.copy((folder / "source").string(), uri.get()));
  std::ifstream in(folder / "target");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "bytes");
  GCharPtr missing{g_filename_to_uri((folder / "none" / "target").c_str(), nullptr, nullptr)};
  auto failed = copies.copy((folder / "source").string(), missing.get());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("No such file"), std::string::npos)
      << failed.error().message;
  std::filesystem::remove_all(folder);
}

// A server that goes silent mid-copy holds neither the worker nor quitting: the copy is given
// up once it has not moved for the stall limit, and quitting ends it at once.
TEST(RemoteCopiesTest, ASilentPlaceIsGivenUpAfterAStallAndAtQuit) {
  testing::registerStallingPlaces();
  auto source = std::filesystem::temp_directory_path() /
                ("trevolin-stall-source-" + std::to_string(getpid()));
  std::ofstream(source) << "bytes";
  std::string place = std::string(testing::kStallingScheme) + ":///clip.mp4";

  media::RemoteCopies impatient(std::chrono::milliseconds(300));
  auto stalled = impatient.copy(source.string(), place);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().message,
            "The place you chose stopped answering; the file was not saved");

  media::RemoteCopies patient(std::chrono::hours(1));
  Result<> ended;
  std::thread copying([&] { ended = patient.copy(source.string(), place); });
  while (testing::stalledWrites.load() == 0) std::this_thread::yield();
  patient.shutdown();
  copying.join();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "The app quit before the file was saved");
  // Later copies are refused at once.
  auto refused = patient.copy(source.string(), place);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "The app quit before the file was saved");
  EXPECT_EQ(testing::stalledWrites.load(), 0);
  std::filesystem::remove(source);
}

// Each run keeps its files on their way in a folder of its own; a run that starts sweeps the
// folders of runs that died, never those of runs still going.
TEST(ScratchFolderTest, SweepsOnlyTheFoldersOfRunsThatAreGone) {
  auto parent = std::filesystem::temp_directory_path() /
                ("trevolin-scratch-" + std::to_string(getpid())) / "scratch";
  std::filesystem::remove_all(parent.parent_path());
  auto live = media::ScratchFolder::create(parent.string());
  ASSERT_TRUE(live) << live.error().message;
  std::filesystem::path livePath = (*live)->path();
  EXPECT_EQ(std::filesystem::status(parent).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(livePath).permissions(), std::filesystem::perms::owner_all);
  std::ofstream(livePath / "export-1") << "frames";

  // A run that was killed left its lock (nobody holds it) and an export; another died before
  // it had a lock. Files that are not runs' folders are not ours to touch.
  std::filesystem::create_directories(parent / "run-killed");
  std::ofstream(parent / "run-killed" / ".lock");
  std::ofstream(parent / "run-killed" / "export-2") << "frames";
  std::filesystem::create_directories(parent / "run-early" / "share-3");
  std::ofstream(parent / "notes.txt") << "mine";

  // Runs killed while making their folder: one long ago goes, one just now may still be at it.
  std::filesystem::create_directories(parent / ".making-long-ago");
  std::filesystem::last_write_time(
      parent / ".making-long-ago",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  std::filesystem::create_directories(parent / ".making-now");

  // A lock that cannot be opened (no file handle left) says nothing of its run: kept.
  std::filesystem::create_directories(parent / "run-unknown");
  std::ofstream(parent / "run-unknown" / ".lock");
  {
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = std::min<rlim_t>(256, saved.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    ::close(taken.back());  // one handle left: the folder's listing takes it
    taken.pop_back();
    // (Its own lock then takes the handle the listing gave back.)
    auto starved = media::ScratchFolder::create(parent.string());
    for (int fd : taken) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
  }
  EXPECT_TRUE(std::filesystem::exists(parent / "run-unknown"));
  EXPECT_TRUE(std::filesystem::exists(parent / "run-killed"));
  std::filesystem::remove_all(parent / "run-unknown");

  auto next = media::ScratchFolder::create(parent.string());
  ASSERT_TRUE(next);
  EXPECT_FALSE(std::filesystem::exists(parent / "run-killed"));
  EXPECT_FALSE(std::filesystem::exists(parent / "run-early"));
  EXPECT_FALSE(std::filesystem::exists(parent / ".making-long-ago"));
  EXPECT_TRUE(std::filesystem::exists(parent / ".making-now"));
  EXPECT_TRUE(std::filesystem::exists(livePath / "export-1"));
  EXPECT_TRUE(std::filesystem::exists(parent / "notes.txt"));
  EXPECT_NE((*next)->path(), livePath.string());

  live->reset();  // the run ends: its folder goes with it
  EXPECT_FALSE(std::filesystem::exists(livePath));
  EXPECT_TRUE(std::filesystem::exists((*next)->path()));
  next->reset();
  std::filesystem::remove_all(parent.parent_path());
}

// A save dialog that never answers (a file portal that died) does not refuse every later
// save: after the limit it is taken away and the share ends as cancelled.
class UnansweredDialogTest : public ExportTest {
 public:
  UnansweredDialogTest() { dialogLimit = std::chrono::milliseconds(100); }
};

TEST_F(UnansweredDialogTest, EndsTheShareAfterTheLimit) {
  post({{"operation", "saveFile"}, {"id", "u"}, {"base64", base64::encode("x")}});
  settle();
  ASSERT_TRUE(dialog.pending);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, (Json{{"cancelled", true},
                                    {"error", "The save dialog did not answer; try again"},
                                    {"id", "u"},
                                    {"operation", "saveFile"},
                                    {"ok", false}}));
  EXPECT_EQ(dialog.dismissed, 1);
  EXPECT_TRUE(leftovers().empty());
  // The next save gets its dialog; answered in time, the limit does not touch it.
  post({{"operation", "saveFile"}, {"id", "v"}, {"base64", base64::encode("y")}});
  settle();
  ASSERT_TRUE(dialog.pending);
  dialog.answer((temp / "v.txt").string());
  EXPECT_EQ(takeEvents()[0].detail, (Json{{"id", "v"}, {"operation", "saveFile"}, {"ok", true}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(dialog.dismissed, 1);
}

class ImportTest : public ExportTest {
 public:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto path = temp / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(ImportTest, ReadsOnlyWhatItMayAndSaysWhy) {
  const char* wrongKind = "Выберите SVG, JSON или AEP-файл.";
  const char* tooLarge = "Файл больше 8 МБ.";
  const char* notUtf8 = "Файл должен быть SVG или JSON в кодировке UTF-8.";
  const char* readFailed = "Не удалось прочитать файл. Выберите SVG, JSON или AEP ещё раз.";
  struct Case {
    std::string name;
    std::string bytes;
    std::string kind;
    std::string content;
    const char* error;
  };
  const Case cases[] = {
      {"a.svg", "<svg/>", "text", "<svg/>", nullptr},
      {"B.SVG", "\xEF\xBB\xBF<svg/>", "text", "<svg/>", nullptr},
      {"empty.json", "", "text", "", nullptr},
      {"p.aep", std::string("\x00\x01\xFF", 3), "base64", "AAH/", nullptr},
      {"empty.aep", "", "", "", readFailed},
      {"noext", "x", "", "", wrongKind},
      {"a.png", "x", "", "", wrongKind},
      {std::string(252, 'n') + ".svg", "x", "", "", wrongKind},
      {"utf16.json", std::string("\xFF\xFE{\0}\0", 6), "", "", notUtf8},
      {"exact.json", std::string(8000000, ' '), "text", std::string(8000000, ' '), nullptr},
      {"over.json", std::string(8000001, ' '), "", "", tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    auto result = media::readImportedFile(write(c.name, c.bytes).string());
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.error);
    } else {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->filename, c.name);
      EXPECT_EQ(result->kind, c.kind);
      EXPECT_TRUE(result->content == c.content);
    }
  }
  std::filesystem::create_directory(temp / "folder.json");
  EXPECT_EQ(media::readImportedFile((temp / "folder.json").string()).error().message, wrongKind);
  EXPECT_EQ(media::readImportedFile((temp / "missing.svg").string()).error().message, readFailed);
}

TEST_F(ImportTest, AFileThatGrowsWhileReadIsRefused) {
  auto path = write("growing.json", std::string(1000, ' '));
  std::atomic<bool> stop{false};
  std::thread grower([&] {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    std::string chunk(1 << 16, ' ');
    for (int i = 0; i < 400 && !stop; ++i)
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())).flush();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto result = media::readImportedFile(path.string());
  stop = true;
  grower.join();
  // Either the reported size or the bytes read give it away; it never passes 8 MB in memory.
  if (!result) {
    EXPECT_EQ(result.error().message, "Файл больше 8 МБ.");
  } else {
    EXPECT_LE(result->content.size(), 8000000u);
  }
}

TEST_F(ImportTest, DeliversOnlyToTheScopeThatAskedWhileImportIsAvailable) {
  publish(homeState());
  auto svg = write("x.svg", "<svg/>");
  controller->importDocument(svg.string(), kScope);
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "kadrix-chrome-import");
  EXPECT_EQ(events[0].detail,
            (Json{{"version", 1}, {"scopeID", kScope}, {"filename", "x.svg"}, {"text", "<svg/>"}}));
  controller->importDocument((temp / "x.txt").string(), kScope);
  EXPECT_EQ(
      takeEvents()[0].detail,
      (Json{{"version", 1}, {"scopeID", kScope}, {"error", "Выберите SVG, JSON или AEP-файл."}}));
  // Another scope, or import unavailable: nothing.
  controller->importDocument(svg.string(), "3F2504E0-4F89-11D3-9A0C-0305E82C3302");
  publish(homeState("design"));
  controller->importDocument(svg.string(), kScope);
  EXPECT_TRUE(takeEvents().empty());
  // The scope changes while the file is read: no event.
  publish(homeState());
  controller->worker().post([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  controller->importDocument(svg.string(), kScope);
  NativeChromeState other = homeState();
  other.scopeID = "3F2504E0-4F89-11D3-9A0C-0305E82C3302";
  publish(other);
  EXPECT_TRUE(takeEvents().empty());
}

// The largest file the page may save is one Base64 character short of 180,000,000; from there
// on the save is refused before anything is written. The message is made once (filler before the
// payload's "base64," marker, which the length counts and the decoding skips), sent at the bound,
// then one character shorter.
TEST_F(ExportTest, ASaveIsTakenUpTo180000000Characters) {
  const std::string payload = "the file's bytes";
  const std::string head = R"({"operation":"saveFile","id":"big","filename":"big.txt","base64":")";
  const std::string tail = "base64," + base64::encode(payload) + "\"}";
  constexpr std::size_t kBound = 180000000;
  std::string text;
  text.reserve(head.size() + kBound + 2);
  text += head;
  text.append(kBound - (tail.size() - 2), 'x');
  text += tail;
  controller->handleMessage({true, "app", "local", text});
  auto refused = takeEvents();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].detail, (Json{{"error", "Invalid or oversized export"},
                                     {"id", "big"},
                                     {"operation", "saveFile"},
                                     {"ok", false},
                                     {"transportError", false}}));
  EXPECT_FALSE(dialog.pending);
  EXPECT_TRUE(leftovers().empty());

  text.erase(head.size(), 1);
  controller->handleMessage({true, "app", "local", std::move(text)});
  settle();
  ASSERT_TRUE(dialog.pending);
  dialog.answer((temp / "big.txt").string());
  auto saved = takeEvents();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].detail, (Json{{"id", "big"}, {"operation", "saveFile"}, {"ok", true}}));
  EXPECT_EQ(testing::readFile(temp / "big.txt"), payload);
  EXPECT_EQ(leftovers(), std::vector<std::filesystem::path>{temp / "big.txt"});
}

// An export takes at most 36,000 frames (ten minutes at 60 frames a second): the next one is
// refused, and the 36,000 still make a video of ten minutes. (The encoder is driven directly:
// the bridge adds nothing to this rule, and 36,000 requests would cost most of the time.)
TEST_F(ExportTest, AnExportTakesAtMost36000Frames) {
  auto started = encoder->startExport("v", 16, 16, 60, temp.string());
  ASSERT_TRUE(started) << started.error().message;
  const std::string image = png(16, 16, {40, 80, 120, 255});
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(image.data()),
                                       image.size());
  for (int64_t i = 0; i < 36000; ++i) ASSERT_TRUE((*started)->appendFrame(i, bytes)) << i;
  auto refused = (*started)->appendFrame(36000, bytes);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Unexpected video frame");
  auto finished = (*started)->finish();
  ASSERT_TRUE(finished) << finished.error().message;
  Json info = Json::parse(
      testing::commandOutput("ffprobe -v error -print_format json -show_format -show_streams '" +
                             *finished + "'"),
      nullptr, false);
  ASSERT_TRUE(info.is_object()) << "ffprobe failed";
  EXPECT_EQ(info["streams"][0]["nb_frames"], "36000");
  EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 600.0, 1e-6);
}

}  // namespace
}  // namespace trevolin
