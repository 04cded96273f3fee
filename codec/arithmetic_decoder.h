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
//
// The arithmetic is the plain one, with integer divisions, but no division is made: the symbol
// is found by comparing products (c > floor(x / range) holds exactly when c x range > x), and
// the two divisions by the total are multiplications by its exact reciprocal (TotalDivisor),
// as the total takes only 4096 values.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"

namespace kvr {

inline constexpr int kCodeTop = 65535;
inline constexpr int kCodeFirstQuarter = 16384;
inline constexpr int kCodeHalf = 32768;
inline constexpr int kCodeThirdQuarter = 49152;

// floor(n / d) for 0 <= n < 2^29 and 1 <= d <= 4096 as (n x multiplier) >> shift: with
// l = ceil(log2 d), shift = 29 + l and multiplier = ceil(2^shift / d), the product stays below
// 2^60 and the quotient is exact for every such n (the multiplier exceeds 2^shift / d by less
// than 2^l / d).
class TotalDivisor {
  public:
    static constexpr int kDividendBits = 29;

    constexpr TotalDivisor() : entries_{} {
        for (std::uint32_t d = 1; d <= kMaxTotal; ++d) {
            std::uint32_t l = 0;
            while ((1u << l) < d) ++l;
            const std::uint32_t shift = kDividendBits + l;
            const std::uint64_t multiplier = ((std::uint64_t{1} << shift) + d - 1) / d;
            entries_[d] = {static_cast<std::uint32_t>(multiplier),
                           static_cast<std::uint32_t>(shift)};
        }
    }

    // n / d for 0 <= n < 2^29, 1 <= d <= 4096.
    constexpr std::uint32_t Divide(std::uint32_t n, std::uint32_t d) const {
        const Entry& e = entries_[d];
        return static_cast<std::uint32_t>((std::uint64_t{n} * e.multiplier) >> e.shift);
    }

  private:
    static constexpr std::uint32_t kMaxTotal = 4096;
    struct Entry {
        std::uint32_t multiplier;
        std::uint32_t shift;
    };
    Entry entries_[kMaxTotal + 1];
};

inline constexpr TotalDivisor totalDivisor{};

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
        // The symbol whose share holds the target ((value - low + 1) total - 1) / range.
        const int scaled = (value - low + 1) * total - 1;
        int symbol = 1;
        while (cumFreq[symbol] * range > scaled) ++symbol;

        const auto share = [&](int cumulative) {
            return static_cast<int>(totalDivisor.Divide(
                static_cast<std::uint32_t>(range * cumulative), static_cast<std::uint32_t>(total)));
        };
        high = low + share(cumFreq[symbol - 1]) - 1;
        low = low + share(cumFreq[symbol]);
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
