#include "media/files.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/base64.h"
#include "common/small_file.h"
#include "common/text.h"
#include "common/url.h"
#include "common/uuid.h"
#include "media/messages.h"

namespace trevolin::media {
namespace {

// Both limits count base64 characters before decoding, and a text of exactly the limit is refused.
// Four characters carry three bytes, so a frame stays under 18,000,000 bytes and a saved file
// under 135,000,000.
constexpr std::size_t kMaxFrameText = 24000000;
constexpr std::size_t kMaxSaveText = 180000000;

// Takes the code rather than reading errno, so a caller can keep the first error across the
// clean-up calls that may overwrite it.
std::string errnoText(int code) {
  return std::error_code(code, std::generic_category()).message();
}

Result<Reply> startVideo(Media& m, const Json& body, const std::string& id) {
  // One export runs at a time; the encoder's presence in the state is what marks it as running.
  if (m.state.encoder) return NativeError{messages::kExportInProgress};
  auto started = m.services.startEncoder(id, json::integerOrZero(body, "width"),
                                         json::integerOrZero(body, "height"),
                                         json::integerOrZero(body, "fps"));
  if (!started) return started.error();
  m.state.encoder = std::move(*started);
  return Reply();
}

Result<Reply> addVideoFrame(Media& m, const Json& body, const std::string& id) {
  auto& encoder = m.state.encoder;
  // The id ties a frame to the export that was started with it, so a late frame of an earlier
  // export is not mixed into the current one.
  if (!encoder || encoder->id() != id) return NativeError{messages::kStartExportFirst};
  const std::string& text = json::stringOrEmpty(body, "base64");
  if (text.size() >= kMaxFrameText) return NativeError{messages::kInvalidExport};
  auto bytes = base64::decode(base64Payload(text));
  if (!bytes) return NativeError{messages::kInvalidExport};
  if (auto added = encoder->appendFrame(json::integerOrZero(body, "index"), *bytes); !added) {
    return added.error();
  }
  return Reply();
}

Result<Reply> addVideoPixels(Media& m, const Json& body, const std::string& id,
                             const AttachedBytes* pixels) {
  auto& encoder = m.state.encoder;
  if (!encoder || encoder->id() != id) return NativeError{messages::kStartExportFirst};
  // None came beside the request: it was sent as a script message, or was over the largest frame.
  if (!pixels || pixels->bytes().empty()) return NativeError{messages::kInvalidExport};
  if (auto added = encoder->appendPixels(json::integerOrZero(body, "index"), pixels->bytes(),
                                         pixels->descriptor());
      !added) {
    return added.error();
  }
  return Reply();
}

Result<Reply> finishVideo(NativeController& c, Media& m, const Json& body, const std::string& id) {
  auto& encoder = m.state.encoder;
  if (!encoder || encoder->id() != id) return NativeError{messages::kStartExportFirst};
  auto finished = encoder->finish();
  if (!finished) return finished.error();
  // `encoder` refers to the state's own pointer, so this frees the place for a new export while
  // the dialog for this file is still to come.
  encoder.reset();
  std::error_code error;
  // Measured before the hand-over, because `presentShare` moves the file away from this path.
  auto size = std::filesystem::file_size(*finished, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(*finished, ignored);  // nobody else will
    return NativeError{error.message()};
  }
  // This answers only the encoding. How the save itself ends is told later by `shareReply`, as a
  // "saveFile" result with the same id.
  c.replySuccess(id, "finishVideo", Json{{"bytes", size}, {"saving", true}});
  presentShare(c, m.shared_from_this(), *finished,
               sharedName(json::stringOrEmpty(body, "filename"), ".mp4"), id);
  return Reply::later();  // answered above, before the hand-over
}

// Writes the decoded bytes to a temporary file and leaves the answer to the share, so success here
// means only that the file was handed over. Each failure before that removes what was written.
Result<Reply> saveFile(NativeController& c, Media& m, const Json& body, const std::string& id) {
  const std::string& text = json::stringOrEmpty(body, "base64");
  if (text.size() >= kMaxSaveText) return NativeError{messages::kInvalidExport};
  auto bytes = base64::decode(base64Payload(text));
  if (!bytes) return NativeError{messages::kInvalidExport};
  std::string path = m.services.temporaryDirectory + "/export-" + uuid::random();
  // O_EXCL refuses a name that already exists, a link included, so the bytes go into a new file
  // that its owner alone can open.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return NativeError{errnoText(errno)};
  std::size_t written = 0;
  // A write may take fewer bytes than offered, so it goes on from where it stopped. Empty data
  // skips the loop and gives an empty file.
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
  // Some file systems report a failed write only on closing, so the file counts as complete only
  // after this.
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(path.c_str());
    return NativeError{errnoText(code)};
  }
  presentShare(c, m.shared_from_this(), path, sharedName(json::stringOrEmpty(body, "filename")),
               id);
  return Reply::later();
}

// Answers for both saved files and exported videos. The failure event is put together here so that
// fields such as "cancelled" travel beside the error.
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

// Drops the head of a data URL: "data:image/png;base64,AAAA" gives "AAAA", and a text without the
// marker is returned whole. The result is a view into `text`, which must outlive it.
std::string_view base64Payload(std::string_view text) {
  constexpr std::string_view kMarker = "base64,";
  auto at = text.rfind(kMarker);
  return at == std::string_view::npos ? text : text.substr(at + kMarker.size());
}

// Makes one usable file name of whatever was given: "a/b/clip/" with ".mp4" becomes "clip.mp4",
// and an empty name becomes "export.mp4". With no slash left and "." and ".." replaced, the name
// cannot lead out of the share's folder.
std::string sharedName(const std::string& filename, std::string_view defaultExtension) {
  std::string_view given = filename;
  while (!given.empty() && given.back() == '/') given.remove_suffix(1);
  if (auto slash = given.rfind('/'); slash != std::string_view::npos) {
    given = given.substr(slash + 1);
  }
  // The first 150 user-perceived characters, within the file system's 255 bytes of a name: a
  // longer one is cut at a character boundary before its extension.
  given = text::graphemePrefix(given, 150);
  std::string named(given);
  if (named.empty() || named == "." || named == "..") named = "export";
  auto lastDot = named.rfind('.');
  // A dot in first place starts a hidden name, not an extension: ".clip" becomes ".clip.mp4",
  // while "clip.mov" stays as it is.
  if (!defaultExtension.empty() && (lastDot == std::string::npos || lastDot == 0)) {
    named += defaultExtension;
  }
  std::string_view name = named;
  constexpr std::size_t kMaxNameBytes = 255;
  constexpr std::size_t kMaxExtensionBytes = 16;
  std::string out(name);
  // 150 characters can still be too many bytes. With 150 three-byte characters and ".mp4", the
  // stem may keep 251 bytes, which holds 83 characters or 249 bytes, and the name ends at 253.
  if (name.size() > kMaxNameBytes) {
    std::string_view extension;
    // An ending of more than 16 bytes, dot included, is taken as part of the stem and cut with it.
    if (auto dot = name.rfind('.');
        dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes) {
      extension = name.substr(dot);
    }
    std::string_view stem = name.substr(0, name.size() - extension.size());
    out = std::string(text::graphemePrefixWithinBytes(stem, kMaxNameBytes - extension.size()));
    out += extension;
  }
  if (out.empty() || out == "." || out == "..") return "export";
  return out;
}

namespace {

// Ends share number `share` once, whichever of its endings comes first: the save finished or
// failed, the user backed out, the dialog never answered.
void endShare(NativeController* c, Media& media, uint64_t share, const std::string& folder,
              const std::string& id, Json fields, bool ok) {
  // Zero stands for no open share. The first ending clears the number, so a later timeout or
  // dialog answer for the same share stops here.
  if (media.state.share != share) return;
  media.state.share = 0;
  if (media.state.dialogTimeout) media.state.dialogTimeout->cancel();
  media.state.dialogTimeout.reset();
  // The shared file lies in this folder and goes with it, so a share may be ended only after the
  // copy from it is done.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  // Without a controller the clean-up above still happens; just the answer is dropped.
  if (c) shareReply(*c, id, std::move(fields), ok);
  // What the save dialog took (the file chooser, its icons and folder listings) goes back to
  // the system once it is closed, rather than staying with the process after every save.
  malloc_trim(0);
}

// Where a save went, for a log: a path as it is, a URI without what may sign in (a password).
std::string placeForLog(const std::string& destination) {
  if (destination.empty() || destination.front() == '/') return destination;
  auto url = parseUrl(destination, UrlGrammar::webKit);
  if (!url) return "a remote place";
  // Put together from scheme, host, port and path alone, so a query is left out along with the
  // user's credentials.
  std::string place = url->scheme + "://" + url->host.value_or("");
  if (url->port) place += ":" + *url->port;
  return place + url->path;
}

// The user chose `destination` for the shared file: it is copied there on the worker, never
// on the main thread, which a copy to a slow disk would freeze. The user has confirmed it, so
// quitting does not drop it: the app waits for it, and says so if it fails then.
void saveTo(NativeController& c, const std::shared_ptr<Media>& media, uint64_t share,
            std::string shared, std::string folder, std::string id, std::string destination) {
  // The share's number stays set while the copy runs, and `endShare` clears it back on the main
  // thread. The captured `media` keeps the services alive until then.
  c.onWorkerKept([media, share, shared, folder, id, destination](NativeController& worker) {
    // Starts as a failure, which stands when the destination is neither an absolute path nor
    // something `copyToURI` is there to take.
    Result<> saved = NativeError{"This place cannot be saved to"};
    if (!destination.empty() && destination.front() == '/') {
      saved = copyIntoPlace(shared, destination);
    } else if (media->services.copyToURI) {
      saved = media->services.copyToURI(shared, destination);
    }
    if (!saved && worker.isShuttingDown()) {
      worker.reportLost("“" + std::filesystem::path(shared).filename().string() +
                        "” was not saved to " + placeForLog(destination) + ": " +
                        saved.error().message);
    }
    // The dialog and its timeout work on the share's state on the main thread, so the ending goes
    // there too.
    worker.onMain([media, share, folder, id, saved](NativeController& main) {
      if (saved) {
        endShare(&main, *media, share, folder, id, Json::object(), true);
      } else {
        endShare(&main, *media, share, folder, id, {{"error", saved.error().message}}, false);
      }
    });
  });
}

}  // namespace

// Takes over `file`: from here on it is either moved into the share's folder or deleted, whatever
// happens. The work is posted to the main thread, so the caller returns before the dialog opens.
void presentShare(NativeController& controller, const std::shared_ptr<Media>& media,
                  std::string file, std::string filename, std::string id) {
  // Not onMain: the file is deleted even when the controller is gone.
  controller.mainQueue().post([weak = controller.weak_from_this(), media, file, filename, id] {
    auto c = weak.lock();
    std::error_code ignored;
    if (!c) {
      std::filesystem::remove(file, ignored);
      return;
    }
    const Services& services = media->services;
    // A second share is not queued: its file is deleted and its request fails, while the open one
    // goes on.
    if (media->state.sharing()) {
      std::filesystem::remove(file, ignored);
      shareReply(*c, id, {{"error", messages::kShareInProgress}}, false);
      return;
    }
    // A folder for each share lets the file bear the exact name offered to the user without
    // clashing with another, and lets one removal clear everything.
    std::string folder = services.temporaryDirectory + "/share-" + uuid::random();
    std::string shared = folder + "/" + filename;
    std::error_code error;
    // The user's alone, like the file moved into it.
    if (::mkdir(folder.c_str(), 0700) != 0) error = std::error_code(errno, std::generic_category());
    // A rename moves the file without copying it, but works only within one file system; across
    // two it fails and the share ends with that error.
    if (!error) std::filesystem::rename(file, shared, error);
    if (error) {
      // The file is still at its old path if either step failed, so both places are cleared.
      std::filesystem::remove(file, ignored);
      std::filesystem::remove_all(folder, ignored);
      shareReply(*c, id, {{"error", error.message()}}, false);
      return;
    }
    if (!services.saveDialog || !services.saveDialog->hasWindow()) {
      std::filesystem::remove_all(folder, ignored);
      shareReply(*c, id, {{"error", messages::kNoWindow}}, false);
      return;
    }
    // Each share gets a higher number than the last, so a callback left from an earlier one cannot
    // match a later one.
    uint64_t share = ++media->state.lastShare;
    media->state.share = share;
    media->state.dialogTimeout = c->mainQueue().postDelayed(
        services.dialogLimit, c->weakly([media, share, folder, id](NativeController& self) {
          // Checked before the dismissal, since a stale timer would otherwise close the dialog of
          // a later share.
          if (media->state.share != share) return;
          media->services.saveDialog->dismiss();
          endShare(&self, *media, share, folder, id,
                   {{"cancelled", true}, {"error", messages::kSaveDialogUnanswered}}, false);
        }));
    services.saveDialog->present(filename, [weak = c->weak_from_this(), media, share, folder,
                                            shared, id](std::optional<std::string> destination) {
      auto self = weak.lock();
      if (self && destination && media->state.share == share) {
        // The limit is for the user's answer, not for the copy. Left running, it could end the
        // share during a slow copy and delete the folder being read.
        if (media->state.dialogTimeout) media->state.dialogTimeout->cancel();
        saveTo(*self, media, share, shared, folder, id, *destination);
        return;
      }
      // Reached when the user backed out, the controller is gone or the share has already ended;
      // in the last case `endShare` does nothing.
      endShare(self.get(), *media, share, folder, id,
               {{"cancelled", true}, {"error", messages::kShareCancelled}}, false);
    });
  });
}

namespace {

// The permissions a new file gets from the process's umask (read without changing it, which
// umask(2) would do for every thread).
mode_t newFileMode() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) {
      // The value is octal: "Umask: 0022" gives 0666 & ~0022, which is 0644.
      return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
  }
  // Used when the status file cannot be read or has no such line.
  return 0644;
}

