#pragma once

#include <optional>
#include <string>

#include "account/backend.h"

namespace trevolin::account {

// The account of the pending sign-in attempt's verifier.
inline constexpr char kPendingVerifierAccount[] = "pending-verifier";
inline constexpr char kCouldNotSave[] = "Could not save sign-in securely";

// Sign-in secrets in the Secret Service (GNOME Keyring, KWallet), one item per account under
// the service "com.kadrix.trevolin.auth", in the default collection. Without a reachable
// Secret Service, reads find nothing and writes fail; the secrets go nowhere else.
class SessionStore final : public SessionTokens {
 public:
  std::optional<std::string> read(const std::string& account) override;
  // Replaces the item; no value only removes it.
  std::optional<NativeError> write(const std::string& account,
                                   const std::optional<std::string>& value) override;
  bool remove(const std::string& account) override;
};

// Raises "kadrix-auth-changed": {"ok": true}, or {"ok": false, "error": error}.
void announceAuthChange(NativeController& controller, const std::optional<std::string>& error);

}  // namespace trevolin::account
