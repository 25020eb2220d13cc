#pragma once

#include <glib-object.h>

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace trevolin {

// One signal handler that is disconnected when this goes away, unless its instance went
// first. Main thread only (the instance is watched with a weak pointer).
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong handler) : instance_(instance), handler_(handler) {
    if (instance_) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  SignalConnection(SignalConnection&& other) noexcept { take(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      take(other);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (!instance_) return;
    g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
    if (handler_) g_signal_handler_disconnect(instance_, handler_);
    instance_ = nullptr;
    handler_ = 0;
  }
  bool connected() const { return instance_ != nullptr && handler_ != 0; }

 private:
  void take(SignalConnection& other) {
    instance_ = other.instance_;
    handler_ = std::exchange(other.handler_, 0);
    if (instance_) {
      g_object_remove_weak_pointer(G_OBJECT(instance_), &other.instance_);
      other.instance_ = nullptr;
      g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
  }

  gpointer instance_ = nullptr;
  gulong handler_ = 0;
};

namespace signal_detail {

template <typename F>
struct Callback;
template <typename R, typename First, typename... Rest>
struct Callback<R (*)(First, Rest...)> {
  using Return = R;
  using Instance = First;
  using Data = std::tuple_element_t<sizeof...(Rest) - 1, std::tuple<Rest...>>;
  // The parameters the signal itself passes between the instance and the data.
  static constexpr std::size_t signalParameters = sizeof...(Rest) - 1;
};

// Whether `signal` of `instance` takes `parameters` arguments and returns a value exactly when
// `returns`; a mismatch is reported and the handler is not connected.
bool matches(gpointer instance, const char* signal, std::size_t parameters, bool returns);

// The callback as GLib takes it, once its types fit the instance, the data and the signal;
// nothing when the signal does not fit.
template <typename Instance, typename Data, typename Function>
GCallback checked(Instance* instance, const char* signal, Function callback) {
  auto function = +callback;  // a captureless lambda becomes a function pointer
  using Traits = Callback<decltype(function)>;
  static_assert(std::is_same_v<typename Traits::Instance, Instance*>,
                "the callback's first parameter must be the instance's own type");
  static_assert(std::is_same_v<typename Traits::Data, Data*>,
                "the callback's last parameter must be the type of the data passed");
  if (!matches(instance, signal, Traits::signalParameters,
               !std::is_void_v<typename Traits::Return>)) {
    return nullptr;
  }
  return reinterpret_cast<GCallback>(function);
}

}  // namespace signal_detail

// Connects a named callback `void|R callback(Instance*, signal arguments..., Data*)`. The
// compiler checks that the callback takes the instance first and `data` last; the signal's
// argument count and return kind are checked against the signal itself when connecting.
template <typename Instance, typename Data, typename Function>
[[nodiscard]] SignalConnection connect(Instance* instance, const char* signal, Function callback,
                                       Data* data) {
  GCallback function = signal_detail::checked<Instance, Data>(instance, signal, callback);
  if (!function) return {};
  gulong handler =
      g_signal_connect(instance, signal, function, const_cast<std::remove_const_t<Data>*>(data));
  return SignalConnection(instance, handler);
}

// The same for a receiver that is itself a GObject: GLib ends the connection when either
// object goes, so nothing needs to be kept.
template <typename Instance, typename Receiver, typename Function>
void connectObject(Instance* instance, const char* signal, Function callback, Receiver* receiver) {
  GCallback function = signal_detail::checked<Instance, Receiver>(instance, signal, callback);
  if (function) g_signal_connect_object(instance, signal, function, receiver, GConnectFlags(0));
}

// The same for a callback that owns its data: GLib deletes `data` when the connection ends
// (the instance goes, or the handler is disconnected by its data).
template <typename Instance, typename Data, typename Function>
void connectOwning(Instance* instance, const char* signal, Function callback,
                   std::unique_ptr<Data> data) {
  GCallback function = signal_detail::checked<Instance, Data>(instance, signal, callback);
  if (!function) return;
  g_signal_connect_data(
      instance, signal, function, data.release(),
      [](gpointer owned, GClosure*) { delete static_cast<Data*>(owned); }, GConnectFlags(0));
}

// Ends the connectOwning connections of `instance` that own `data` (GLib deletes it): the way a
// callback lets go of its record once it has answered.
template <typename Instance, typename Data>
void endOwning(Instance* instance, Data* data) {
  g_signal_handlers_disconnect_by_data(instance, data);
}

// Runs `change` with the handlers of `instance` that were given `data` blocked: a value set from
// code does not come back as if the user had set it.
template <typename Change>
void withoutHandlers(gpointer instance, gconstpointer data, Change&& change) {
  auto match = G_SIGNAL_MATCH_DATA;
  g_signal_handlers_block_matched(instance, match, 0, 0, nullptr, nullptr,
                                  const_cast<gpointer>(data));
  std::forward<Change>(change)();
  g_signal_handlers_unblock_matched(instance, match, 0, 0, nullptr, nullptr,
                                    const_cast<gpointer>(data));
}

}  // namespace trevolin
