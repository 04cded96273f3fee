// The module-wide table that clamps a sum of samples from -1024 to 1023 to a byte.
#pragma once

#include <algorithm>
#include <cstdint>

inline constexpr int kByteClampBias = 1024;
inline constexpr int kByteClampEntries = 2048;

// Entry v + 1024 holds v clamped to 0..255. Every load rebuilds it with the same contents.
extern std::uint8_t byteClampTable[kByteClampEntries];

void BuildByteClampTable();

// Sums outside -1024..1023 only come from damaged data; they are brought into the table's
// range first, so that no lookup can leave it.
inline std::uint8_t ClampSumToByte(int sum) {
    return byteClampTable[std::clamp(sum, -kByteClampBias, kByteClampBias - 1) + kByteClampBias];
}