// Copies all of `in` into `out` from where both stand; the error number, or 0. `written`
// counts the bytes that reached `out`.
int copyAll(int in, int out, uint64_t& written) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno != EINTR) return errno;
      if (w > 0) {
        done += w;
        written += static_cast<uint64_t>(w);
      }
    }
  }
}

NativeError errnoFailure(int code) {
  return NativeError{errnoText(code)};
}

// Why `info` is no file to replace, or nothing when it is one.
std::optional<NativeError> refusal(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return std::nullopt;
  if (const char* message = notAFileMessage(info.st_mode)) return NativeError{message};
  return errnoFailure(EISDIR);
}

// Writes over the file itself: for a file the user may change in a folder they may not (where
// no new file can be made beside it). A failure once it has changed leaves it part old, part
// new, and says so.
Result<> copyInPlace(int in, const std::filesystem::path& target) {
  // Not blocking: had a FIFO taken the file's place since it was looked at, opening it would
  // wait for a reader (a regular file ignores the flag).
  int out = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (out < 0) return errnoFailure(errno);
  struct stat before{};
  if (::fstat(out, &before) != 0) {
    int code = errno;
    ::close(out);
    return errnoFailure(code);
  }
  if (auto refused = refusal(before)) {
    ::close(out);
    return *refused;
  }
  uint64_t written = 0;
  int code = copyAll(in, out, written);
  bool changed = written > 0;
  off_t length = code == 0 ? ::lseek(out, 0, SEEK_CUR) : -1;
  if (code == 0 && (length < 0 || ::ftruncate(out, length) != 0)) code = errno;
  if (code == 0 && length != before.st_size) changed = true;
  if (code == 0 && ::fsync(out) != 0) code = errno;
  if (::close(out) != 0 && code == 0) code = errno;
  if (code == 0) return {};
  if (!changed) return errnoFailure(code);  // not a byte of it was touched
  return NativeError{std::string(messages::kOverwriteStopped) + " (" + errnoText(code) + ")"};
}

