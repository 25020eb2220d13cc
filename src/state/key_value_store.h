#pragma once

#include <optional>
#include <string_view>

#include "common/json.h"

namespace trevolin {

// The app's persisted key-value preferences (user defaults). Safe to use from any thread.
class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  // The value under `key`, or nothing when there is none.
  virtual std::optional<Json> value(std::string_view key) const = 0;
  // Replaces the value under `key`; false when it could not be persisted.
  virtual bool setValue(std::string_view key, Json value) = 0;
  // Removes the value under `key`; false when that could not be persisted.
  virtual bool removeValue(std::string_view key) = 0;
};

}  // namespace trevolin
