#include "account/session_store.h"

#include <libsecret/secret.h>

#include "common/text.h"

namespace trevolin::account {
namespace {

constexpr char kService[] = "com.kadrix.trevolin.auth";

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
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(
      schema(), nullptr, &error, "service", kService, "account", account.c_str(), nullptr);
  if (error) g_error_free(error);
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<std::string> result;
  std::string_view text(bytes, length);
  if (text::isValidUtf8(text)) result = std::string(text);
  secret_value_unref(value);
  return result;
}

std::optional<NativeError> SessionStore::write(const std::string& account,
                                               const std::optional<std::string>& value) {
  remove(account);
  if (!value) return std::nullopt;
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, "Trevolin sign-in", value->c_str(), nullptr, &error,
      "service", kService, "account", account.c_str(), nullptr);
  if (error) g_error_free(error);  // its text may name the item; it is not passed on
  if (!stored) return NativeError{kCouldNotSave};
  return std::nullopt;
}

bool SessionStore::remove(const std::string& account) {
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", kService,
                                                "account", account.c_str(), nullptr);
  if (error) g_error_free(error);
  return removed;
}

}  // namespace trevolin::account
