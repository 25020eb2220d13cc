#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/sign_in_start.h"

// The end of a sign-in: the window's outcome, the return link's code, and the exchange of code
// and verifier for a session token.
namespace trevolin::account {

// Exactly 43 characters of A–Z, a–z, 0–9, "_" and "-".
bool isToken43(std::string_view text);

// The code of a return link "trevolin://auth?code=<43 characters>", or nothing.
std::optional<std::string> parseAuthLink(std::string_view url);

// Main thread: the window of an attempt, and its closing when the attempt ends.
void openSignInWindow(NativeController& controller, const std::shared_ptr<Accounts>& accounts,
                      const std::string& url, const BrowserLoginAttempt& attempt);
void closeSignInWindow(Accounts& accounts, const std::string& attemptID);
// A start whose verifier is being stored: its window, should the keyring ask the user first.
void signInStarting(Accounts& accounts, const std::string& url, const BrowserLoginAttempt& attempt);
// A keyring call began or ended asking the user: the sign-in window says so.
void keyringAsking(NativeController& controller, const std::shared_ptr<Accounts>& accounts,
                   bool asking);

// Worker queue. `attemptID` is present when the link came from the window itself.
void exchangeCode(NativeController& controller, Accounts& accounts, const std::string& url,
                  const std::optional<std::string>& attemptID);
void windowClosed(NativeController& controller, Accounts& accounts,
                  const BrowserLoginAttempt& attempt, WindowEnd end,
                  const std::optional<std::string>& url);
void windowUnavailable(NativeController& controller, Accounts& accounts,
                       const BrowserLoginAttempt& attempt);

}  // namespace trevolin::account
