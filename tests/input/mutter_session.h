#pragma once

#include <gio/gio.h>

#include <string>

#include "common/gobject_ptr.h"

// The D-Bus calls of mutter's remote desktop and screen cast that the tests' input goes through
// (the seat's keyboard and touchscreen, a test's own keyboard and finger).
namespace trevolin::testing::mutter {

inline constexpr char kRemoteDesktop[] = "org.gnome.Mutter.RemoteDesktop";
inline constexpr char kRemoteDesktopPath[] = "/org/gnome/Mutter/RemoteDesktop";
inline constexpr char kRemoteDesktopSession[] = "org.gnome.Mutter.RemoteDesktop.Session";
inline constexpr char kScreenCast[] = "org.gnome.Mutter.ScreenCast";
inline constexpr char kScreenCastPath[] = "/org/gnome/Mutter/ScreenCast";
inline constexpr char kScreenCastSession[] = "org.gnome.Mutter.ScreenCast.Session";

// A method of `service`, answered before it returns; null on an error, which is printed.
inline GVariantPtr call(GDBusConnection* bus, const char* service, const std::string& path,
                        const char* interface, const char* method, GVariant* parameters,
                        const GVariantType* reply = nullptr) {
  GErrorPtr error;
  GVariantPtr result{g_dbus_connection_call_sync(bus, service, path.c_str(), interface, method,
                                                 parameters, reply, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                 nullptr, error.out())};
  if (!result) g_printerr("%s.%s: %s\n", interface, method, error->message);
  return result;
}

// The object path a "(o)" reply names.
inline std::string objectPath(const GVariantPtr& reply) {
  const char* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
  return path;
}

// A new remote desktop session's path, or "" when mutter has none to give.
inline std::string createRemoteDesktop(GDBusConnection* bus) {
  GVariantPtr created = call(bus, kRemoteDesktop, kRemoteDesktopPath, kRemoteDesktop,
                             "CreateSession", nullptr, G_VARIANT_TYPE("(o)"));
  return created ? objectPath(created) : std::string();
}

// A screen cast of the remote desktop session at `session` (touch points are given on one), which
// records as `method` asks ("RecordMonitor", "RecordWindow" with `parameters`): its stream's
// path, or "" on an error.
inline std::string castFor(GDBusConnection* bus, const std::string& session, const char* method,
                           GVariant* parameters) {
  GVariantPtr id =
      call(bus, kRemoteDesktop, session, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", kRemoteDesktopSession, "SessionId"), G_VARIANT_TYPE("(v)"));
  if (!id) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return {};
  }
  GVariantPtr value{g_variant_get_child_value(id.get(), 0)};
  GVariantPtr sessionId{g_variant_get_variant(value.get())};
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id", sessionId.get());
  GVariantPtr cast = call(bus, kScreenCast, kScreenCastPath, kScreenCast, "CreateSession",
                          g_variant_new("(a{sv})", &options), G_VARIANT_TYPE("(o)"));
  if (!cast) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return {};
  }
  GVariantPtr stream = call(bus, kScreenCast, objectPath(cast), kScreenCastSession, method,
                            parameters, G_VARIANT_TYPE("(o)"));
  return stream ? objectPath(stream) : std::string();
}

}  // namespace trevolin::testing::mutter
