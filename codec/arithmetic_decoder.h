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

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "codec/adaptive_model.h"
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

    // Division by one d, looked up once for several dividends.
    struct Entry {
        std::uint32_t multiplier;
        std::uint32_t shift;

        // n / d for 0 <= n < 2^29.
        constexpr std::uint32_t Divide(std::uint32_t n) const {
            return static_cast<std::uint32_t>((std::uint64_t{n} * multiplier) >> shift);
        }
    };

    constexpr const Entry& By(std::uint32_t d) const { return entries_[d]; }

    // n / d for 0 <= n < 2^29, 1 <= d <= 4096.
    constexpr std::uint32_t Divide(std::uint32_t n, std::uint32_t d) const {
        return By(d).Divide(n);
    }

  private:
    static constexpr std::uint32_t kMaxTotal = 4096;
    Entry entries_[kMaxTotal + 1];
};

inline constexpr TotalDivisor totalDivisor{};

// Each byte's bits, lowest first, as the highest first: the order in which they enter
// `value`, so that a reservoir of them gives several at once.
inline constexpr std::array<std::uint8_t, 256> kBitsReversed = [] {
    std::array<std::uint8_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        int reversed = 0;
        for (int bit = 0; bit < 8; ++bit) reversed |= ((byte >> bit) & 1) << (7 - bit);
        table[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(reversed);
    }
    return table;
}();

// The decoder's registers with its input, as one value that a channel's decoding keeps to
// itself (in registers) while it runs, and hands back to the context when it stops.
//
// The interval is held as its low end and its range, and `value` as its offset from the low
// end: every doubling, of whichever kind, doubles the range and the offset (the offset taking
// one more input bit), so that only the low end, which decides the kind, needs masking.
//
// The input bits wait in a reservoir, the next one highest, filled a byte at a time ahead of
// need; `cursor` is the next byte to enter it. Renormalisation takes several bits at once: as
// long as low and high agree in their top bit the interval is doubled with nothing but a
// shift, and the number of such doublings is the number of their leading equal bits.
struct ArithmeticInput {
    std::int32_t low;
    std::int32_t range;   // high - low + 1
    std::int32_t offset;  // value - low
    std::uint64_t bits;   // the next `available` input bits, from the highest down
    std::int32_t available;
    const std::uint8_t* data;
    std::uint64_t length;  // bytes at and beyond it read as 0
    std::uint64_t cursor;

    static ArithmeticInput From(const DecoderContext& context) {
        const ArithmeticDecoderState& s = context.decoder;
        return {s.low,       s.high - s.low + 1, s.value - s.low,    s.bits,
                s.available, context.fileData,   context.fileLength, context.cursor};
    }

    void StoreInto(DecoderContext& context) const {
        context.decoder = {low, High(), Value(), bits, available};
        context.cursor = cursor;
    }

    std::int32_t High() const { return low + range - 1; }
    std::int32_t Value() const { return low + offset; }

    // The next n input bits (0 to 16), the first of them highest.
    std::uint32_t TakeBits(int n) {
        if (available < n) Refill();
        // Two shifts, so that n = 0 takes nothing without a shift by 64.
        const auto taken = static_cast<std::uint32_t>((bits >> 1) >> (63 - n));
        bits <<= n;
        available -= n;
        return taken;
    }

    // Loads the first 16 bits at the cursor and opens the full interval.
    void Start() {
        bits = 0;
        available = 0;
        offset = static_cast<std::int32_t>(TakeBits(16));
        low = 0;
        range = kCodeTop + 1;
    }

    // Decodes one symbol (from 1) with the model's cumulative frequencies.
    //
    // The frequent first three symbols are counted without a branch (the entries fall, and
    // those past the end symbol's are 0), and the interval's new bounds for each of them are
    // worked out while they are counted, from the products the count compares: what follows
    // waits on one selection, not on a load of the symbol's entries and two more products.
    int Decode(const std::int16_t* cumFreq) { return Decode(cumFreq, HeadOf(cumFreq)); }

