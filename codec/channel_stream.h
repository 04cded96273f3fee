// Decoding one channel's coded data into subband coefficients in its plane.
//
// The coded data is one arithmetic-coded sequence of symbols over the channel's table of byte
// values, in scan order: the low-pass band row by row, then for each level from the coarsest
// the upper-right, lower-left and lower-right bands, row by row. A value is its byte minus 128,
// rescaled by its band's factors. In a detail band the value -127 is a zerotree root: the
// position and all its descendants in the finer coded levels are zero, and the descendants
// take no symbol. The end symbol ends the low-pass band, or in a detail band the whole channel,
// unless the channel has a restart segment not yet taken: then the decoder starts afresh at the
// segment's offset, with a new model, and goes on.
#pragma once

#include <cstdint>
#include <functional>

#include "codec/band_layout.h"
#include "codec/decoder_context.h"

namespace kvr {

// Decodes the channel from the cursor into its plane, which must be zero: only the positions
// that take a symbol are written. Leaves the cursor at the next channel's block (the
// nextOffset of Y after Y, of I after I); after Q it stays where decoding stopped. Data that
// ends early decodes as zero; false only when the map of the zerotrees cannot be had.
// `rowDecoded`, when given, is told of each row of a detail band as it is done (the band's
// rows so far), so that other threads can work behind the decode.
using RowsDecoded = std::function<void(int level, DetailBand band, std::uint32_t rows)>;
[[nodiscard]] bool DecodeChannelStream(DecoderContext& context, Channel channel,
                                       const RowsDecoded& rowDecoded = {});

// A band's two factors: for values above 0 and for values of 0 and below.
struct BandScales {
    float positive;
    float negative;
};

BandScales ScalesOfBand(const ChannelParams& channel, int band);

// trunc(value x factor), of the exact product, kept to its low 16 bits.
std::int16_t Coefficient(int value, BandScales scales);

}  // namespace kvr
