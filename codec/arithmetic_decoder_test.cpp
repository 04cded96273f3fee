#include "codec/arithmetic_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/adaptive_model.h"

namespace kvr {

namespace {

struct Decoded {
    std::vector<int> symbols;
    std::vector<int> positions;  // table positions of the character symbols
};

Decoded DecodeUntilEnd(const std::vector<std::uint8_t>& bytes, int characters) {
    DecoderContext context{};
    context.fileData = bytes.data();
    context.fileLength = bytes.size();
    context.symbolCount = characters;
    StartModel(context.model, characters);
    StartDecoder(context);
    Decoded decoded;
    for (int guard = 0; guard < 100; ++guard) {
        const int symbol = DecodeSymbol(context);
        decoded.symbols.push_back(symbol);
        if (symbol == characters + 1) break;
        decoded.positions.push_back(context.model.indexToChar[symbol]);
        UpdateModel(context.model, characters, symbol);
    }
    return decoded;
}

TEST(AdaptiveModel, StartsWithEveryCharacterOnceAndTheEndSymbolLast) {
    AdaptiveModel model{};
    StartModel(model, 3);
    EXPECT_EQ(std::vector<int>(model.cumFreq, model.cumFreq + 5),
              (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(std::vector<int>(model.freq, model.freq + 5), (std::vector<int>{0, 1, 1, 1, 1}));
    EXPECT_EQ(model.charToIndex[2], 3);
    EXPECT_EQ(model.indexToChar[3], 2);
}

TEST(ArithmeticDecoder, DecodesTheWorkedExampleAndSwapsPositionsAsTheModelSorts) {
    // Bytes 215 and 18, then zero bytes, with three characters.
    const Decoded decoded = DecodeUntilEnd({215, 18, 0, 0, 0, 0}, 3);
    EXPECT_EQ(decoded.symbols, (std::vector<int>{1, 1, 3, 3, 4}));
    EXPECT_EQ(decoded.positions, (std::vector<int>{0, 0, 2, 1}));
}

TEST(ArithmeticDecoder, AnEmptyTableDecodesOnlyTheEndSymbol) {
    const Decoded decoded = DecodeUntilEnd({0xA5, 0x5A}, 0);
    EXPECT_EQ(decoded.symbols, (std::vector<int>{1}));
}

TEST(AdaptiveModel, HalvesAtTheMaximumTotalAndKeepsTheOrder) {
    AdaptiveModel model{};
    StartModel(model, 2);
    // Two characters and the end symbol start at a total of 3; character 1 takes the rest.
    for (int i = 0; i < kMaxTotalFrequency - 3; ++i) UpdateModel(model, 2, model.charToIndex[1]);
    ASSERT_EQ(model.cumFreq[0], kMaxTotalFrequency);
    EXPECT_EQ(model.charToIndex[1], 1);
    UpdateModel(model, 2, model.charToIndex[0]);
    // (4094 + 1) / 2 = 2047 for character 1, (1 + 1) / 2 = 1 for the others, then one more.
    EXPECT_EQ(model.freq[1], 2047);
    EXPECT_EQ(model.freq[2], 2);
    EXPECT_EQ(model.freq[3], 1);
    EXPECT_EQ(model.cumFreq[0], 2050);
}

}  // namespace

}  // namespace kvr