constexpr std::string_view kPartPrefix = ".trevolin-";
constexpr std::string_view kPartSuffix = ".part";

bool isPartName(std::string_view name) {
  if (name.size() <= kPartPrefix.size() + kPartSuffix.size() || name.rfind(kPartPrefix, 0) != 0 ||
      name.substr(name.size() - kPartSuffix.size()) != kPartSuffix) {
    return false;
  }
  return uuid::isValid(
      name.substr(kPartPrefix.size(), name.size() - kPartPrefix.size() - kPartSuffix.size()));
}

// Removes from `folder` the parts of copies that died: ours by name, a regular file untouched
// for kStalePartAge, and not locked by a copy still writing it (of this run or another). Where
// locks do not work (some network folders) the age alone decides. What cannot be told or
// removed is left.
void sweepStaleParts(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::path& path = entries->path();
    if (!isPartName(path.filename().string())) continue;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat info{};
    bool stale =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(info.st_mtime) >
            kStalePartAge;
    if (stale && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) stale = false;
    // Still the file that was looked at under that name.
    struct stat named{};
    if (stale && ::lstat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev &&
        named.st_ino == info.st_ino) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

}  // namespace

const char* notAFileMessage(mode_t mode) {
  if (S_ISFIFO(mode)) return messages::kPlaceIsPipe;
  if (S_ISSOCK(mode)) return messages::kPlaceIsSocket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return messages::kPlaceIsDevice;
  return nullptr;
}

