// The adaptive frequency model shared by the arithmetic decoder and its encoder.
//
// A channel's model has N + 1 symbols: symbols 1..N stand for the N characters of its symbol
// table (through indexToChar), symbol N + 1 ends the coded data. Every character starts with
// frequency 1. After each coded character its frequency grows by one and the character moves
// ahead of every symbol of equal frequency, so that the symbols stay sorted by falling
// frequency and the frequent ones sit at small symbol numbers, where the decoder's linear search
// finds them first. When the total reaches 4096, every frequency is halved (rounding up), which
// keeps the model adaptive and the coder's products within 32 bits.
#pragma once

#include "codec/decoder_context.h"

namespace kvr {

inline constexpr int kMaxTotalFrequency = 4096;

// Resets the model for a table of `characters` characters (0..255).
void StartModel(AdaptiveModel& model, int characters);

// Halves every frequency, rounding up, when the total has reached its maximum.
void HalveFrequencies(AdaptiveModel& model, int characters);

// The first symbols, where most occurrences fall: their cumulative frequencies are counted up
// in a fixed number of steps, not in a loop whose length changes from one symbol to the next.
inline constexpr int kHeadSymbols = 8;

// Counts one more occurrence of `symbol` (1..characters), which is not the end symbol, in a
// model whose total is below its maximum; returns the symbol's new number, the first of its
// run of equal frequency, above which every cumulative frequency has grown by one.
inline int CountOccurrence(AdaptiveModel& model, int symbol) {
    int target = symbol;
    while (model.freq[target] == model.freq[target - 1]) --target;
    // Exchanged without a test: a symbol already first of its run changes places with itself,
    // and a branch the data decides costs more than the stores.
    const std::uint8_t moving = model.indexToChar[symbol];
    const std::uint8_t displaced = model.indexToChar[target];
    model.indexToChar[target] = moving;
    model.indexToChar[symbol] = displaced;
    model.charToIndex[displaced] = symbol;
    model.charToIndex[moving] = target;
    ++model.freq[target];
    // Compared in 16 bits, as the entries are kept, so that the comparisons fill one vector.
    const auto limit = static_cast<std::int16_t>(target);
    for (std::int16_t s = 0; s < kHeadSymbols; ++s) model.cumFreq[s] += s < limit;
    for (int s = kHeadSymbols; s < target; ++s) ++model.cumFreq[s];
    return target;
}

// Counts one more occurrence of `symbol` (1..characters), which is not the end symbol.
inline void UpdateModel(AdaptiveModel& model, int characters, int symbol) {
    if (model.cumFreq[0] == kMaxTotalFrequency) HalveFrequencies(model, characters);
    CountOccurrence(model, symbol);
}

// The total and the cumulative frequencies below the first three symbols, which decoding the
// frequent symbols reads, as a decoder keeps them from one symbol to the next: worked out
// beside the model rather than read back from it, so that the next symbol waits on a few
// additions, not on a round trip through memory.
struct ModelHead {
    std::int32_t total;
    std::int32_t first;
    std::int32_t second;
    std::int32_t third;
};

inline ModelHead HeadOf(const std::int16_t* cumFreq) {
    return {cumFreq[0], cumFreq[1], cumFreq[2], cumFreq[3]};
}

// UpdateModel, with the model's head kept up.
inline void UpdateModel(AdaptiveModel& model, int characters, int symbol, ModelHead& head) {
    if (head.total == kMaxTotalFrequency) {
        HalveFrequencies(model, characters);
        head = HeadOf(model.cumFreq);
    }
    const int target = CountOccurrence(model, symbol);
    head.total += 1;
    head.first += target > 1;
    head.second += target > 2;
    head.third += target > 3;
}

}  // namespace kvr
