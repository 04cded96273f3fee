/*
 * Resets and rescales the symbol model, in both cases leaving cumFreq[s] as the sum of the
 * frequencies after s.
 */
#include "codec/adaptive_model.h"

#include <algorithm>
#include <iterator>

namespace kvr {

void StartModel(AdaptiveModel& model, int characters) {
    for (int ch = 0; ch < characters; ++ch) {
        model.charToIndex[ch] = ch + 1;
        model.indexToChar[ch + 1] = static_cast<std::uint8_t>(ch);
    }
    for (int s = 0; s <= characters + 1; ++s) {
        model.freq[s] = 1;
        model.cumFreq[s] = static_cast<std::int16_t>(characters + 1 - s);
    }
    // The decoder compares the first entries whatever the number of symbols.
    std::fill(model.cumFreq + characters + 2, std::end(model.cumFreq), std::int16_t{0});
    // Differs from every real frequency, so CountOccurrence's walk towards lower symbols stops at
    // 1.
    model.freq[0] = 0;
}

void HalveFrequencies(AdaptiveModel& model, int characters) {
    int cumulative = 0;
    for (int s = characters + 1; s >= 0; --s) {
        // Rounding up keeps a frequency of 1 at 1, and freq[0] at 0.
        model.freq[s] = (model.freq[s] + 1) / 2;
        model.cumFreq[s] = static_cast<std::int16_t>(cumulative);
        cumulative += model.freq[s];
    }
}

}  // namespace kvr
