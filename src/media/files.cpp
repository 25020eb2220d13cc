#include "media/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "common/base64.h"
#include "common/text.h"
#include "common/uuid.h"

namespace trevolin {

int64_t exportBitRate(int64_t width, int64_t height, int64_t fps) {
  int64_t e = width * height * fps;
  if (e >= 120000000) return 24000000;
  if (e <= 4999999) return 1000000;
  return e / 5;
}

namespace media {
namespace {

constexpr std::size_t kMaxFrameText = 24000000;
constexpr std::size_t kMaxSaveText = 180000000;
constexpr char kInvalidExport[] = "Invalid or oversized export";

using OperationResult = Result<std::optional<Json>>;

int64_t integerOrZero(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t{INT64_MAX}) return 0;
  return it->get<int64_t>();
}

const std::string& stringOrEmpty(const Json& body, const char* key) {
  static const std::string kEmpty;
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get_ref<const std::string&>() : kEmpty;
}

std::string errnoText(int code) {
  return std::error_code(code, std::generic_category()).message();
}

OperationResult startVideo(NativeController& c, const Services& s, const Json& body,
                           const std::string& id) {
  if (c.encoder) return NativeError{"An MP4 export is in progress"};
  auto started = s.startEncoder(id, integerOrZero(body, "width"), integerOrZero(body, "height"),
                                integerOrZero(body, "fps"));
  if (!started.ok()) return started.error();
  c.encoder = std::move(started.value());
  return std::optional<Json>(Json::object());
}

OperationResult addVideoFrame(NativeController& c, const Json& body, const std::string& id) {
  if (!c.encoder || c.encoder->id() != id) return NativeError{"Start MP4 export first"};
  const std::string& text = stringOrEmpty(body, "base64");
  if (text.size() >= kMaxFrameText) return NativeError{kInvalidExport};
  auto bytes = base64::decode(base64Payload(text));
  if (!bytes) return NativeError{kInvalidExport};
  if (auto error = c.encoder->appendFrame(integerOrZero(body, "index"), *bytes)) return *error;
  return std::optional<Json>(Json::object());
}

OperationResult finishVideo(NativeController& c, const std::shared_ptr<Services>& s,
                            const Json& body, const std::string& id) {
  if (!c.encoder || c.encoder->id() != id) return NativeError{"Start MP4 export first"};
  auto finished = c.encoder->finish();
  if (!finished.ok()) return finished.error();
  c.encoder.reset();
  std::error_code error;
  auto size = std::filesystem::file_size(finished.value(), error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(finished.value(), ignored);  // nobody else will
    return NativeError{error.message()};
  }
  c.replySuccess(id, "finishVideo", Json{{"bytes", size}, {"saving", true}});
  presentShare(c, s, finished.value(), stringOrEmpty(body, "filename"), id);
  return std::optional<Json>();  // answered above, before the hand-over
}

OperationResult saveFile(NativeController& c, const std::shared_ptr<Services>& s, const Json& body,
                         const std::string& id) {
  const std::string& text = stringOrEmpty(body, "base64");
  if (text.size() >= kMaxSaveText) return NativeError{kInvalidExport};
  auto bytes = base64::decode(base64Payload(text));
  if (!bytes) return NativeError{kInvalidExport};
  std::string path = s->temporaryDirectory + "/export-" + uuid::random();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return NativeError{errnoText(errno)};
  std::size_t written = 0;
  while (written < bytes->size()) {
    ssize_t n = ::write(fd, bytes->data() + written, bytes->size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return NativeError{errnoText(code)};
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(path.c_str());
    return NativeError{errnoText(code)};
  }
  presentShare(c, s, path, stringOrEmpty(body, "filename"), id);
  return std::optional<Json>();
}

void shareReply(NativeController& c, const std::string& id, Json fields, bool ok) {
  if (ok) {
    c.replySuccess(id, "saveFile", std::move(fields));
  } else {
    fields["id"] = id;
    fields["operation"] = "saveFile";
    fields["ok"] = false;
    c.emit(events::kNativeResult, std::move(fields));
  }
}

}  // namespace

std::string_view base64Payload(std::string_view text) {
  constexpr std::string_view kMarker = "base64,";
  auto at = text.rfind(kMarker);
  return at == std::string_view::npos ? text : text.substr(at + kMarker.size());
}

std::string sharedName(const std::string& filename) {
  std::string_view name = filename;
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  // The first 150 user-perceived characters.
  std::string out(text::graphemePrefix(name, 150));
  if (out.empty() || out == "." || out == "..") return "export";
  return out;
}

void presentShare(NativeController& controller, const std::shared_ptr<Services>& services,
                  std::string file, std::string filename, std::string id) {
  controller.mainQueue().post([weak = controller.weak_from_this(), services, file, filename, id] {
    auto c = weak.lock();
    std::error_code ignored;
    if (!c) {
      std::filesystem::remove(file, ignored);
      return;
    }
    if (c->sharing) {
      std::filesystem::remove(file, ignored);
      shareReply(*c, id, {{"error", "Finish the current share dialog first"}}, false);
      return;
    }
    std::string folder = services->temporaryDirectory + "/share-" + uuid::random();
    std::string shared = folder + "/" + sharedName(filename);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error) std::filesystem::rename(file, shared, error);
    if (error) {
      std::filesystem::remove(file, ignored);
      std::filesystem::remove_all(folder, ignored);
      shareReply(*c, id, {{"error", error.message()}}, false);
      return;
    }
    if (!services->saveDialog || !services->saveDialog->hasWindow()) {
      std::filesystem::remove_all(folder, ignored);
      shareReply(*c, id, {{"error", "No active window"}}, false);
      return;
    }
    c->sharing = true;
    services->saveDialog->present(
        sharedName(filename),
        [weak = c->weak_from_this(), folder, shared, id](std::optional<std::string> destination) {
          auto self = weak.lock();
          std::error_code copyError, ignore;
          // Saving is copying the shared file where the user chose.
          if (destination) {
            std::filesystem::copy_file(
                shared, *destination, std::filesystem::copy_options::overwrite_existing, copyError);
          }
          std::filesystem::remove_all(folder, ignore);
          if (!self) return;
          self->sharing = false;
          if (destination) {
            shareReply(*self, id, Json::object(), !copyError);
          } else {
            shareReply(*self, id, {{"cancelled", true}, {"error", "Share cancelled"}}, false);
          }
        });
  });
}

void install(NativeController& controller, std::shared_ptr<Services> services) {
  controller.registerOperation(
      "saveFile", [services](NativeController& c, const Json& body, const std::string& id) {
        return saveFile(c, services, body, id);
      });
  controller.registerOperation(
      "startVideo", [services](NativeController& c, const Json& body, const std::string& id) {
        return startVideo(c, *services, body, id);
      });
  controller.registerOperation("addVideoFrame",
                               [](NativeController& c, const Json& body, const std::string& id) {
                                 return addVideoFrame(c, body, id);
                               });
  controller.registerOperation(
      "finishVideo", [services](NativeController& c, const Json& body, const std::string& id) {
        return finishVideo(c, services, body, id);
      });
  controller.registerOperation(
      "cancelVideo", [](NativeController& c, const Json&, const std::string&) -> OperationResult {
        if (c.encoder) c.encoder->cancel();
        c.encoder.reset();
        return std::optional<Json>(Json::object());
      });
}

namespace {

constexpr std::size_t kMaxImportBytes = 8000000;
constexpr std::size_t kImportChunk = 65536;
constexpr char kReadFailed[] = "Не удалось прочитать файл. Выберите SVG, JSON или AEP ещё раз.";
constexpr char kWrongKind[] = "Выберите SVG, JSON или AEP-файл.";
constexpr char kTooLarge[] = "Файл больше 8 МБ.";
constexpr char kNotUtf8[] = "Файл должен быть SVG или JSON в кодировке UTF-8.";

ImportResult failure(const char* message) {
  return {"", "", "", std::string(message)};
}

}  // namespace

ImportResult readImportedFile(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (path.empty() || path.front() != '/' ||
      (extension != ".svg" && extension != ".json" && extension != ".aep") ||
      text::utf16Length(name) >= 256) {
    return failure(kWrongKind);
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failure(kReadFailed);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    ::close(fd);
    return failure(kReadFailed);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return failure(kWrongKind);
  }
  if (static_cast<uint64_t>(info.st_size) > kMaxImportBytes) {
    ::close(fd);
    return failure(kTooLarge);
  }
  // The size is enforced while reading too: the file may grow, or report no size.
  std::string bytes;
  for (;;) {
    std::size_t want = std::min(kImportChunk, kMaxImportBytes + 1 - bytes.size());
    std::size_t at = bytes.size();
    bytes.resize(at + want);
    ssize_t n = ::read(fd, bytes.data() + at, want);
    if (n < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    if (n < 0) {
      ::close(fd);
      return failure(kReadFailed);
    }
    bytes.resize(at + static_cast<std::size_t>(n));
    if (n == 0) break;
    if (bytes.size() > kMaxImportBytes) {
      ::close(fd);
      return failure(kTooLarge);
    }
  }
  ::close(fd);
  if (extension == ".aep") {
    if (bytes.empty()) return failure(kReadFailed);
    return {name, "base64", base64::encode(bytes), std::nullopt};
  }
  if (!text::isValidUtf8(bytes)) return failure(kNotUtf8);
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  return {name, "text", std::move(bytes), std::nullopt};
}

void importDocument(NativeController& controller, std::string path, std::string scopeID) {
  if (!controller.mainQueue().isMainThread()) {
    controller.mainQueue().post([weak = controller.weak_from_this(), path, scopeID] {
      if (auto c = weak.lock()) importDocument(*c, path, scopeID);
    });
    return;
  }
  auto available = [scopeID](const NativeController& c) {
    return c.chrome->scopeID == scopeID && c.chrome->allows("home.import");
  };
  if (!available(controller)) return;
  controller.worker.post([weak = controller.weak_from_this(), path, scopeID, available] {
    auto result = readImportedFile(path);
    auto c = weak.lock();
    if (!c) return;
    c->mainQueue().post([weak, scopeID, result = std::move(result), available] {
      auto self = weak.lock();
      if (!self || !available(*self)) return;
      Json detail{{"version", 1}, {"scopeID", scopeID}};
      if (result.error) {
        detail["error"] = *result.error;
      } else {
        detail["filename"] = result.filename;
        detail[result.kind] = result.content;
      }
      self->emit("kadrix-chrome-import", std::move(detail));
    });
  });
}

}  // namespace media
}  // namespace trevolin