Result<> copyIntoPlace(const std::string& file, const std::string& destination) {
  std::error_code error;
  std::filesystem::path target(destination);
  // A link is followed: the file it points to is what the user means to replace.
  if (std::filesystem::is_symlink(target, error)) {
    target = std::filesystem::weakly_canonical(target, error);
    if (error) return NativeError{error.message()};
  }
  struct stat existing{};
  bool replacing = ::stat(target.c_str(), &existing) == 0;
  if (replacing) {
    if (auto refused = refusal(existing)) return *refused;
  }

  int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errnoFailure(errno);
  sweepStaleParts(target.parent_path());
  std::filesystem::path temporary =
      target.parent_path() / (std::string(kPartPrefix) + uuid::random() + std::string(kPartSuffix));
  // The user's alone from the start, with the mode of the file it becomes before any byte is
  // in it: nobody the result will not let in can read it half-way.
  int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int code = errno;
    if (replacing && (code == EACCES || code == EPERM) && ::access(target.c_str(), W_OK) == 0) {
      Result<> written = copyInPlace(in, target);
      ::close(in);
      return written;
    }
    ::close(in);
    return errnoFailure(code);
  }
  // Held while it is written, so that no other copy into this folder takes it for one that
  // died (where locks do not work, the part's age still tells).
  (void)::flock(out, LOCK_EX | LOCK_NB);
  mode_t mode = replacing ? existing.st_mode & 07777 : newFileMode();
  uint64_t written = 0;
  int code = ::fchmod(out, mode) == 0 ? 0 : errno;
  if (code == 0) code = copyAll(in, out, written);
  if (code == 0 && ::fsync(out) != 0) code = errno;
  if (::close(out) != 0 && code == 0) code = errno;
  ::close(in);
  if (code == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) code = errno;
  if (code != 0) {
    ::unlink(temporary.c_str());
    return errnoFailure(code);
  }
  return {};
}

