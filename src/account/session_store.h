#pragma once

#include <optional>
#include <string>

#include "account/backend.h"

namespace trevolin::account {

// Sign-in secrets in the Secret Service (GNOME Keyring, KWallet), one item per account under
// the service "com.kadrix.trevolin.auth", in the default collection. Without a reachable
// Secret Service, reads find nothing and writes fail; the secrets go nowhere else.
class SessionStore final : public SessionTokens {
 public:
  std::optional<std::string> read(const std::string& account) override;
  // Replaces the item; no value only removes it.
  Result<> write(const std::string& account, const std::optional<std::string>& value) override;
  bool remove(const std::string& account) override;
};

}  // namespace trevolin::account
