#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "state/new_project_settings.h"

namespace trevolin {

// The sheet's editable values, as typed.
struct NativeNewProjectInput {
  std::string title;
  std::string width = "512";
  std::string height = "512";
  std::string duration = "3";
  int64_t fps = 60;
  bool transparent = true;

  // The settings these values describe, or nothing while any of them is unusable.
  std::optional<NativeNewProjectSettings> settings() const;

  // Which values are unusable, each on its own (its field is marked).
  struct Problems {
    bool title = false, width = false, height = false, duration = false;
  };
  Problems problems() const;
};

// An optional sign and ASCII digits, nothing else, within 64 bits.
std::optional<int64_t> parseStrictInteger(std::string_view text);
// strtod's grammar in the C locale ("," read as "."), the whole text, no leading white space.
std::optional<double> parseDuration(std::string_view text);

}  // namespace trevolin
