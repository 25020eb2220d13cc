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

// Runs one asynchronous Secret Service call to its end on a private main context of the
// calling thread, as libsecret's blocking calls do, and cancels it once `limit` has passed: a
// hung or locked service holds the caller no longer than that, and no thread is started.
class LimitedCall {
 public:
  explicit LimitedCall(std::chrono::milliseconds limit)
      : context_(g_main_context_new()),
        cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
        timeout_(g_timeout_source_new(static_cast<guint>(limit.count()))) {
    g_main_context_push_thread_default(context_);
    g_source_set_callback(timeout_, onLimit, cancellable_.get(), nullptr);
    g_source_attach(timeout_, context_);
  }
  ~LimitedCall() {
    g_source_destroy(timeout_);
    g_source_unref(timeout_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  LimitedCall(const LimitedCall&) = delete;
  LimitedCall& operator=(const LimitedCall&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }
  static void onDone(GObject*, GAsyncResult* result, gpointer self) {
    static_cast<LimitedCall*>(self)->result_ = GObjectPtr<GAsyncResult>::retain(result);
  }
  // The call's result, once it has finished (or given up).
  GAsyncResult* wait() {
    while (!result_) g_main_context_iteration(context_, TRUE);
    return result_.get();
  }

 private:
  static gboolean onLimit(gpointer cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
  }

  GMainContext* context_;
  GObjectPtr<GCancellable> cancellable_;
  GSource* timeout_;
  GObjectPtr<GAsyncResult> result_;
};

}  // namespace

std::optional<std::string> SessionStore::read(const std::string& account) {
  GErrorPtr error;
  LimitedCall call(callLimit_);
  secret_password_lookup(schema(), call.cancellable(), LimitedCall::onDone, &call, "service",
                         kService, "account", account.c_str(), nullptr);
  SecretValuePtr value{secret_password_lookup_binary_finish(call.wait(), error.out())};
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
  LimitedCall call(callLimit_);
  secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, "Trevolin sign-in", value->c_str(),
                        call.cancellable(), LimitedCall::onDone, &call, "service", kService,
                        "account", account.c_str(), nullptr);
  gboolean stored = secret_password_store_finish(call.wait(), error.out());
  if (!stored) return NativeError{messages::kCouldNotSave};
  return {};
}

bool SessionStore::remove(const std::string& account) {
  GErrorPtr error;
  LimitedCall call(callLimit_);
  secret_password_clear(schema(), call.cancellable(), LimitedCall::onDone, &call, "service",
                        kService, "account", account.c_str(), nullptr);
  return secret_password_clear_finish(call.wait(), error.out());
}

}  // namespace trevolin::account
