// The arithmetic decoder of the coded data: 16-bit code values, input bits taken from each byte
// lowest first.
//
// The decoder holds an interval [low, high] of 16-bit code values and `value`, the next 16 bits
// of input, which always lies inside it. A symbol is found from where `value` falls among the
// model's cumulative frequencies scaled to the interval; the interval then narrows to that
// symbol's share and is doubled (with one more input bit) while it lies within one half of the
// code space or straddles its middle narrowly, so that it always spans more than a quarter of
// the code space. With a total frequency of at most 4096 every symbol keeps a non-empty share
// and all products stay below 2^29.
#pragma once

#include "codec/decoder_context.h"

inline constexpr int kCodeTop = 65535;
inline constexpr int kCodeFirstQuarter = 16384;
inline constexpr int kCodeHalf = 32768;
inline constexpr int kCodeThirdQuarter = 49152;

// Loads the first 16 bits at the cursor and opens the full interval.
void StartDecoder(DecoderContext& context);

// Decodes one symbol (1..modelSymbols) with the context's model; the model is not updated.
int DecodeSymbol(DecoderContext& context);
