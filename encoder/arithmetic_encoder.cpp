/*
 * Narrows an interval by each symbol's share of the model's frequencies and appends the bits this
 * settles to the caller's vector. SymbolWriter codes a character with the model as it stands and
 * updates the model only afterwards, so that a decoder doing the same stays in step. Finish has to
 * come last, since up to seven bits wait in byte_ until then.
 */
#include "encoder/arithmetic_encoder.h"

#include "codec/adaptive_model.h"
#include "codec/arithmetic_decoder.h"

namespace kvr::encoder {

void ArithmeticEncoder::PutBit(int bit) {
    byte_ = static_cast<std::uint8_t>(byte_ | bit << bitsInByte_);
    if (++bitsInByte_ == 8) {
        output_.push_back(byte_);
        byte_ = 0;
        bitsInByte_ = 0;
    }
}

void ArithmeticEncoder::PutBitAndPending(int bit) {
    PutBit(bit);
    for (; pendingBits_ > 0; --pendingBits_) PutBit(!bit);
}

void ArithmeticEncoder::Encode(const AdaptiveModel& model, int symbol) {
    const int total = model.cumFreq[0];
    const int range = high_ - low_ + 1;
    // Cumulative counts fall as symbols rise, and high_ must be set while low_ still holds the old
    // bound. Counts starting 4, 3 turn 0..65535 into 49152..65535 for symbol 1.
    high_ = low_ + range * model.cumFreq[symbol - 1] / total - 1;
    low_ = low_ + range * model.cumFreq[symbol] / total;
    for (;;) {
        if (high_ < kCodeHalf) {
            PutBitAndPending(0);
        } else if (low_ >= kCodeHalf) {
            PutBitAndPending(1);
            low_ -= kCodeHalf;
            high_ -= kCodeHalf;
        } else if (low_ >= kCodeFirstQuarter && high_ < kCodeThirdQuarter) {
            ++pendingBits_;
            low_ -= kCodeFirstQuarter;
            high_ -= kCodeFirstQuarter;
        } else {
            break;
        }
        low_ = 2 * low_;
        high_ = 2 * high_ + 1;
    }
}

void ArithmeticEncoder::Finish() {
    // The extra pending bit guarantees an opposite bit after the first, even when none was
    // waiting.
    ++pendingBits_;
    PutBitAndPending(low_ < kCodeFirstQuarter ? 0 : 1);
    if (bitsInByte_ > 0) {
        output_.push_back(byte_);
        byte_ = 0;
        bitsInByte_ = 0;
    }
}

SymbolWriter::SymbolWriter(std::vector<std::uint8_t>& output, int characters)
    : characters_(characters), coder_(output) {
    StartModel(model_, characters);
}

void SymbolWriter::PutCharacter(int ch) {
    const int symbol = model_.charToIndex[ch];
    coder_.Encode(model_, symbol);
    UpdateModel(model_, characters_, symbol);
}

void SymbolWriter::PutEnd() {
    coder_.Encode(model_, characters_ + 1);
}

}  // namespace kvr::encoder
