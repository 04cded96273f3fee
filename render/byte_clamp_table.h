// The table that clamps a sum of samples from -1024 to 1023 to a byte.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace kvr {

inline constexpr int kByteClampBias = 1024;
inline constexpr int kByteClampEntries = 2048;

// Entry v + 1024 holds v clamped to 0..255.
inline constexpr std::array<std::uint8_t, kByteClampEntries> byteClampTable = [] {
    std::array<std::uint8_t, kByteClampEntries> table{};
    for (int i = 0; i < kByteClampEntries; ++i) {
        table[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::clamp(i - kByteClampBias, 0, 255));
    }
    return table;
}();

// Sums outside -1024..1023 only come from damaged data; they are brought into the table's
// range first, so that no lookup can leave it.
inline std::uint8_t ClampSumToByte(int sum) {
    return byteClampTable[static_cast<std::size_t>(
        std::clamp(sum, -kByteClampBias, kByteClampBias - 1) + kByteClampBias)];
}

}  // namespace kvr
