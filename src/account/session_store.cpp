#include "account/session_store.h"

#include <libsecret/secret.h>

#include <memory>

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

// Runs one asynchronous Secret Service call on a private main context of the calling thread,
// as libsecret's blocking calls do, and cancels it once `limit` has passed: a hung or locked
// service holds the caller no longer than that, and no thread is started. A call that does not
// end even when cancelled (libsecret loses one cancelled during an unlock prompt) is given up a
// moment later; its late answer, if any, lands in state of its own.
class LimitedCall {
  static constexpr std::chrono::milliseconds kGrace{1000};
  struct State {
    GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    GObjectPtr<GAsyncResult> result;
    bool gaveUp = false;
  };

 public:
  explicit LimitedCall(std::chrono::milliseconds limit)
      : context_(g_main_context_new()), state_(std::make_shared<State>()) {
    g_main_context_push_thread_default(context_);
    cancelAt_ = addTimeout(limit, onLimit, state_->cancellable.get());
    giveUpAt_ = addTimeout(limit + kGrace, onGiveUp, state_.get());
  }
  ~LimitedCall() {
    for (GSource* source : {cancelAt_, giveUpAt_}) {
      g_source_destroy(source);
      g_source_unref(source);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  LimitedCall(const LimitedCall&) = delete;
  LimitedCall& operator=(const LimitedCall&) = delete;

  GCancellable* cancellable() const { return state_->cancellable.get(); }
  // The callback and its data for the call: the data keeps the state for a late answer.
  static void onDone(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(data));
    (*state)->result = GObjectPtr<GAsyncResult>::retain(result);
  }
  gpointer data() const { return new std::shared_ptr<State>(state_); }
  // The call's result once it has ended, or none when it was given up.
  GAsyncResult* wait() {
    while (!state_->result && !state_->gaveUp) g_main_context_iteration(context_, TRUE);
    return state_->result.get();
  }

 private:
  GSource* addTimeout(std::chrono::milliseconds after, GSourceFunc callback, gpointer data) {
    GSource* source = g_timeout_source_new(static_cast<guint>(after.count()));
    g_source_set_callback(source, callback, data, nullptr);
    g_source_attach(source, context_);
    return source;
  }
  static gboolean onLimit(gpointer cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
  }
  static gboolean onGiveUp(gpointer state) {
    static_cast<State*>(state)->gaveUp = true;
    return G_SOURCE_REMOVE;
  }

  GMainContext* context_;
  std::shared_ptr<State> state_;
  GSource* cancelAt_;
  GSource* giveUpAt_;
};

}  // namespace

std::optional<std::string> SessionStore::read(const std::string& account) {
  GErrorPtr error;
  LimitedCall call(callLimit_);
  secret_password_lookup(schema(), call.cancellable(), LimitedCall::onDone, call.data(), "service",
                         kService, "account", account.c_str(), nullptr);
  GAsyncResult* result = call.wait();
  if (!result) return std::nullopt;
  SecretValuePtr value{secret_password_lookup_binary_finish(result, error.out())};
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
                        call.cancellable(), LimitedCall::onDone, call.data(), "service", kService,
                        "account", account.c_str(), nullptr);
  GAsyncResult* result = call.wait();
  gboolean stored = result && secret_password_store_finish(result, error.out());
  if (!stored) return NativeError{messages::kCouldNotSave};
  return {};
}

bool SessionStore::remove(const std::string& account) {
  GErrorPtr error;
  LimitedCall call(callLimit_);
  secret_password_clear(schema(), call.cancellable(), LimitedCall::onDone, call.data(), "service",
                        kService, "account", account.c_str(), nullptr);
  GAsyncResult* result = call.wait();
  return result && secret_password_clear_finish(result, error.out());
}

}  // namespace trevolin::account
