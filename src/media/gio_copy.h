#pragma once

#include <string>

#include "bridge/native_error.h"

namespace trevolin::media {

// Copies a local file to a place GIO reaches by URI (a remote folder that has no local path),
// replacing what is there. The error says why it failed.
Result<> copyToURI(const std::string& file, const std::string& uri);

}  // namespace trevolin::media
