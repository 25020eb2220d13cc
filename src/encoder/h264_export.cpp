#include "encoder/h264_export.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/sealed_memory.h"
#include "encoder/frame_pixels.h"
#include "encoder/image_decoder.h"
#include "media/messages.h"
#include "media/video_encoder.h"

namespace trevolin::encoder {
namespace {

namespace messages = media::messages;

// At most this much of the page's images waits to be decoded (a few of the largest).
constexpr std::size_t kMaxBytesWaiting = 64 << 20;

std::string describe(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

class Export final : public H264Export {
 public:
  Export(const ExportSettings& settings, std::function<void(NativeError)> failed)
      : settings_(settings), failed_(std::move(failed)) {}
  ~Export() override { release(); }
  Export(const Export&) = delete;
  Export& operator=(const Export&) = delete;

  Result<> open();
  void add(uint64_t index, std::vector<uint8_t> image) override {
    queue({index, std::move(image), false, std::nullopt, {}});
  }
  void addPixels(uint64_t index, std::vector<uint8_t> rgba) override {
    queue({index, std::move(rgba), true, std::nullopt, {}});
  }
  void addShared(uint64_t index, int fd, std::function<void()> taken) override {
    const uint64_t size = static_cast<uint64_t>(settings_.width) * settings_.height * 4;
    auto memory = SealedMemory::map(fd, size, size);
    if (!memory) return fail(NativeError{messages::kBadPixels});
    queue({index, {}, true, std::move(memory), std::move(taken)});
  }
  Result<> finish() override;
  void cancel() override {
    release();
    std::error_code ignored;
    std::filesystem::remove(settings_.path, ignored);
  }

 private:
  struct Job {
    uint64_t index;
    std::vector<uint8_t> image;
    bool pixels = false;                 // RGBA as it is, not an image to decode
    std::optional<SealedMemory> shared;  // the RGBA in the app's memory instead of `image`
    std::function<void()> taken;         // once `shared` is let go
    std::size_t size() const { return shared ? shared->bytes().size() : image.size(); }
  };

  void queue(Job job);

  void decodeJobs();
  // A frame to convert into: one x264 is done with, or a new one.
  FramePtr spareFrame();
  void encodeInOrder();
  Result<> drain(bool flushing);
  // The first failure is the export's; it stops every thread and is said once.
  void fail(NativeError error);
  void stopThreads();
  void release();

  ExportSettings settings_;
  std::function<void(NativeError)> failed_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVPacket* packet_ = nullptr;

  // Between `add`, the decoding threads and the encoding thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> toDecode_;
  std::map<uint64_t, FramePtr> decoded_;  // converted, waiting for their turn at x264
  std::vector<FramePtr> spare_;           // x264 is done with them (no more than `room_`)
  std::size_t inFlight_ = 0;              // added and not yet encoded
  std::size_t bytesWaiting_ = 0;          // of the images added and not yet decoded
  std::size_t room_ = 0;                  // how many may be in flight
  uint64_t added_ = 0;                    // frames added so far
  bool closing_ = false;                  // nothing more is added
  bool stopping_ = false;                 // every thread ends now
  std::optional<NativeError> failure_;
  std::vector<std::thread> decoders_;
  std::thread encoding_;
  bool encodingDone_ = false;  // the encoding thread sent every frame added to x264
};

Result<> Export::open() {
  av_log_set_level(AV_LOG_QUIET);  // errors come back as values; nothing is logged
  int rc = avformat_alloc_output_context2(&format_, nullptr, "mp4", settings_.path.c_str());
  if (rc < 0 || !format_) return NativeError{describe(rc)};
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return NativeError{messages::kEncoderUnavailable};
  stream_ = avformat_new_stream(format_, nullptr);
  codec_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  if (!stream_ || !codec_ || !packet_) return NativeError{messages::kEncoderUnavailable};

  const unsigned cores = usableCores();
  codec_->width = settings_.width;
  codec_->height = settings_.height;
  codec_->pix_fmt = AV_PIX_FMT_YUV420P;
  codec_->time_base = AVRational{1, settings_.fps};
  codec_->framerate = AVRational{settings_.fps, 1};
  codec_->bit_rate = exportBitRate(settings_.width, settings_.height, settings_.fps);
  // Keep the average near the target even for short or very busy clips.
  codec_->rc_max_rate = codec_->bit_rate;
  codec_->rc_buffer_size = static_cast<int>(codec_->bit_rate * 2);
  codec_->gop_size = settings_.fps;  // a key frame at least every second
  codec_->thread_count = encodingThreads(cores, settings_.width, settings_.height);
  codec_->color_range = AVCOL_RANGE_MPEG;
  codec_->colorspace = AVCOL_SPC_BT709;
  codec_->color_primaries = AVCOL_PRI_BT709;
  codec_->color_trc = AVCOL_TRC_BT709;
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "medium", 0);
  av_dict_set_int(&options, "rc-lookahead", lookaheadFrames(settings_.width, settings_.height), 0);
  rc = avcodec_open2(codec_, codec, &options);
  av_dict_free(&options);
  if (rc < 0) return NativeError{messages::kCouldNotStartEncoder};
  rc = avcodec_parameters_from_context(stream_->codecpar, codec_);
  if (rc < 0) return NativeError{describe(rc)};
  stream_->time_base = codec_->time_base;

  // The file is made here, private to the user; FFmpeg then writes into it.
  int fd = ::open(settings_.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return NativeError{describe(AVERROR(errno))};
  ::close(fd);
  rc = avio_open(&format_->pb, settings_.path.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) return NativeError{describe(rc)};
  AVDictionary* muxer = nullptr;
  av_dict_set(&muxer, "movflags", "+faststart", 0);  // "moov" first: plays while it streams
  rc = avformat_write_header(format_, &muxer);
  av_dict_free(&muxer);
  if (rc < 0) return NativeError{describe(rc)};

  const int decoders = decodingThreads(cores);
  // Each decoding thread has a frame on its hands, one more waits for it, and x264 has one.
  room_ = static_cast<std::size_t>(decoders) * 2 + 1;
  for (int i = 0; i < decoders; ++i) decoders_.emplace_back([this] { decodeJobs(); });
  encoding_ = std::thread([this] { encodeInOrder(); });
  return {};
}

void Export::queue(Job job) {
  std::unique_lock lock(mutex_);
  // Room for one more frame, and for its bytes (whatever size the page's images have), unless
  // nothing else waits.
  changed_.wait(lock, [&] {
    return failure_ || (inFlight_ < room_ &&
                        (inFlight_ == 0 || bytesWaiting_ + job.size() <= kMaxBytesWaiting));
  });
  if (failure_) return;  // the export is over; what still comes is dropped
  if (job.index != added_) {
    lock.unlock();
    return fail(NativeError{messages::kUnexpectedFrame});
  }
  ++added_;
  ++inFlight_;
  bytesWaiting_ += job.size();
  toDecode_.push_back(std::move(job));
  lock.unlock();
  changed_.notify_all();
}

void Export::decodeJobs() {
  const int width = settings_.width, height = settings_.height;
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
  std::vector<uint8_t> rgba;     // a decoded image (made for the first)
  std::vector<uint8_t> scratch;  // two rows of pixels drawn over white
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !toDecode_.empty() || stopping_ || closing_; });
      if (stopping_ || toDecode_.empty()) return;
      job = std::move(toDecode_.front());
      toDecode_.pop_front();
    }
    const std::size_t size = job.size();
    FramePtr frame;
    if (job.pixels) {
      // Converted where they are, never copied whole.
      const std::span<const uint8_t> source = job.shared ? job.shared->bytes() : job.image;
      if (source.size() != frameBytes) return fail(NativeError{messages::kBadPixels});
      frame = spareFrame();
      if (!frame) return fail(NativeError{messages::kCouldNotAllocate});
      scratch.resize(static_cast<std::size_t>(width) * 4 * 2);
      straightRgbaToI420(source.data(), width, height,
                         {frame->data[0], frame->data[1], frame->data[2], frame->linesize[0],
                          frame->linesize[1], frame->linesize[2]},
                         scratch);
      job.shared.reset();
      if (job.taken) std::exchange(job.taken, {})();
    } else {
      rgba.resize(frameBytes);
      if (!decodeFrame(job.image, width, height, rgba))
        return fail(NativeError{messages::kBadFrame});
    }
    {
      std::lock_guard lock(mutex_);
      bytesWaiting_ -= size;
    }
    changed_.notify_all();
    job.image = {};
    if (!job.pixels) {
      drawOverWhite(rgba);
      frame = spareFrame();
      if (!frame) return fail(NativeError{messages::kCouldNotAllocate});
      rgbaToI420(rgba.data(), width, height,
                 {frame->data[0], frame->data[1], frame->data[2], frame->linesize[0],
                  frame->linesize[1], frame->linesize[2]});
    }
    frame->pts = static_cast<int64_t>(job.index);
    {
      std::lock_guard lock(mutex_);
      decoded_.emplace(job.index, std::move(frame));
    }
    changed_.notify_all();
  }
}

