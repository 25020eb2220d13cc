#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "account/backend.h"

namespace trevolin::account {

// How long one call to the Secret Service may take (an unlock prompt included).
inline constexpr std::chrono::seconds kKeyringCallLimit{15};

// Sign-in secrets in the Secret Service (GNOME Keyring, KWallet), one item per account under
// the service "com.kadrix.trevolin.auth", in the default collection. Without a reachable
// Secret Service, or one that is locked or hung past the call limit, reads find nothing and
// writes fail; the secrets go nowhere else, and the caller's thread is not held longer.
class SessionStore final : public SessionTokens {
 public:
  explicit SessionStore(std::chrono::milliseconds callLimit = kKeyringCallLimit)
      : callLimit_(callLimit) {}

  std::optional<std::string> read(const std::string& account) override;
  // Replaces the item; no value only removes it.
  Result<> write(const std::string& account, const std::optional<std::string>& value) override;
  bool remove(const std::string& account) override;

 private:
  std::chrono::milliseconds callLimit_;
};

}  // namespace trevolin::account
