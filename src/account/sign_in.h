#pragma once

#include <string>

namespace trevolin {

// The pending sign-in attempt.
struct BrowserLoginAttempt {
  std::string id;       // canonical UUID text
  std::string backend;  // the backend origin when the attempt started
  double started = 0;   // seconds since 1970
  bool exchanging = false;
};

// The open sign-in window (the browser hand-off and its waiting window).
class SignInSession {
 public:
  virtual ~SignInSession() = default;
  virtual void close() = 0;
};

}  // namespace trevolin