// Does nothing when no export is running, so it can serve both the cancel request and the clean-up
// after a failed step.
void Media::cancelExport() {
  if (state.encoder) state.encoder->cancel();
  state.encoder.reset();
}

std::shared_ptr<Media> install(NativeController& controller, Services services) {
  auto media = std::make_shared<Media>(std::move(services));
  // A failing step ends the export: its file is deleted and a new export may start.
  auto endExport = [media] { media->cancelExport(); };
  controller.registerOperation(
      "saveFile", {[media](NativeController& c, const Json& body, const std::string& id) {
        return saveFile(c, *media, body, id);
      }});
  controller.registerOperation(
      "startVideo", {[media](NativeController&, const Json& body, const std::string& id) {
                       return startVideo(*media, body, id);
                     },
                     endExport});
  controller.registerOperation(
      "addVideoFrame", {[media](NativeController&, const Json& body, const std::string& id) {
                          return addVideoFrame(*media, body, id);
                        },
                        endExport});
  WorkerOperation pixels;
  pixels.runWithBytes = [media](NativeController&, const Json& body, const std::string& id,
                                const AttachedBytes* bytes) {
    return addVideoPixels(*media, body, id, bytes);
  };
  pixels.onFailure = endExport;
  controller.registerOperation("addVideoPixels", std::move(pixels));
  controller.registerOperation(
      "finishVideo", {[media](NativeController& c, const Json& body, const std::string& id) {
                        return finishVideo(c, *media, body, id);
                      },
                      endExport});
  controller.registerOperation(
      "cancelVideo", {[media](NativeController&, const Json&, const std::string&) -> Result<Reply> {
        media->cancelExport();
        return Reply();
      }});
  controller.registerImport([media](NativeController& c, std::string path, std::string scopeID) {
    media->importDocument(c, std::move(path), std::move(scopeID));
  });
  controller.addSubsystem(media);
  return media;
}

