#include "account/session_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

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

// A cancellable that cancels itself when `limit` has passed, for one blocking call. The call
// runs in the caller's thread; the watch waits in one of its own.
class CallLimit {
 public:
  explicit CallLimit(std::chrono::milliseconds limit)
      : cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())), watch_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
            g_cancellable_cancel(cancellable_.get());
          }
        }) {}
  ~CallLimit() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    watch_.join();
  }
  CallLimit(const CallLimit&) = delete;
  CallLimit& operator=(const CallLimit&) = delete;

  GCancellable* get() const { return cancellable_.get(); }

 private:
  GObjectPtr<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread watch_;  // last: it starts once the rest exists
};

}  // namespace

std::optional<std::string> SessionStore::read(const std::string& account) {
  GErrorPtr error;
  CallLimit limit(callLimit_);
  SecretValuePtr value{secret_password_lookup_binary_sync(schema(), limit.get(), error.out(),
                                                          "service", kService, "account",
                                                          account.c_str(), nullptr)};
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
  CallLimit limit(callLimit_);
  gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, "Trevolin sign-in", value->c_str(), limit.get(),
      error.out(), "service", kService, "account", account.c_str(), nullptr);
  if (!stored) return NativeError{messages::kCouldNotSave};
  return {};
}

bool SessionStore::remove(const std::string& account) {
  GErrorPtr error;
  CallLimit limit(callLimit_);
  return secret_password_clear_sync(schema(), limit.get(), error.out(), "service", kService,
                                    "account", account.c_str(), nullptr);
}

}  // namespace trevolin::account
