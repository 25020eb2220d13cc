#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace trevolin::sha256 {

inline constexpr std::size_t kDigestSize = 32;

// SHA-256 (FIPS 180-4) of `bytes`. Plain C++, so the core needs no crypto library: the sign-in's
// challenge is its one use, and linking libcrypto for it would load that library at every start.
std::array<uint8_t, kDigestSize> digest(std::string_view bytes);

}  // namespace trevolin::sha256
