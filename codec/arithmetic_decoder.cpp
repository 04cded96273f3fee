#include "codec/arithmetic_decoder.h"

#include "codec/file_cursor.h"

namespace {

int InputBit(DecoderContext& context) {
    ArithmeticDecoderState& state = context.decoder;
    if (state.bitsToGo == 0) {
        state.bitBuffer = ReadU8(context);
        state.bitsToGo = 8;
    }
    const int bit = state.bitBuffer & 1;
    state.bitBuffer = static_cast<std::int16_t>(state.bitBuffer >> 1);
    --state.bitsToGo;
    return bit;
}

}  // namespace

void StartDecoder(DecoderContext& context) {
    ArithmeticDecoderState& state = context.decoder;
    state.value = 0;
    state.bitsToGo = 0;
    for (int i = 0; i < 16; ++i) state.value = 2 * state.value + InputBit(context);
    state.low = 0;
    state.high = kCodeTop;
}

int DecodeSymbol(DecoderContext& context) {
    ArithmeticDecoderState& state = context.decoder;
    const std::int16_t* cumFreq = context.model.cumFreq;
    const int total = cumFreq[0];
    const int range = state.high - state.low + 1;
    const int target = ((state.value - state.low + 1) * total - 1) / range;
    int symbol = 1;
    while (cumFreq[symbol] > target) ++symbol;

    state.high = state.low + range * cumFreq[symbol - 1] / total - 1;
    state.low = state.low + range * cumFreq[symbol] / total;
    for (;;) {
        // An interval in the lower half needs nothing taken away before it is doubled.
        if (state.high >= kCodeHalf) {
            int shift = 0;
            if (state.low >= kCodeHalf) {
                shift = kCodeHalf;
            } else if (state.low >= kCodeFirstQuarter && state.high < kCodeThirdQuarter) {
                shift = kCodeFirstQuarter;
            } else {
                break;
            }
            state.value -= shift;
            state.low -= shift;
            state.high -= shift;
        }
        state.low = 2 * state.low;
        state.high = 2 * state.high + 1;
        state.value = 2 * state.value + InputBit(context);
    }
    return symbol;
}
