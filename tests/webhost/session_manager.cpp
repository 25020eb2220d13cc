/*
 * Plays the desktop's session manager on the session bus, so a test can see what an app registers,
 * inhibits and answers, and can announce the end of the session. A thread with its own main
 * context connects, exports the objects, takes the bus name and then serves calls until the
 * destructor stops it. Calls are recorded under mutex_, and the accessors return copies taken
 * under the same lock. Wait for waitUntilReady() to return true before sending signals, since they
 * go out on the connection that the thread opens.
 */
#include "webhost/session_manager.h"

#include <chrono>

#include "common/gobject_ptr.h"

namespace trevolin::testing {
namespace {

constexpr char kName[] = "org.gnome.SessionManager";
constexpr char kManagerPath[] = "/org/gnome/SessionManager";
// Every client that registers is given this one path, so a signal sent from it concerns them all.
constexpr char kClientPath[] = "/org/gnome/SessionManager/Client1";

// GDBus checks incoming arguments against this description before the handler runs. The order of
// the interfaces matters: run() exports the first at the manager's path and the second at the
// client's.
constexpr char kInterfaces[] = R"(<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg type="o" direction="in"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
    <method name="IsInhibited"><arg type="u" direction="in"/><arg type="b" direction="out"/></method>
  </interface>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg type="b" direction="in"/><arg type="s" direction="in"/>
    </method>
    <signal name="QueryEndSession"><arg type="u"/></signal>
    <signal name="EndSession"><arg type="u"/></signal>
  </interface>
</node>)";

}  // namespace

FakeSessionManager::FakeSessionManager() {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // Started last, because run() uses the context and the loop at once.
  thread_ = std::thread([this] { run(); });
}

FakeSessionManager::~FakeSessionManager() {
  g_main_loop_quit(loop_);
  g_main_context_wakeup(context_);
  // The thread uses the loop and the context until run() returns, so they are released only after
  // the join.
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void FakeSessionManager::run() {
  // GDBus delivers calls to the context that is the thread's default when an object is registered.
  // Without this push they would go to the global default context instead of this loop.
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  GCharPtr address{g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)};
  if (address) {
    // A connection of its own, not the process's shared one, so an app in the same process meets
    // the manager as a separate bus client, and closing it here leaves the app's connection open.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.get(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
  bool registered = false;
  if (connection_) {
    static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
    // The objects are exported before the name is requested, so a client that sees the name appear
    // finds them answering.
    registered = g_dbus_connection_register_object(connection_, kManagerPath, node->interfaces[0],
                                                   &vtable, this, nullptr, nullptr) != 0 &&
                 g_dbus_connection_register_object(connection_, kClientPath, node->interfaces[1],
                                                   &vtable, this, nullptr, nullptr) != 0;
  }
  GVariant* owned = registered
                        ? g_dbus_connection_call_sync(
                              connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "RequestName",
                              g_variant_new("(su)", kName, 4u /* do not queue */),
                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error)
                        : nullptr;
  // Stays 0 when any earlier step failed, which counts as not owning the name. If another process
  // holds the name, the bus answers with a value other than 1.
  guint reply = 0;
  if (owned) {
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
  }
  {
    // Exactly one of the two flags becomes true, so a waiter wakes on failure as well and need not
    // sit out the timeout.
    std::lock_guard lock(mutex_);
    ready_ = reply == 1;  // the primary owner
    failed_ = !ready_;
  }
  changed_.notify_all();
  if (error) g_error_free(error);
  if (ready_) g_main_loop_run(loop_);
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_dbus_node_info_unref(node);
  g_main_context_pop_thread_default(context_);
}

bool FakeSessionManager::waitUntilReady() {
  std::unique_lock lock(mutex_);
  // After ten seconds without an outcome ready_ is still false, so a timeout reads like a failure.
  changed_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_ || failed_; });
  return ready_;
}

// Serves both exported objects on the bus thread and tells calls apart by method name alone. A
// result left null becomes an empty reply, as "Uninhibit" and "EndSessionResponse" need.
void FakeSessionManager::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeSessionManager*>(data);
  std::string name = method;
  GVariant* result = nullptr;
  {
    std::lock_guard lock(self->mutex_);
    if (name == "RegisterClient") {
      const gchar* app = nullptr;
      const gchar* startup = nullptr;
      // "&s" borrows the text from the parameters, so the name is copied into the list before the
      // call ends.
      g_variant_get(parameters, "(&s&s)", &app, &startup);
      self->registered_.emplace_back(app);
      result = g_variant_new("(o)", kClientPath);
    } else if (name == "Inhibit") {
      const gchar* app = nullptr;
      const gchar* reason = nullptr;
      guint window = 0, flags = 0;
      g_variant_get(parameters, "(&su&su)", &app, &window, &reason, &flags);
      // Cookies count from 1: the first inhibitor gets 1, the second 2.
      Inhibitor inhibitor{app, reason, flags, static_cast<unsigned>(self->inhibitors_.size() + 1),
                          false};
      self->inhibitors_.push_back(inhibitor);
      result = g_variant_new("(u)", inhibitor.cookie);
    } else if (name == "Uninhibit") {
      guint cookie = 0;
      g_variant_get(parameters, "(u)", &cookie);
      for (auto& inhibitor : self->inhibitors_) {
        // Marked, not erased: the test can still see it, and cookies stay unique. Erasing the
        // first of two would leave a size of 1 and hand out cookie 2 again.
        if (inhibitor.cookie == cookie) inhibitor.released = true;
      }
    } else if (name == "IsInhibited") {
      result = g_variant_new("(b)", FALSE);
    } else if (name == "EndSessionResponse") {
      gboolean ok = FALSE;
      const gchar* reason = nullptr;
      g_variant_get(parameters, "(b&s)", &ok, &reason);
      self->responses_.push_back(ok);
    }
  }
  self->changed_.notify_all();
  // Sent after the call is recorded, so once the app has its reply the accessors already show the
  // call.
  g_dbus_method_invocation_return_value(invocation, result);
}

std::vector<std::string> FakeSessionManager::registeredApps() {
  std::lock_guard lock(mutex_);
  return registered_;
}

std::vector<FakeSessionManager::Inhibitor> FakeSessionManager::inhibitors() {
  std::lock_guard lock(mutex_);
  return inhibitors_;
}

std::vector<bool> FakeSessionManager::endSessionResponses() {
  std::lock_guard lock(mutex_);
  return responses_;
}

void FakeSessionManager::emit(const char* signal) {
  // A null destination broadcasts the signal to whoever subscribed. It is only queued here, so a
  // test must wait for its effect.
  g_dbus_connection_emit_signal(connection_, nullptr, kClientPath,
                                "org.gnome.SessionManager.ClientPrivate", signal,
                                g_variant_new("(u)", 0u), nullptr);
}

void FakeSessionManager::queryEndSession() {
  // Clients reply with "EndSessionResponse", which shows up later in endSessionResponses().
  emit("QueryEndSession");
}

void FakeSessionManager::endSession() {
  // Sent whatever the clients answered; asking first is up to the test.
  emit("EndSession");
}

}  // namespace trevolin::testing
