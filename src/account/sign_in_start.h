#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "account/accounts.h"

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

// Seconds since 1970 by the settings' clock, and whether an attempt is younger than the limit.
double secondsNow(const SignInSettings& settings);
bool isCurrent(const BrowserLoginAttempt& attempt, const SignInSettings& settings);

// Worker queue.
// The attempt recorded in user defaults (after a restart of the app), if the record is whole.
std::optional<BrowserLoginAttempt> restoreRecordedAttempt(NativeController& controller);
Result<> startSignIn(NativeController& controller, Accounts& accounts, const std::string& provider);
void cancelSignIn(NativeController& controller, Accounts& accounts, std::string attemptID);
// Ends the attempt held in memory or, when none is, the recorded one (the backend changed).
void cancelPendingSignIn(NativeController& controller, Accounts& accounts);

}  // namespace trevolin::account