    // The same with the model's first entries at hand.
    int Decode(const std::int16_t* cumFreq, const ModelHead& head) {
        const int total = head.total;
        // The symbol whose share holds the target ((value - low + 1) total - 1) / range.
        const int scaled = (offset + 1) * total - 1;
        const int first = head.first * range;
        const int second = head.second * range;
        const int third = head.third * range;
        // c range > scaled exactly when c range - total >= offset total: compared so, the
        // offset's product waits on no addition before it nor subtraction after it.
        const int target = offset * total;
        const bool pastFirst = first - total >= target;
        const bool pastSecond = second - total >= target;
        const int symbol = 1 + pastFirst + pastSecond + (third - total >= target);
        if (symbol == 4) return DecodeBeyondThird(cumFreq, scaled);

        const TotalDivisor::Entry& divisor = totalDivisor.By(static_cast<std::uint32_t>(total));
        const auto share = [&](int product) {
            return static_cast<int>(divisor.Divide(static_cast<std::uint32_t>(product)));
        };
        const int firstShare = share(first);
        const int secondShare = share(second);
        const int thirdShare = share(third);
        // The share below the whole total is the whole range.
        const int upper = Choose(pastSecond, secondShare, Choose(pastFirst, firstShare, range));
        const int lower =
            Choose(pastSecond, thirdShare, Choose(pastFirst, secondShare, firstShare));
        Narrow(lower, upper);
        return symbol;
    }

  private:
    // `chosen` if `choice`, else `other`, without a branch: which of the first three symbols
    // comes follows the data, which a branch predictor foresees too seldom for a branch to pay.
    // On x86 a conditional move, which GCC does not make of the plain expression (it branches,
    // or goes through a mask): one instruction on the chain from one symbol to the next, not
    // three.
    static int Choose(bool choice, int chosen, int other) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        asm("test %b[choice], %b[choice]\n\tcmovnz %[chosen], %[other]"
            : [other] "+r"(other)
            : [chosen] "r"(chosen), [choice] "q"(choice)
            : "cc");
        return other;
#else
        return other ^ ((chosen ^ other) & -static_cast<int>(choice));
#endif
    }

    // The rest of Decode for a symbol from the fourth on: the next four are counted as the
    // first three are, and a search, whose end no branch predictor foresees, goes on only
    // beyond them.
    int DecodeBeyondThird(const std::int16_t* cumFreq, int scaled) {
        int symbol = 4 + (cumFreq[4] * range > scaled) + (cumFreq[5] * range > scaled) +
                     (cumFreq[6] * range > scaled) + (cumFreq[7] * range > scaled);
        if (symbol == 8) {
            while (cumFreq[symbol] * range > scaled) ++symbol;
        }
        const TotalDivisor::Entry& divisor =
            totalDivisor.By(static_cast<std::uint32_t>(cumFreq[0]));
        const auto share = [&](int cumulative) {
            return static_cast<int>(divisor.Divide(static_cast<std::uint32_t>(range * cumulative)));
        };
        Narrow(share(cumFreq[symbol]), share(cumFreq[symbol - 1]));
        return symbol;
    }

    void Refill() {
        while (available <= 56) {
            const std::uint8_t byte = cursor < length ? data[cursor] : 0;
            ++cursor;
            bits |= std::uint64_t{kBitsReversed[byte]} << (56 - available);
            available += 8;
        }
    }

    // Narrows the interval to the codes `lower` to `upper` - 1 above its low end, then doubles
    // it until it spans more than a quarter of the code space, without a branch: first every
    // doubling of an interval within one half (n, the leading bits low and high agree in), then
    // every doubling of one that straddles the middle narrowly (k, the leading bits after the
    // first that differs in which low is 1 and high 0: low in the second quarter, high in the
    // third). A straddling doubling drops the second bit and keeps the top one; no straddling
    // doubling leaves the interval within one half, so the two kinds do not alternate. Every
    // symbol's share spans at least 4 code values, so n + k <= 14.
    void Narrow(int lower, int upper) {
        const auto narrowedLow = static_cast<std::uint32_t>(low + lower);
        const auto narrowedHigh = static_cast<std::uint32_t>(low + upper - 1);
        // 16 + n, counted on a word that is never 0, so that no test for 0 is made.
        const int equal = std::countl_zero((narrowedLow ^ narrowedHigh) | 1u);
        // The bits where low is not 1 or high not 0, from the one after the first that differs
        // on, moved to the top of the word; bit 15 stops the count at 16.
        const auto straddling = ((~narrowedLow | narrowedHigh) << 1) << equal;
        const int m = equal - 16 + std::countl_zero(straddling | 0x8000u);
        const auto taken = static_cast<std::int32_t>(TakeBits(m));
        low = static_cast<std::int32_t>(narrowedLow << m) & (kCodeHalf - 1);
        range = (upper - lower) << m;
        offset = ((offset - lower) << m) | taken;
    }
};

// The same on the context's own fields.
void StartDecoder(DecoderContext& context);

// Decodes one symbol (1..modelSymbols) with the context's model; the model is not updated.
int DecodeSymbol(DecoderContext& context);

}  // namespace kvr
