#pragma once

#include <glib-object.h>

#include <utility>

#include "common/c_handle.h"

namespace trevolin {

// Owns one reference to a GObject. How the reference is obtained is explicit at every call
// site: adopt() takes over a reference the caller already owns (a "transfer full" return);
// retain() takes a new one; floating references (fresh widgets) are sunk by both.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* object) {
    if (object && g_object_is_floating(object)) g_object_ref_sink(object);
    return GObjectPtr(object);
  }
  static GObjectPtr retain(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectPtr(object);
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives up ownership without dropping the reference.
  T* release() { return std::exchange(object_, nullptr); }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// Watches a GObject that something else owns (a window GTK keeps, a widget in a tree):
// get() turns null when it goes, so nothing touches it after. Main thread only.
template <typename T>
class GObjectWatch {
 public:
  GObjectWatch() = default;
  explicit GObjectWatch(T* object) { reset(object); }
  GObjectWatch(const GObjectWatch&) = delete;
  GObjectWatch& operator=(const GObjectWatch&) = delete;
  ~GObjectWatch() { reset(); }

  void reset(T* object = nullptr) {
    if (object_) g_object_remove_weak_pointer(G_OBJECT(object_), where());
    object_ = object;
    if (object_) g_object_add_weak_pointer(G_OBJECT(object_), where());
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  gpointer* where() { return reinterpret_cast<gpointer*>(&object_); }
  T* object_ = nullptr;
};

namespace glib {
inline void freeString(char* text) {
  g_free(text);
}
inline void freeStrings(char** list) {
  g_strfreev(list);
}
}  // namespace glib

// A string allocated by GLib.
using GCharPtr = CHandle<char, glib::freeString>;
// A NULL-terminated string list allocated by GLib.
using GStrvPtr = CHandle<char*, glib::freeStrings>;
using GErrorPtr = CHandle<GError, g_error_free>;
using GBytesPtr = CHandle<GBytes, g_bytes_unref>;
using GVariantPtr = CHandle<GVariant, g_variant_unref>;

}  // namespace trevolin
