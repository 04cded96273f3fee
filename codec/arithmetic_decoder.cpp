/*
 * Runs the decoder on a copy of the context's registers and writes them back.
 */
#include "codec/arithmetic_decoder.h"

namespace kvr {

void StartDecoder(DecoderContext& context) {
    ArithmeticInput input = ArithmeticInput::From(context);
    input.Start();
    input.StoreInto(context);
}

int DecodeSymbol(DecoderContext& context) {
    ArithmeticInput input = ArithmeticInput::From(context);
    const int symbol = input.Decode(context.model.cumFreq);
    // Without this the next call would decode from the old position.
    input.StoreInto(context);
    return symbol;
}

}  // namespace kvr
