#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trevolin::base64 {

// Standard alphabet with "=" padding.
std::string encode(std::string_view bytes);
// Strict decoding: standard alphabet only, length a multiple of four, padding only at the end
// and only as needed. No white space. Returns nothing for anything else.
std::optional<std::vector<uint8_t>> decode(std::string_view text);
// Base64url without padding (RFC 4648 section 5).
std::string encodeUrl(std::string_view bytes);

}  // namespace trevolin::base64
