#include "encoder/arithmetic_encoder.h"

#include <bit>

#include "codec/adaptive_model.h"
#include "codec/arithmetic_decoder.h"

namespace kvr::encoder {

namespace {

// The 16 bits of `value`, the highest first: the order in which they leave the code values.
std::uint32_t Reversed16(std::uint32_t value) {
    return std::uint32_t{kBitsReversed[value >> 8]} | std::uint32_t{kBitsReversed[value & 0xFF]}
                                                          << 8;
}

}  // namespace

void ArithmeticEncoder::PutBitAndPending(int bit) {
    PutBits(static_cast<std::uint32_t>(bit), 1);
    const std::uint32_t opposite = bit != 0 ? 0 : ~0u;
    for (; pendingBits_ > 0; pendingBits_ -= std::min<std::int64_t>(pendingBits_, 32))
        PutBits(opposite, static_cast<int>(std::min<std::int64_t>(pendingBits_, 32)));
}

// The interval is narrowed with the decoder's exact reciprocals of the total, then doubled as
// the decoder doubles it, every doubling of one kind at once: first those of an interval within
// one half (n, the leading bits low and high agree in, each such bit sent), then those of one
// that straddles the middle narrowly (k, the bits after the first that differs in which low is
// 1 and high 0), each a pending bit. A straddling doubling drops the second bit and keeps the
// top one, so none leaves the interval within one half: the two kinds do not alternate.
inline void ArithmeticEncoder::Encode(const AdaptiveModel& model, int symbol) {
    const TotalDivisor::Entry& divisor =
        totalDivisor.By(static_cast<std::uint32_t>(model.cumFreq[0]));
    const auto range = static_cast<std::uint32_t>(high_ - low_ + 1);
    const auto share = [&](int cumulative) {
        return static_cast<std::int32_t>(
            divisor.Divide(range * static_cast<std::uint32_t>(cumulative)));
    };
    auto high = static_cast<std::uint32_t>(low_ + share(model.cumFreq[symbol - 1]) - 1);
    auto low = static_cast<std::uint32_t>(low_ + share(model.cumFreq[symbol]));
    // 16 + n, counted on a word that is never 0.
    const int n = std::countl_zero((low ^ high) | 1u) - 16;
    if (n > 0) {
        const std::uint32_t sent = Reversed16(low);
        if (pendingBits_ == 0) {
            PutBits(sent, n);
        } else {
            PutBitAndPending(static_cast<int>(sent & 1));
            PutBits(sent >> 1, n - 1);
        }
        low = (low << n) & 0xFFFF;
        high = ((high << n) | ((1u << n) - 1)) & 0xFFFF;
    }
    // Bit 16 stops the count below the top bit.
    const int k = std::countl_zero(((~low | high) << 17) | 0x10000u);
    pendingBits_ += k;
    low_ = static_cast<std::int32_t>((low << k) & 0x7FFF);
    high_ = static_cast<std::int32_t>(((high << k) & 0x7FFF) | 0x8000 | ((1u << k) - 1));
}

void ArithmeticEncoder::Finish() {
    ++pendingBits_;
    PutBitAndPending(low_ < kCodeFirstQuarter ? 0 : 1);
    if (bitCount_ > 0) {
        output_.push_back(static_cast<std::uint8_t>(bits_));
        bits_ = 0;
        bitCount_ = 0;
    }
}

SymbolWriter::SymbolWriter(std::vector<std::uint8_t>& output, int characters)
    : characters_(characters), coder_(output) {
    StartModel(model_, characters);
}

void SymbolWriter::PutCharacters(const std::uint8_t* characters, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        const int symbol = model_.charToIndex[characters[k]];
        coder_.Encode(model_, symbol);
        UpdateModel(model_, characters_, symbol);
    }
}

void SymbolWriter::PutEnd() {
    coder_.Encode(model_, characters_ + 1);
}

}  // namespace kvr::encoder
