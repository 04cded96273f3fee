/*
 * Fills the clamp table, so that index 1279 gives 255 and index 1023 gives 0.
 */
#include "codec/byte_clamp_table.h"

std::uint8_t byteClampTable[kByteClampEntries];

void BuildByteClampTable() {
    for (int i = 0; i < kByteClampEntries; ++i) {
        byteClampTable[i] = static_cast<std::uint8_t>(std::clamp(i - kByteClampBias, 0, 255));
    }
}
