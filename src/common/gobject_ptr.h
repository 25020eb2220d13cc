#pragma once

#include <glib-object.h>

#include <utility>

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

// Owns a C resource that is not a GObject (a string from g_malloc, a GError, a curl handle)
// and frees it with `Release`. out() hands a C function the place to put a new one.
template <typename T, auto Release>
class CHandle {
 public:
  CHandle() = default;
  explicit CHandle(T* resource) : resource_(resource) {}
  CHandle(CHandle&& other) noexcept : resource_(std::exchange(other.resource_, nullptr)) {}
  CHandle& operator=(CHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.resource_, nullptr));
    return *this;
  }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  ~CHandle() { reset(); }

  void reset(T* resource = nullptr) {
    if (T* old = std::exchange(resource_, resource)) Release(old);
  }
  T** out() {
    reset();
    return &resource_;
  }
  T* get() const { return resource_; }
  T* operator->() const { return resource_; }
  explicit operator bool() const { return resource_ != nullptr; }
  T* release() { return std::exchange(resource_, nullptr); }

 private:
  T* resource_ = nullptr;
};

namespace glib {
inline void freeString(char* text) {
  g_free(text);
}
}  // namespace glib

// A string allocated by GLib.
using GCharPtr = CHandle<char, glib::freeString>;
using GErrorPtr = CHandle<GError, g_error_free>;
using GBytesPtr = CHandle<GBytes, g_bytes_unref>;
using GVariantPtr = CHandle<GVariant, g_variant_unref>;

}  // namespace trevolin