FramePtr Export::spareFrame() {
  FramePtr frame;
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      frame = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  // A frame the encoder still holds a reference to gets pixels of its own.
  if (frame && av_frame_is_writable(frame.get())) return frame;
  if (frame) av_frame_unref(frame.get());
  if (!frame) frame.reset(av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = settings_.width;
  frame->height = settings_.height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  return frame;
}

void Export::encodeInOrder() {
  for (uint64_t next = 0;; ++next) {
    FramePtr frame;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        return stopping_ || decoded_.contains(next) || (closing_ && next == added_);
      });
      if (stopping_) return;
      if (closing_ && next == added_) {
        encodingDone_ = true;
        changed_.notify_all();
        return;
      }
      auto waiting = decoded_.find(next);
      frame = std::move(waiting->second);
      decoded_.erase(waiting);
    }
    bool sent = avcodec_send_frame(codec_, frame.get()) >= 0;
    Result<> written = sent ? drain(false) : Result<>(NativeError{messages::kCouldNotEncode});
    if (!written) return fail(written.error());
    {
      std::lock_guard lock(mutex_);
      --inFlight_;
      spare_.push_back(std::move(frame));  // x264 copied it
    }
    changed_.notify_all();
  }
}

// Writes every packet the encoder has ready; each frame lasts 1/fps.
Result<> Export::drain(bool flushing) {
  for (;;) {
    int rc = avcodec_receive_packet(codec_, packet_);
    if (rc == AVERROR(EAGAIN) || (flushing && rc == AVERROR_EOF)) return {};
    if (rc < 0) return NativeError{messages::kCouldNotEncode};
    packet_->duration = 1;
    av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    rc = av_interleaved_write_frame(format_, packet_);
    av_packet_unref(packet_);
    if (rc < 0) return NativeError{describe(rc)};
  }
}