namespace {

constexpr std::size_t kMaxImportBytes = 8000000;

NativeError failure(const char* message) {
  return NativeError{message};
}

}  // namespace

Result<ImportedFile> readImportedFile(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (path.empty() || path.front() != '/' ||
      (extension != ".svg" && extension != ".json" && extension != ".aep") ||
      text::utf16Length(name) >= 256) {
    return failure(messages::kWrongKind);
  }
  std::string bytes;
  switch (readSmallFile(path, kMaxImportBytes, bytes)) {
    case SmallFileRead::read:
      break;
    case SmallFileRead::notAFile:
      return failure(messages::kWrongKind);
    case SmallFileRead::tooLarge:
      return failure(messages::kTooLarge);
    case SmallFileRead::missing:
    case SmallFileRead::failed:
      return failure(messages::kReadFailed);
  }
  if (extension == ".aep") {
    if (bytes.empty()) return failure(messages::kReadFailed);
    return ImportedFile{name, "base64", base64::encode(bytes)};
  }
  if (!text::isValidUtf8(bytes)) return failure(messages::kNotUtf8);
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  return ImportedFile{name, "text", std::move(bytes)};
}

void Media::importDocument(NativeController& controller, std::string path, std::string scopeID) {
  if (!controller.mainQueue().isMainThread()) {
    controller.onMain([self = shared_from_this(), path, scopeID](NativeController& c) {
      self->importDocument(c, path, scopeID);
    });
    return;
  }
  auto available = [scopeID](const NativeController& c) {
    return c.chrome().scopeID == scopeID && c.chrome().allows("home.import");
  };
  if (!available(controller)) return;
  controller.onWorker([path, scopeID, available](NativeController& c) {
    c.onMain([scopeID, result = readImportedFile(path), available](NativeController& self) {
      if (!available(self)) return;
      Json detail{{"version", 1}, {"scopeID", scopeID}};
      if (!result) {
        detail["error"] = result.error().message;
      } else {
        detail["filename"] = result->filename;
        detail[result->kind] = result->content;
      }
      self.emit(events::kChromeImport, std::move(detail));
    });
  });
}

}  // namespace trevolin::media
