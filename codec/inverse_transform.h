// The inverse subband transform: a channel's plane of coefficients becomes, in place and one
// level at a time from the coarsest, the channel's full-resolution samples.
//
// Each step turns the top-left a x b region of the plane, holding the level so far (a/2 x b/2)
// and three detail blocks of the same size, into the a x b level above it. It is a separable
// integer lifting transform: a vertical pass over the columns writes a work buffer, then a
// horizontal pass over its rows writes the plane. Odd outputs come from a sample and its two
// neighbouring details; even outputs are the mean of their odd neighbours less a detail, so
// the even outputs are computed after the odd ones they lean on, and from their stored 16-bit
// values. Every division is an arithmetic shift of the exact sum, every stored value is cut to
// 16 bits. The vertical pass halves the scale of the samples, the horizontal pass keeps it: a
// level k steps short of the end holds samples 2^k times their final size.
//
// The finest levels of a channel may carry no coefficients (its omitted levels); they are
// interpolated from the level below instead.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"

namespace kvr {

// Runs every step on the plane of the channel; false when a step fails.
[[nodiscard]] bool SynthesizeAllLevels(DecoderContext& context, std::int16_t* plane,
                                       Channel channel);

// Runs step s (0 = from the coarsest level) alone; false when it fails.
[[nodiscard]] bool SynthesizeLevel(DecoderContext& context, std::int16_t* plane, Channel channel,
                                   int step);

// One step to an a x b level, with the details or by interpolation. They return false, leaving
// the plane unchanged, when the work buffer cannot be had or the level is not at least 4 x 4
// within the plane.
[[nodiscard]] bool SynthesizeWithDetails(DecoderContext& context, std::int16_t* plane,
                                         std::uint32_t a, std::uint32_t b);
[[nodiscard]] bool InterpolateLevel(DecoderContext& context, std::int16_t* plane, std::uint32_t a,
                                    std::uint32_t b);

}  // namespace kvr
