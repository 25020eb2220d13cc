#include "account/session_store.h"

#include <libsecret/secret.h>

#include "account/messages.h"
#include "common/gobject_ptr.h"
#include "common/text.h"

namespace trevolin::account {
namespace {

constexpr char kService[] = "com.kadrix.trevolin.auth";

using SecretValuePtr = CHandle<SecretValue, secret_value_unref>;

const SecretSchema* schema() {
  static const SecretSchema kSchema = {kService,
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SecretSchemaAttributeType(0)}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

}  // namespace

std::optional<std::string> SessionStore::read(const std::string& account) {
  GErrorPtr error;
  SecretValuePtr value{secret_password_lookup_binary_sync(
      schema(), nullptr, error.out(), "service", kService, "account", account.c_str(), nullptr)};
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string_view text(bytes, length);
  if (!text::isValidUtf8(text)) return std::nullopt;
  return std::string(text);
}

Result<> SessionStore::write(const std::string& account, const std::optional<std::string>& value) {
  remove(account);
  if (!value) return {};
  GErrorPtr error;  // its text may name the item; it is not passed on
  gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, "Trevolin sign-in", value->c_str(), nullptr, error.out(),
      "service", kService, "account", account.c_str(), nullptr);
  if (!stored) return NativeError{messages::kCouldNotSave};
  return {};
}

bool SessionStore::remove(const std::string& account) {
  GErrorPtr error;
  return secret_password_clear_sync(schema(), nullptr, error.out(), "service", kService, "account",
                                    account.c_str(), nullptr);
}

}  // namespace trevolin::account
