#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/backend.h"

namespace trevolin::account {

// How long one call to the Secret Service may take.
inline constexpr std::chrono::seconds kKeyringCallLimit{15};
// How long the keyring's unlock prompt may stay on screen, a person typing a password: the
// call's own limit counts again once it has gone.
inline constexpr std::chrono::minutes kKeyringPromptLimit{5};

// Sign-in secrets in the Secret Service (GNOME Keyring, KWallet), one item per account under
// the service "com.kadrix.trevolin.auth", in the default collection. Without a reachable
// Secret Service, or one that is locked or hung past the call limit, reads find nothing and
// writes fail; the secrets go nowhere else, and the caller's thread is not held longer. Calls
// are made on one thread at a time (the worker's); shutdown() from any thread.
class SessionStore final : public SessionTokens {
 public:
  explicit SessionStore(std::chrono::milliseconds callLimit = kKeyringCallLimit,
                        std::chrono::milliseconds promptLimit = kKeyringPromptLimit);
  ~SessionStore() override;
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  std::optional<std::string> read(const std::string& account) override;
  // Replaces the item; no value only removes it.
  Result<> write(const std::string& account, const std::optional<std::string>& value) override;
  bool remove(const std::string& account) override;
  // Ends the call in flight and fails later ones at once (the app quits).
  void shutdown() override;
  void watchPrompts(std::function<void(bool asking)> watch) override;

  // One call to the service (defined with the adapter).
  struct Call;
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace trevolin::account
