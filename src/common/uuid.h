#pragma once

#include <string>
#include <string_view>

namespace trevolin::uuid {

// A random (version 4) UUID in canonical upper-case text, 36 characters.
std::string random();
// 8-4-4-4-12 hexadecimal digits separated by "-", either letter case.
bool isValid(std::string_view text);

}  // namespace trevolin::uuid
