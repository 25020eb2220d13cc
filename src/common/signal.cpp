/*
 * Looks a signal up in GLib's type system at run time and checks that a callback's shape fits it,
 * logging a critical message when it does not.
 */
#include "common/signal.h"

namespace trevolin::signal_detail {

bool matches(gpointer instance, const char* signal, std::size_t parameters, bool returns) {
  guint id = 0;
  GQuark detail = 0;
  if (!G_IS_OBJECT(instance) ||
      !g_signal_parse_name(signal, G_OBJECT_TYPE(instance), &id, &detail, TRUE)) {
    g_critical("connect: %s has no signal \"%s\"",
               instance ? G_OBJECT_TYPE_NAME(instance) : "(null)", signal);
    return false;
  }
  GSignalQuery query;
  g_signal_query(id, &query);
  bool returnsValue = query.return_type != G_TYPE_NONE;
  // n_params leaves out the instance and the user data: a notify handler taking object, pspec and
  // data must arrive here with parameters equal to 1.
  if (query.n_params != parameters || returnsValue != returns) {
    g_critical("connect: the callback of %s::%s takes %zu arguments%s; the signal passes %u%s",
               G_OBJECT_TYPE_NAME(instance), signal, parameters,
               returns ? " and returns a value" : "", query.n_params,
               returnsValue ? " and expects a value back" : "");
    return false;
  }
  return true;
}

}  // namespace trevolin::signal_detail
