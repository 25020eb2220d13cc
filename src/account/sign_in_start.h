#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/backend.h"
#include "account/sign_in.h"

// Starting a sign-in: the pending attempt, its verifier and challenge, the record that lets it
// outlive a restart, its time limit, and its end.
namespace trevolin::account {

struct VerifierAndChallenge {
  std::string verifier;   // Base64url of 32 random bytes, no padding: 43 characters
  std::string challenge;  // Base64url of SHA-256 of the verifier's text: 43 characters
};
VerifierAndChallenge makeVerifier(const std::array<uint8_t, 32>& randomBytes);

// origin + "/auth/" + provider + "?platform=native&challenge=" + challenge
std::string signInURL(const std::string& origin, const std::string& provider,
                      const std::string& challenge);

// Makes the sign-in window for a sign-in URL (not started yet). Main thread.
using SignInWindowFactory = std::function<std::shared_ptr<SignInSession>(const std::string& url)>;

struct SignInServices {
  std::shared_ptr<Services> backend;  // requests and the secrets
  SignInWindowFactory makeWindow;
  std::chrono::milliseconds attemptLimit{600000};
  // Seconds since 1970 (tests move the clock).
  std::function<double()> now;
};

// Registers "beginLogin", "beginAppleLogin" and "beginGoogleLogin", takes the sign-in return
// links, and ends a pending attempt when the backend changes.
void installSignIn(NativeController& controller, std::shared_ptr<SignInServices> services);

// Seconds since 1970 by the services' clock, and whether an attempt is younger than the limit.
double secondsNow(const SignInServices& services);
bool isCurrent(const BrowserLoginAttempt& attempt, const SignInServices& services);

// Worker queue.
// The attempt recorded in user defaults (after a restart of the app), if the record is whole.
std::optional<BrowserLoginAttempt> restoreRecordedAttempt(NativeController& controller);
std::optional<NativeError> startSignIn(NativeController& controller,
                                       const std::shared_ptr<SignInServices>& services,
                                       const std::string& provider);
void cancelSignIn(NativeController& controller, const SignInServices& services,
                  std::string attemptID);
// Ends the attempt held in memory or, when none is, the recorded one (the backend changed).
void cancelPendingSignIn(NativeController& controller, const SignInServices& services);

}  // namespace trevolin::account
