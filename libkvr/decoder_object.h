// The decoder object behind the library's C face.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/pixel_limit.h"
#include "kvr/kvr.h"
#include "libkvr/decode_pipeline.h"

struct kvr_decoder {
    kvr::DecodeSettings settings{24, true, true, kvr::kDefaultMaxPixels, kvr::DefaultThreads()};

    // The input: the caller's bytes, or `appended` once pieces have been added.
    std::vector<std::uint8_t> appended;
    const std::uint8_t* input = nullptr;
    std::size_t inputSize = 0;

    kvr_level_hook hook = nullptr;
    void* hookUser = nullptr;

    std::uint8_t* callerBitmap = nullptr;
    std::size_t callerCapacity = 0;
    std::uint8_t* ownBitmap = nullptr;  // a block of the decoder's own, when it made one

    const std::uint8_t* bitmap = nullptr;  // the decoded picture, after a successful decode
    std::uint64_t bytesNeeded = 0;         // by the last decode

    kvr_decoder() = default;
    ~kvr_decoder();
    kvr_decoder(const kvr_decoder&) = delete;
    kvr_decoder& operator=(const kvr_decoder&) = delete;
};
