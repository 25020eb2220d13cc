#include "media/ffmpeg_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <fcntl.h>
#include <malloc.h>
#include <spng.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/c_handle.h"
#include "common/uuid.h"
#include "media/messages.h"

namespace trevolin {
namespace {

constexpr int64_t kMaxFrames = 36000;
// How much lower than the app's the encoding threads' priority is (a nice value).
constexpr int kEncodingNiceness = 10;
// A frame's chunks, and what its text and colour-profile chunks inflate to, stay within what a
// frame message can hold at all: a frame whose chunks would inflate past it is refused instead
// of filling memory. (libspng wants the chunk limit no larger than the total.)
constexpr std::size_t kMaxChunkMemory = 24000000;

void freeFrame(AVFrame* frame) {
  av_frame_free(&frame);
}

std::string describe(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// A frame is decoded, drawn over white and converted on the calling (worker) thread, then
// handed to an encoding thread of its own: the next frame is converted while this one is
// encoded. One converted frame waits at most, so a page that sends faster than the encoder
// keeps waiting for its replies and the memory stays flat.
class FfmpegVideoEncoder final : public VideoEncoder {
 public:
  FfmpegVideoEncoder(std::string id, int width, int height, int fps, std::string path)
      : id_(std::move(id)), width_(width), height_(height), fps_(fps), path_(std::move(path)) {}
  ~FfmpegVideoEncoder() override { release(); }
  FfmpegVideoEncoder(const FfmpegVideoEncoder&) = delete;
  FfmpegVideoEncoder& operator=(const FfmpegVideoEncoder&) = delete;

  Result<> open();

  const std::string& id() const override { return id_; }
  Result<> appendFrame(int64_t index, std::span<const uint8_t> image) override;
  Result<std::string> finish() override;
  void cancel() override {
    release();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

 private:
  Result<> decodeOverWhite(std::span<const uint8_t> image);
  // Encoding thread: sends the frames handed over to the encoder until none come.
  void encodeHandedFrames();
  Result<> encode(const AVFrame* frame);
  Result<> drain(bool flushing);
  // Lets the encoding thread finish the frame it has (and, unless `dropWaiting`, the one that
  // waits) and joins it; its first error, if any.
  std::optional<NativeError> stopEncoding(bool dropWaiting);
  void release();

  std::string id_;
  int width_, height_, fps_;
  std::string path_;
  int64_t frameCount_ = 0;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scale_ = nullptr;
  bool headerWritten_ = false;
  std::vector<uint8_t> rgba_;  // decoded frame, then composited over white; reused

  // Between the worker and the encoding thread. The codec and the file are the encoding
  // thread's while it runs, the worker's before and after.
  std::mutex handoffMutex_;
  std::condition_variable handoffChanged_;
  AVFrame* waiting_ = nullptr;                // converted, not yet taken by the encoding thread
  bool closing_ = false;                      // no frame comes after `waiting_`
  std::optional<NativeError> encodeFailure_;  // the encoding thread's error; it has stopped
  std::thread encoding_;
};

Result<> FfmpegVideoEncoder::open() {
  av_log_set_level(AV_LOG_QUIET);  // errors come back as values; nothing is logged
  int rc = avformat_alloc_output_context2(&format_, nullptr, "mp4", path_.c_str());
  if (rc < 0 || !format_) return NativeError{describe(rc)};
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return NativeError{media::messages::kEncoderUnavailable};
  stream_ = avformat_new_stream(format_, nullptr);
  codec_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  if (!stream_ || !codec_ || !packet_) return NativeError{media::messages::kEncoderUnavailable};

  codec_->width = width_;
  codec_->height = height_;
  codec_->pix_fmt = AV_PIX_FMT_YUV420P;
  codec_->time_base = AVRational{1, fps_};
  codec_->framerate = AVRational{fps_, 1};
  codec_->bit_rate = exportBitRate(width_, height_, fps_);
  // Keep the average near the target even for short or very busy clips.
  codec_->rc_max_rate = codec_->bit_rate;
  codec_->rc_buffer_size = static_cast<int>(codec_->bit_rate * 2);
  codec_->gop_size = fps_;   // a key frame at least every second
  codec_->thread_count = 0;  // as many encoder threads as the machine has room for
  codec_->color_range = AVCOL_RANGE_MPEG;
  codec_->colorspace = AVCOL_SPC_BT709;
  codec_->color_primaries = AVCOL_PRI_BT709;
  codec_->color_trc = AVCOL_TRC_BT709;
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The encoder is opened on the encoding thread, so that the encoder's own threads (made when
  // it opens) take its lower priority: the page drawing the next frame and the window come
  // first, and encoding takes what they leave of the processor.
  std::promise<int> opening;
  std::future<int> opened = opening.get_future();
  encoding_ = std::thread([this, codec, &opening] {
    if (nice(kEncodingNiceness) == -1) {
      // At the priority it has, then.
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "medium", 0);
    int result = avcodec_open2(codec_, codec, &options);
    av_dict_free(&options);
    opening.set_value(result);
    if (result >= 0) encodeHandedFrames();
  });
  rc = opened.get();
  if (rc < 0) return NativeError{media::messages::kCouldNotStartEncoder};
  rc = avcodec_parameters_from_context(stream_->codecpar, codec_);
  if (rc < 0) return NativeError{describe(rc)};
  stream_->time_base = codec_->time_base;

  // The file is made here, private to the user (the temporary directory is everyone's);
  // FFmpeg then writes into it.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return NativeError{describe(AVERROR(errno))};
  ::close(fd);
  rc = avio_open(&format_->pb, path_.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) return NativeError{describe(rc)};
  AVDictionary* muxer = nullptr;
  av_dict_set(&muxer, "movflags", "+faststart", 0);  // "moov" first: plays while it streams
  rc = avformat_write_header(format_, &muxer);
  av_dict_free(&muxer);
  if (rc < 0) return NativeError{describe(rc)};
  headerWritten_ = true;

  scale_ = sws_getContext(width_, height_, AV_PIX_FMT_RGBA, width_, height_, AV_PIX_FMT_YUV420P,
                          SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scale_) return NativeError{media::messages::kCouldNotRender};
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(scale_, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
  return {};
}

// Decodes a PNG into straight-alpha RGBA, then draws it over opaque white.
Result<> FfmpegVideoEncoder::decodeOverWhite(std::span<const uint8_t> image) {
  const NativeError badImage{media::messages::kBadFrame};
  // The CRCs and the Adler-32 sum are not checked (the CRC action below): a frame comes from
  // the page in this process's memory, not over a wire.
  CHandle<spng_ctx, spng_ctx_free> decoder{spng_ctx_new(SPNG_CTX_IGNORE_ADLER32)};
  spng_ctx* ctx = decoder.get();
  if (!ctx) return badImage;
  spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
  spng_set_image_limits(ctx, 1920, 1920);
  spng_set_chunk_limits(ctx, kMaxChunkMemory, kMaxChunkMemory);
  spng_ihdr header{};
  std::size_t size = 0;
  bool ok = spng_set_png_buffer(ctx, image.data(), image.size()) == 0 &&
            spng_get_ihdr(ctx, &header) == 0 && header.width == static_cast<uint32_t>(width_) &&
            header.height == static_cast<uint32_t>(height_) &&
            spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
  if (ok) {
    rgba_.resize(size);
    ok = spng_decode_image(ctx, rgba_.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  }
  if (!ok) return badImage;

  // Straight alpha over white, in place: c·a + 255·(1 − a), rounded; opaque pixels (most of
  // them) stay as they are.
  uint8_t* p = rgba_.data();
  uint8_t* const end = p + rgba_.size();
  for (; p != end; p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    const unsigned white = 255 * (255 - a) + 127;
    p[0] = static_cast<uint8_t>((p[0] * a + white) / 255);
    p[1] = static_cast<uint8_t>((p[1] * a + white) / 255);
    p[2] = static_cast<uint8_t>((p[2] * a + white) / 255);
    p[3] = 255;
  }
  return {};
}

Result<> FfmpegVideoEncoder::appendFrame(int64_t index, std::span<const uint8_t> image) {
  {
    std::lock_guard lock(handoffMutex_);
    if (encodeFailure_) return *encodeFailure_;  // an earlier frame could not be written
  }
  if (index != frameCount_ || frameCount_ >= kMaxFrames)
    return NativeError{media::messages::kUnexpectedFrame};
  if (auto decoded = decodeOverWhite(image); !decoded) return decoded;
  CHandle<AVFrame, freeFrame> frame{av_frame_alloc()};
  if (!frame) return NativeError{media::messages::kCouldNotAllocate};
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width_;
  frame->height = height_;
  if (av_frame_get_buffer(frame.get(), 0) < 0)
    return NativeError{media::messages::kCouldNotAllocate};
  const uint8_t* source[1] = {rgba_.data()};
  const int stride[1] = {width_ * 4};
  sws_scale(scale_, source, stride, 0, height_, frame->data, frame->linesize);
  frame->pts = frameCount_;

  std::unique_lock lock(handoffMutex_);
  handoffChanged_.wait(lock, [&] { return !waiting_ || encodeFailure_; });
  if (encodeFailure_) return *encodeFailure_;
  waiting_ = frame.release();
  lock.unlock();
  handoffChanged_.notify_all();
  ++frameCount_;
  return {};
}

void FfmpegVideoEncoder::encodeHandedFrames() {
  for (;;) {
    AVFrame* frame = nullptr;
    {
      std::unique_lock lock(handoffMutex_);
      handoffChanged_.wait(lock, [&] { return waiting_ || closing_; });
      if (!waiting_) return;
      frame = std::exchange(waiting_, nullptr);
    }
    handoffChanged_.notify_all();
    Result<> encoded = encode(frame);
    av_frame_free(&frame);
    if (!encoded) {
      std::lock_guard lock(handoffMutex_);
      encodeFailure_ = encoded.error();
      handoffChanged_.notify_all();
      return;
    }
  }
}

Result<> FfmpegVideoEncoder::encode(const AVFrame* frame) {
  if (avcodec_send_frame(codec_, frame) < 0) return NativeError{media::messages::kCouldNotEncode};
  return drain(false);
}

std::optional<NativeError> FfmpegVideoEncoder::stopEncoding(bool dropWaiting) {
  if (!encoding_.joinable()) return std::nullopt;
  {
    std::lock_guard lock(handoffMutex_);
    closing_ = true;
    if (dropWaiting && waiting_) av_frame_free(&waiting_);
  }
  handoffChanged_.notify_all();
  encoding_.join();
  if (waiting_) av_frame_free(&waiting_);  // left by a thread that failed
  return encodeFailure_;
}

// Writes every packet the encoder has ready; each frame lasts 1/fps.
Result<> FfmpegVideoEncoder::drain(bool flushing) {
  for (;;) {
    int rc = avcodec_receive_packet(codec_, packet_);
    if (rc == AVERROR(EAGAIN) || (flushing && rc == AVERROR_EOF)) return {};
    if (rc < 0) return NativeError{media::messages::kCouldNotEncode};
    packet_->duration = 1;
    av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    rc = av_interleaved_write_frame(format_, packet_);
    av_packet_unref(packet_);
    if (rc < 0) return NativeError{describe(rc)};
  }
}

Result<std::string> FfmpegVideoEncoder::finish() {
  if (frameCount_ < 1) return NativeError{media::messages::kNoFrames};
  if (auto failed = stopEncoding(false)) return *failed;
  if (avcodec_send_frame(codec_, nullptr) < 0)
    return NativeError{media::messages::kCouldNotFinalize};
  if (auto drained = drain(true); !drained) return drained.error();
  int rc = av_write_trailer(format_);
  if (rc < 0) return NativeError{describe(rc)};
  headerWritten_ = false;
  rc = avio_closep(&format_->pb);
  if (rc < 0) return NativeError{describe(rc)};
  release();
  return path_;
}

void FfmpegVideoEncoder::release() {
  stopEncoding(true);
  if (format_ && format_->pb) avio_closep(&format_->pb);
  if (format_) avformat_free_context(std::exchange(format_, nullptr));
  if (codec_) avcodec_free_context(&codec_);
  if (packet_) av_packet_free(&packet_);
  if (scale_) sws_freeContext(std::exchange(scale_, nullptr));
  rgba_ = {};
  // The export's buffers (tens of megabytes over the heaps of the encoder's threads) go back to
  // the system now; left to the allocator, the process would keep them after every export.
  malloc_trim(0);
}

Result<std::unique_ptr<VideoEncoder>> startFfmpegEncoder(const std::string& id, int64_t width,
                                                         int64_t height, int64_t fps,
                                                         const std::string& directory) {
  if (width < 16 || width > 1920 || height < 16 || height > 1920 || width % 2 || height % 2 ||
      fps < 1 || fps > 60) {
    return NativeError{media::messages::kBadDimensions};
  }
  std::string path = directory + "/export-" + uuid::random() + ".mp4";
  auto encoder = std::make_unique<FfmpegVideoEncoder>(
      id, static_cast<int>(width), static_cast<int>(height), static_cast<int>(fps), path);
  if (auto opened = encoder->open(); !opened) {
    encoder->cancel();
    return opened.error();
  }
  return std::unique_ptr<VideoEncoder>(std::move(encoder));
}

}  // namespace trevolin
