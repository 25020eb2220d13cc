#pragma once

#include <utility>

namespace trevolin {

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

}  // namespace trevolin
