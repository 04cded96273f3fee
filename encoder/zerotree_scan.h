// The values a channel's coded data carries, in the decoder's scan order, with zerotrees.
//
// A detail coefficient that is zero together with all its descendants in the finer coded
// levels becomes a zerotree root (-127), and its descendants then take no symbol at all. In the
// last coded level a root marks nothing, so every zero there is written as a root too: one
// symbol for "nothing here" keeps the model's counts together. The omitted levels carry nothing
// the decoder uses; the scan stops before them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/band_quantizer.h"
#include "encoder/image_layout.h"

namespace kvr::encoder {

struct ChannelScan {
    std::vector<std::int8_t> lowPass;  // the low band, row by row
    // One value for each detail position of the coded levels that takes a symbol.
    std::vector<std::int8_t> details;
    // Where each coded level's values begin in `details`.
    std::vector<std::size_t> levelStarts;
    // For each coded level, how many detail values come before its last zerotree descendant
    // (0 when it has none).
    std::vector<std::size_t> valuesBeforeLastDescendant;
    // How many detail values come before the row RestartRow of the finest coded level's
    // lower-left band, where the files written before restart.
    std::size_t valuesBeforeRestartRow = 0;
    // Whether the decoder's scan goes on past `details` (over the omitted levels).
    bool scanGoesOn = false;
};

ChannelScan ScanChannel(const QuantizedChannel& channel, const ImageLayout& layout);

// How often each byte value (value + kValueBias, the root's included) comes in each coded
// level's part of the scan's details: what its bits are weighed from, without the values.
using LevelCounts = std::array<std::uint32_t, 256>;
std::vector<LevelCounts> CountChannel(const QuantizedChannel& channel, const ImageLayout& layout);

}  // namespace kvr::encoder
