#include "codec/arithmetic_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include "codec/adaptive_model.h"

namespace kvr {

namespace {

struct Decoded {
    std::vector<int> symbols;
    std::vector<int> positions;  // table positions of the character symbols
};

// The end symbol, numbered characters + 1, is recorded among the symbols but has no position. The
// guard gives up after 100 symbols when the input yields no end symbol.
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
        // Looked up before UpdateModel, which may move the character to another index.
        decoded.positions.push_back(context.model.indexToChar[symbol]);
        UpdateModel(context.model, characters, symbol);
    }
    return decoded;
}

TEST(AdaptiveModel, StartsWithEveryCharacterOnceAndTheEndSymbolLast) {
    AdaptiveModel model{};
    StartModel(model, 3);
    // cumFreq[i] sums the frequencies after index i, so cumFreq[0] is the total and symbol s owns
    // cumFreq[s] to cumFreq[s - 1] - 1.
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
    // Symbol 3 comes twice but means two characters: counting position 2 raises it to index 2 and
    // leaves position 1 at index 3.
    EXPECT_EQ(decoded.positions, (std::vector<int>{0, 0, 2, 1}));
}

TEST(ArithmeticDecoder, AnEmptyTableDecodesOnlyTheEndSymbol) {
    const Decoded decoded = DecodeUntilEnd({0xA5, 0x5A}, 0);
    // The end symbol holds the whole total of 1, so it is decoded whatever the bytes are.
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

TEST(AdaptiveModel, TheHeadKeptBesideItFollowsItThroughHalvings) {
    std::mt19937 random(5);
    for (int characters : {1, 3, 40, 255}) {
        AdaptiveModel model{};
        AdaptiveModel plain{};
        StartModel(model, characters);
        StartModel(plain, characters);
        ModelHead head = HeadOf(model.cumFreq);
        // Mostly the first few symbols, as in coded data, with the rest now and then.
        for (int i = 0; i < 3 * kMaxTotalFrequency; ++i) {
            const int symbol =
                1 +
                static_cast<int>(random() % (i % 7 == 0 ? characters : std::min(characters, 4)));
            UpdateModel(model, characters, symbol, head);
            UpdateModel(plain, characters, symbol);
            const ModelHead read = HeadOf(model.cumFreq);
            ASSERT_EQ(std::vector<int>({head.total, head.first, head.second, head.third}),
                      std::vector<int>({read.total, read.first, read.second, read.third}))
                << characters << ", " << i;
        }
        EXPECT_EQ(std::vector<int>(model.cumFreq, std::end(model.cumFreq)),
                  std::vector<int>(plain.cumFreq, std::end(plain.cumFreq)));
    }
}

TEST(TotalDivisor, DividesExactlyEveryDividendOfTheCoderByEveryTotal) {
    std::mt19937 random(29);
    const std::uint32_t largest = (1u << TotalDivisor::kDividendBits) - 1;
    for (std::uint32_t d = 1; d <= 4096; ++d) {
        std::vector<std::uint32_t> dividends = {0, 1, d - 1, d, d + 1, largest, largest - 1};
        // Where the quotient steps: the multiples of d and the values just below them.
        for (std::uint32_t q : {largest / d, largest / d - 1, largest / (2 * d)}) {
            dividends.push_back(q * d);
            // Zero has no value below it: the unsigned subtraction would wrap to 4294967295.
            if (q * d > 0) dividends.push_back(q * d - 1);
        }
        for (int i = 0; i < 64; ++i) dividends.push_back(random() & largest);
        for (std::uint32_t n : dividends) {
            ASSERT_EQ(totalDivisor.Divide(n, d), n / d) << n << " / " << d;
        }
    }
}

// The decoder as its arithmetic reads most plainly: three divisions a symbol, and one input
// bit, lowest of its byte first, for each doubling of the interval.
struct PlainDecoder {
    int low = 0, high = kCodeTop, value = 0;
    int bitBuffer = 0, bitsToGo = 0;
    const std::vector<std::uint8_t>& bytes;
    std::size_t cursor = 0;

    explicit PlainDecoder(const std::vector<std::uint8_t>& input) : bytes(input) {
        for (int i = 0; i < 16; ++i) value = 2 * value + NextBit();
    }

    int NextBit() {
        if (bitsToGo == 0) {
            bitBuffer = cursor < bytes.size() ? bytes[cursor] : 0;
            ++cursor;
            bitsToGo = 8;
        }
        const int bit = bitBuffer & 1;
        bitBuffer >>= 1;
        --bitsToGo;
        return bit;
    }

    int Decode(const std::int16_t* cumFreq) {
        const int total = cumFreq[0];
        const int range = high - low + 1;
        const int target = ((value - low + 1) * total - 1) / range;
        // The search ends at the latest on the last symbol, whose cumulative frequency is 0. With
        // {4, 3, 2, 1, 0} and a target of 3 it stops at once on symbol 1.
        int symbol = 1;
        while (cumFreq[symbol] > target) ++symbol;
        const int oldLow = low;
        high = oldLow + range * cumFreq[symbol - 1] / total - 1;
        low = oldLow + range * cumFreq[symbol] / total;
        // Doubles the interval while it lies in one half or in the middle two quarters, moving
        // value with it. For example, 49152..65535 loses 32768 and doubles to 32768..65535, then
        // likewise to 0..65535, where the loop stops.
        for (;;) {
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

TEST(ArithmeticDecoder, DecodesWhatThePlainArithmeticDecodes) {
    std::mt19937 random(7);
    // One model for every trial, as the channels of a file share one: tables of 0 to 2
    // characters follow larger ones.
    AdaptiveModel model{};
    for (int trial = 0; trial < 200; ++trial) {
        const int characters = static_cast<int>(trial % 5 == 1 ? trial % 3 : random() % 256);
        std::vector<std::uint8_t> bytes(4000);
        // Runs of equal bytes too, where the interval narrows over many bits at once.
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(trial % 4 == 0 ? 0 : random());
        StartModel(model, characters);
        ArithmeticInput fast{0, 0, 0, 0, 0, bytes.data(), bytes.size(), 0};
        fast.Start();
        PlainDecoder plain(bytes);
        // Long enough for the totals to reach their maximum and be halved.
        for (int i = 0; i < 20000; ++i) {
            const int symbol = fast.Decode(model.cumFreq);
            ASSERT_EQ(symbol, plain.Decode(model.cumFreq)) << trial << ", " << i;
            ASSERT_EQ(fast.Value(), plain.value);
            ASSERT_EQ(fast.low, plain.low);
            ASSERT_EQ(fast.High(), plain.high);
            if (symbol <= characters) UpdateModel(model, characters, symbol);
        }
    }
}

}  // namespace
}  // namespace kvr
