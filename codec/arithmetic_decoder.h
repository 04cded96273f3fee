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

#include <cstdint>

#include "codec/decoder_context.h"

namespace kvr {

inline constexpr int kCodeTop = 65535;
inline constexpr int kCodeFirstQuarter = 16384;
inline constexpr int kCodeHalf = 32768;
inline constexpr int kCodeThirdQuarter = 49152;

// The decoder's registers with its input, as one value that a channel's decoding keeps to
// itself (in registers) while it runs, and hands back to the context when it stops.
struct ArithmeticInput {
    std::int32_t low;
    std::int32_t high;
    std::int32_t value;
    std::int32_t bitBuffer;
    std::int32_t bitsToGo;
    const std::uint8_t* data;
    std::uint64_t length;  // bytes at and beyond it read as 0
    std::uint64_t cursor;

    static ArithmeticInput From(const DecoderContext& context) {
        const ArithmeticDecoderState& s = context.decoder;
        return {s.low,
                s.high,
                s.value,
                s.bitBuffer,
                s.bitsToGo,
                context.fileData,
                context.fileLength,
                context.cursor};
    }

    void StoreInto(DecoderContext& context) const {
        context.decoder = {low, high, value, static_cast<std::int16_t>(bitBuffer),
                           static_cast<std::int16_t>(bitsToGo)};
        context.cursor = cursor;
    }

    int NextBit() {
        if (bitsToGo == 0) {
            bitBuffer = cursor < length ? data[cursor] : 0;
            ++cursor;
            bitsToGo = 8;
        }
        const int bit = bitBuffer & 1;
        bitBuffer >>= 1;
        --bitsToGo;
        return bit;
    }

    // Loads the first 16 bits at the cursor and opens the full interval.
    void Start() {
        value = 0;
        bitsToGo = 0;
        for (int i = 0; i < 16; ++i) value = 2 * value + NextBit();
        low = 0;
        high = kCodeTop;
    }

    // Decodes one symbol (from 1) with the model's cumulative frequencies.
    int Decode(const std::int16_t* cumFreq) {
        const int total = cumFreq[0];
        const int range = high - low + 1;
        const int target = ((value - low + 1) * total - 1) / range;
        int symbol = 1;
        while (cumFreq[symbol] > target) ++symbol;

        high = low + range * cumFreq[symbol - 1] / total - 1;
        low = low + range * cumFreq[symbol] / total;
        for (;;) {
            // An interval in the lower half needs nothing taken away before it is doubled.
            if (high >= kCodeHalf) {
                int shift = 0;
                if (low >= kCodeHalf) {
                    shift = kCodeHalf;
                } else if (low >= kCodeFirstQuarter && high < kCodeThirdQuarter) {
                    shift = kCodeFirstQuarter;
                } else {
                    break;
                }
                value -= shift;
                low -= shift;
                high -= shift;
            }
            low = 2 * low;
            high = 2 * high + 1;
            value = 2 * value + NextBit();
        }
        return symbol;
    }
};

// The same on the context's own fields.
void StartDecoder(DecoderContext& context);

// Decodes one symbol (1..modelSymbols) with the context's model; the model is not updated.
int DecodeSymbol(DecoderContext& context);

}  // namespace kvr
