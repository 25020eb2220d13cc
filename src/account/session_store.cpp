#include "account/session_store.h"

#include <libsecret/secret.h>

#include <atomic>
#include <functional>

#include "account/messages.h"
#include "common/gobject_ptr.h"
#include "common/text.h"

namespace trevolin::account {

// One call to the Secret Service, run on a private main context of the calling thread as
// libsecret's blocking calls are: cancelled once its limit has passed, and given up a moment
// later if it does not end even then (libsecret loses a call cancelled during an unlock
// prompt). While the keyring's unlock prompt is on screen the limit is a person's, not a call's.
struct SessionStore::Call {
  static constexpr std::chrono::milliseconds kGrace{1000};
  static constexpr guint kTickMs = 50;
  using Clock = std::chrono::steady_clock;

  Call(std::chrono::milliseconds call, std::chrono::milliseconds prompt,
       std::function<void(bool)> watching)
      : callLimit(call),
        promptLimit(prompt),
        watch(std::move(watching)),
        deadline(Clock::now() + call) {}

  void promptShown() {
    deadline = Clock::now() + promptLimit;
    tellPrompt(true);
  }
  void promptGone() {
    deadline = Clock::now() + callLimit;
    tellPrompt(false);
  }
  // Once for each change: a prompt still up when the call is given up has gone for the caller.
  void tellPrompt(bool shown) {
    if (prompting == shown) return;
    prompting = shown;
    if (watch) watch(shown);
  }

  static gboolean onTick(gpointer data) {
    auto* call = static_cast<Call*>(data);
    if (Clock::now() < call->deadline) return G_SOURCE_CONTINUE;
    if (!call->cancelled) {
      call->cancelled = true;
      call->deadline = Clock::now() + kGrace;
      g_cancellable_cancel(call->cancellable.get());
      return G_SOURCE_CONTINUE;
    }
    call->gaveUp = true;
    return G_SOURCE_REMOVE;
  }
  // The data keeps the call for a late answer, which lands here unread.
  static void onDone(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Call>> call(static_cast<std::shared_ptr<Call>*>(data));
    (*call)->result = GObjectPtr<GAsyncResult>::retain(result);
  }

  const std::chrono::milliseconds callLimit;
  const std::chrono::milliseconds promptLimit;
  const std::function<void(bool)> watch;  // told of the prompt, on the calling thread
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  std::atomic<bool> gaveUp{false};  // also set by shutdown(), from any thread
  GMainContext* context = nullptr;  // while the caller waits in it (under the store's mutex)
  // The calling thread's.
  GObjectPtr<GAsyncResult> result;
  Clock::time_point deadline;
  bool cancelled = false;
  bool prompting = false;
};

}  // namespace trevolin::account

// The Secret Service as the store talks to it: libsecret's, telling the call in flight when
// the keyring's unlock prompt comes up and when it has gone.
struct TrevolinSecretService {
  SecretService parent;
  trevolin::account::SessionStore::Call* call;  // the call in flight (its thread), or null
};
struct TrevolinSecretServiceClass {
  SecretServiceClass parent_class;
};
G_DEFINE_TYPE(TrevolinSecretService, trevolin_secret_service, SECRET_TYPE_SERVICE)

namespace {

struct PromptDone {
  GAsyncReadyCallback callback;
  gpointer data;
  trevolin::account::SessionStore::Call* call;  // the call it was shown for
};

void onPromptEnded(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PromptDone> done(static_cast<PromptDone*>(data));
  auto* service = reinterpret_cast<TrevolinSecretService*>(source);
  // A given-up call's prompt that ends late is no prompt of the call now in flight.
  if (service->call && service->call == done->call) service->call->promptGone();
  done->callback(source, result, done->data);
}

void promptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* returnType,
                 GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  auto* service = reinterpret_cast<TrevolinSecretService*>(self);
  if (service->call) service->call->promptShown();
  SECRET_SERVICE_CLASS(trevolin_secret_service_parent_class)
      ->prompt_async(self, prompt, returnType, cancellable, onPromptEnded,
                     new PromptDone{callback, data, service->call});
}

}  // namespace

static void trevolin_secret_service_class_init(TrevolinSecretServiceClass* klass) {
  SECRET_SERVICE_CLASS(klass)->prompt_async = promptAsync;
}
static void trevolin_secret_service_init(TrevolinSecretService* self) {
  self->call = nullptr;
}

namespace trevolin::account {
namespace {

constexpr char kService[] = "com.kadrix.trevolin.auth";

using SecretValuePtr = CHandle<SecretValue, secret_value_unref>;
using AttributesPtr = CHandle<GHashTable, g_hash_table_unref>;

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

AttributesPtr attributesOf(const std::string& account) {
  return AttributesPtr{
      secret_attributes_build(schema(), "service", kService, "account", account.c_str(), nullptr)};
}

// Begins one asynchronous call with the call's cancellable, callback and data.
using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

}  // namespace

struct SessionStore::State {
  State(std::chrono::milliseconds call, std::chrono::milliseconds prompt)
      : callLimit(call), promptLimit(prompt) {}

