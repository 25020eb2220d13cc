#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace trevolin {

// The pending sign-in attempt.
struct BrowserLoginAttempt {
  std::string id;       // canonical UUID text
  std::string backend;  // the backend origin when the attempt started
  double started = 0;   // seconds since 1970
  bool exchanging = false;
};

// How the sign-in window ended.
enum class WindowEnd { returnedLink, closedByUser, failed };

// The sign-in window: the sign-in page handed to the user's browser, and a small window of ours
// that waits for the return link. Main thread only.
class SignInSession : public std::enable_shared_from_this<SignInSession> {
 public:
  using Completion = std::function<void(WindowEnd end, std::optional<std::string> link)>;
  virtual ~SignInSession() = default;

  // Runs once, when the window ends on its own (never after `cancel`).
  void setCompletion(Completion done) { done_ = std::move(done); }
  // Shows the window and opens the page in the browser; false when that cannot be done.
  virtual bool start() = 0;
  // Says, while `asking`, that the system asks for the keyring's password (and why), showing
  // the window if it is not on screen yet; a window not started opens no page meanwhile.
  virtual void showKeyringPrompt(bool asking) = 0;
  // Ends the window without a completion (the attempt has already ended).
  void cancel() {
    done_ = nullptr;
    close();
  }
  // A return link reached the app while the window was open: it is the window's result.
  void finish(const std::string& link) {
    close();
    complete(WindowEnd::returnedLink, link);
  }

 protected:
  // Takes the window off screen; safe to call more than once.
  virtual void close() = 0;
  // Whether an ending is still to be reported (false once cancelled or completed).
  bool waiting() const { return done_ != nullptr; }
  void complete(WindowEnd end, std::optional<std::string> link) {
    auto keep = shared_from_this();  // the completion may drop the last other reference
    if (auto done = std::exchange(done_, nullptr)) done(end, std::move(link));
  }

 private:
  Completion done_;
};

}  // namespace trevolin
