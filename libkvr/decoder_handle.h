// A decoder of the library's C face owned by a C++ scope, destroyed with it.
#pragma once

#include <memory>

#include "kvr/kvr.h"

namespace kvr {

struct DecoderDeleter {
    void operator()(kvr_decoder* decoder) const { kvr_decoder_destroy(decoder); }
};

using DecoderHandle = std::unique_ptr<kvr_decoder, DecoderDeleter>;

// A new decoder with its default options, or null when none can be made.
inline DecoderHandle NewDecoder() {
    kvr_decoder* decoder = nullptr;
    return kvr_decoder_create(&decoder) == KVR_OK ? DecoderHandle(decoder) : DecoderHandle();
}

}  // namespace kvr