  // Where the calls run: one main context for the process, made the calling thread's for each
  // call, and the service opened in it. Both live as long as the process (as libsecret's own
  // default service does): what a call leaves behind (a given-up call's late answer, the D-Bus
  // subscriptions of a service that did not open in time) ends in that context during a later
  // call, which a context of its own would never run again. Calls take turns.
  struct Shared {
    std::mutex turn;     // held by the call that runs
    std::mutex opening;  // held while the service is opened (before the turn)
    GMainContext* context = g_main_context_new();
    TrevolinSecretService* service = nullptr;
  };
  static Shared& shared() {
    static Shared* instance = new Shared();
    return *instance;
  }

  // Runs one call within its limits; its result, or none when it was given up or the store has
  // shut down. `watching` tells the call of its prompts.
  GObjectPtr<GAsyncResult> run(TrevolinSecretService* watching, const Start& start) {
    std::lock_guard turn(shared().turn);
    GMainContext* context = shared().context;
    g_main_context_push_thread_default(context);
    std::shared_ptr<Call> call;
    bool refused = false;
    {
      std::lock_guard lock(mutex);
      call = std::make_shared<Call>(callLimit, promptLimit, promptWatch);
      refused = shutDown;
      if (!refused) {
        call->context = context;
        current = call;
      }
    }
    GObjectPtr<GAsyncResult> result;
    if (!refused) {
      GSource* tick = g_timeout_source_new(Call::kTickMs);
      g_source_set_callback(tick, Call::onTick, call.get(), nullptr);
      g_source_attach(tick, context);
      if (watching) watching->call = call.get();
      start(call->cancellable.get(), Call::onDone, new std::shared_ptr<Call>(call));
      while (!call->result && !call->gaveUp) g_main_context_iteration(context, TRUE);
      if (watching) watching->call = nullptr;
      call->tellPrompt(false);
      g_source_destroy(tick);
      g_source_unref(tick);
      result = call->result;
      std::lock_guard lock(mutex);
      current.reset();
      call->context = nullptr;
    }
    g_main_context_pop_thread_default(context);
    return result;
  }

  // The service, opened on first use within the call limit; none while it cannot be reached.
  TrevolinSecretService* service() {
    std::lock_guard opening(shared().opening);
    if (shared().service) return shared().service;
    auto result =
        run(nullptr, [](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
          secret_service_open(trevolin_secret_service_get_type(), nullptr, SECRET_SERVICE_NONE,
                              cancellable, done, data);
        });
    if (!result) return nullptr;
    GErrorPtr error;
    shared().service = reinterpret_cast<TrevolinSecretService*>(
        secret_service_open_finish(result.get(), error.out()));
    return shared().service;
  }

  const std::chrono::milliseconds callLimit;
  const std::chrono::milliseconds promptLimit;
  std::mutex mutex;  // guards the three below and the call's context
  std::shared_ptr<Call> current;
  bool shutDown = false;
  std::function<void(bool)> promptWatch;
};

SessionStore::SessionStore(std::chrono::milliseconds callLimit,
                           std::chrono::milliseconds promptLimit)
    : state_(std::make_unique<State>(callLimit, promptLimit)) {}

SessionStore::~SessionStore() = default;

std::optional<std::string> SessionStore::read(const std::string& account) {
  TrevolinSecretService* service = state_->service();
  if (!service) return std::nullopt;
  AttributesPtr attributes = attributesOf(account);
  auto result =
      state_->run(service, [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_service_lookup(SECRET_SERVICE(service), schema(), attributes.get(), cancellable,
                              done, data);
      });
  if (!result) return std::nullopt;
  GErrorPtr error;
  SecretValuePtr value{
      secret_service_lookup_finish(SECRET_SERVICE(service), result.get(), error.out())};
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
  TrevolinSecretService* service = state_->service();
  if (!service) return NativeError{messages::kCouldNotSave};
  AttributesPtr attributes = attributesOf(account);
  SecretValuePtr secret{secret_value_new(value->c_str(), -1, "text/plain")};
  auto result =
      state_->run(service, [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_service_store(SECRET_SERVICE(service), schema(), attributes.get(),
                             SECRET_COLLECTION_DEFAULT, "Trevolin sign-in", secret.get(),
                             cancellable, done, data);
      });
  GErrorPtr error;  // its text may name the item; it is not passed on
  bool stored =
      result && secret_service_store_finish(SECRET_SERVICE(service), result.get(), error.out());
  if (!stored) return NativeError{messages::kCouldNotSave};
  return {};
}

bool SessionStore::remove(const std::string& account) {
  TrevolinSecretService* service = state_->service();
  if (!service) return false;
  AttributesPtr attributes = attributesOf(account);
  auto result =
      state_->run(service, [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_service_clear(SECRET_SERVICE(service), schema(), attributes.get(), cancellable, done,
                             data);
      });
  GErrorPtr error;
  return result && secret_service_clear_finish(SECRET_SERVICE(service), result.get(), error.out());
}

void SessionStore::watchPrompts(std::function<void(bool asking)> watch) {
  std::lock_guard lock(state_->mutex);
  state_->promptWatch = std::move(watch);
}

void SessionStore::shutdown() {
  std::lock_guard lock(state_->mutex);
  state_->shutDown = true;
  if (auto& call = state_->current) {
    call->gaveUp = true;
    g_cancellable_cancel(call->cancellable.get());
    if (call->context) g_main_context_wakeup(call->context);
  }
}

}  // namespace trevolin::account