void Export::fail(NativeError error) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return;
    failure_ = error;
    stopping_ = true;
  }
  changed_.notify_all();
  if (failed_) failed_(std::move(error));
}

Result<> Export::finish() {
  {
    std::unique_lock lock(mutex_);
    closing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return encodingDone_ || failure_; });
    if (failure_) return *failure_;
  }
  stopThreads();
  if (added_ < 1) return NativeError{messages::kNoFrames};
  if (avcodec_send_frame(codec_, nullptr) < 0) return NativeError{messages::kCouldNotFinalize};
  if (auto drained = drain(true); !drained) return drained.error();
  int rc = av_write_trailer(format_);
  if (rc < 0) return NativeError{describe(rc)};
  rc = avio_closep(&format_->pb);
  if (rc < 0) return NativeError{describe(rc)};
  release();
  return {};
}

void Export::stopThreads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& thread : decoders_) thread.join();
  decoders_.clear();
  if (encoding_.joinable()) encoding_.join();
  toDecode_.clear();
  decoded_.clear();
  spare_.clear();
}

void Export::release() {
  stopThreads();
  if (format_ && format_->pb) avio_closep(&format_->pb);
  if (format_) avformat_free_context(std::exchange(format_, nullptr));
  if (codec_) avcodec_free_context(&codec_);
  if (packet_) av_packet_free(&packet_);
  // The export's buffers (tens of megabytes over the heaps of x264's threads) go back to the
  // system now; left to the allocator, the process would keep them until the next export.
  malloc_trim(0);
}

}  // namespace

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1U, std::thread::hardware_concurrency());
}

int decodingThreads(unsigned cores) {
  return static_cast<int>(std::clamp((cores + 2) / 4, 1U, 4U));
}

// x264's memory grows with its frame threads (about 8 bytes a pixel each, measured at 1280 × 720)
// and its look-ahead (about 3 bytes a pixel a frame), not with the export's length. Its own
// choice, 1.5 threads a core and 40 frames ahead, took the process past 500 MiB on 15 cores;
// with at most 8 threads at 1280 × 720 and 20 frames ahead it peaks under 300 MiB there (the
// export bench), and larger frames take fewer of both.
int encodingThreads(unsigned cores, int width, int height) {
  const int bySize = std::clamp(7400000 / std::max(1, width * height), 2, 8);  // 1920 × 1080: 3
  return std::clamp(static_cast<int>(cores), 1, bySize);
}

int lookaheadFrames(int width, int height) {
  return std::clamp(20 * 1280 * 720 / std::max(1, width * height), 10, 20);
}

Result<std::unique_ptr<H264Export>> H264Export::start(const ExportSettings& settings,
                                                      std::function<void(NativeError)> failed) {
  auto running = std::make_unique<Export>(settings, std::move(failed));
  if (auto opened = running->open(); !opened) {
    running->cancel();
    return opened.error();
  }
  return std::unique_ptr<H264Export>(std::move(running));
}

}  // namespace trevolin::encoder
