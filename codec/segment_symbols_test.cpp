#include "codec/segment_symbols.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/adaptive_model.h"
#include "testing/kvr_file_builder.h"

namespace kvr {

namespace {

constexpr int kCharacters = 6;
constexpr std::uint64_t kChunk = SegmentSymbols::kChunkCharacters;

// What a decode that takes the segment's symbols one at a time sees: the characters and the
// input before each symbol, up to the end symbol or `most` characters.
struct Reference {
    std::vector<std::uint8_t> characters;
    std::vector<ArithmeticInput> before;  // one more than the characters where it ended
    bool ended = false;
};

Reference DecodeOneByOne(const DecoderContext& context, std::uint64_t most) {
    Reference reference;
    AdaptiveModel model{};
    StartModel(model, kCharacters);
    ArithmeticInput input = ArithmeticInput::From(context);
    input.Start();
    while (reference.characters.size() < most) {
        reference.before.push_back(input);
        const int symbol = input.Decode(model.cumFreq);
        if (symbol == context.endSymbol) {
            reference.ended = true;
            break;
        }
        reference.characters.push_back(model.indexToChar[symbol]);
        UpdateModel(model, kCharacters, symbol);
    }
    reference.before.push_back(input);
    return reference;
}

// A context whose data is `data`, a segment over the table of kCharacters characters.
DecoderContext ContextOver(const std::vector<std::uint8_t>& data) {
    DecoderContext context{};
    context.fileData = data.data();
    context.fileLength = data.size();
    context.symbolCount = kCharacters;
    context.endSymbol = kCharacters + 1;
    return context;
}

void ExpectSameInput(const ArithmeticInput& a, const ArithmeticInput& b, std::uint64_t count) {
    EXPECT_EQ(a.low, b.low) << count;
    EXPECT_EQ(a.range, b.range) << count;
    EXPECT_EQ(a.offset, b.offset) << count;
    EXPECT_EQ(a.bits, b.bits) << count;
    EXPECT_EQ(a.available, b.available) << count;
    EXPECT_EQ(a.cursor, b.cursor) << count;
}

// Segments that end with an end symbol, without one (the data runs on into what follows), and
// that are cut short by the most characters there may be; decoded in steps that do and do not
// divide a chunk. Every character is the one-by-one decode's, and the input after any number
// of them, or after the end symbol, is where that decode stood.
TEST(SegmentSymbols, HoldWhatADecodeOneByOneSeesAndWhereItStood) {
    std::mt19937 random(8);
    std::vector<int> sequence(2 * kChunk + 1000);
    for (int& position : sequence)
        position = static_cast<int>(random() % 3 == 0 ? random() % 6 : 0);
    struct Case {
        const char* name;
        bool end;
        std::uint64_t most;
        std::uint32_t step;
    };
    const Case cases[] = {
        {"an end symbol", true, 3 * kChunk, 8192},
        {"no end symbol", false, 3 * kChunk, 5000},
        {"cut short at a chunk's end", true, kChunk, 8192},
        {"cut short within a chunk", false, kChunk + 77, 100000},
    };
    for (const Case& c : cases) {
        std::vector<int> coded = sequence;
        if (c.end) coded.push_back(kvr::test::kEnd);
        std::vector<std::uint8_t> data = kvr::test::CodeSequence(kCharacters, coded);
        const DecoderContext context = ContextOver(data);
        const Reference reference = DecodeOneByOne(context, c.most);

        SegmentSymbols symbols(context, 0, c.most);
        while (symbols.DecodeSome(~std::uint64_t{0}, c.step)) {
        }
        ASSERT_FALSE(symbols.Failed()) << c.name;
        ASSERT_EQ(symbols.Count(), reference.characters.size()) << c.name;
        EXPECT_EQ(symbols.Ended(), reference.ended) << c.name;
        std::vector<std::uint8_t> characters;
        while (characters.size() < symbols.Count()) {
            const SegmentSymbols::Run run = symbols.CharactersFrom(characters.size());
            characters.insert(characters.end(), run.characters, run.characters + run.count);
        }
        EXPECT_EQ(characters, reference.characters) << c.name;

        const std::uint64_t count = symbols.Count();
        for (std::uint64_t k : {std::uint64_t{0}, std::uint64_t{1}, kChunk - 1, kChunk, kChunk + 1,
                                count - 1, count}) {
            if (k > count) continue;
            SegmentSymbols again(context, 0, c.most);
            while (again.DecodeSome(~std::uint64_t{0}, c.step)) {
            }
            ExpectSameInput(again.InputAfter(k, false), reference.before[k], k);
        }
        if (reference.ended)
            ExpectSameInput(symbols.InputAfter(count, true), reference.before.back(), count);
    }
}

// A limit below what the segment holds stops the decode there, and it goes on from there.
TEST(SegmentSymbols, StopAtTheLimitAndGoOnFromThere) {
    std::vector<int> sequence(3000, 1);
    sequence.push_back(kvr::test::kEnd);
    std::vector<std::uint8_t> data = kvr::test::CodeSequence(kCharacters, sequence);
    const DecoderContext context = ContextOver(data);
    SegmentSymbols symbols(context, 0, 10000);
    EXPECT_FALSE(symbols.DecodeSome(1000, 8192));
    EXPECT_EQ(symbols.Count(), 1000u);
    EXPECT_FALSE(symbols.Ended());
    while (symbols.DecodeSome(~std::uint64_t{0}, 512)) {
    }
    EXPECT_EQ(symbols.Count(), 3000u);
    EXPECT_TRUE(symbols.Ended());
}

}  // namespace

}  // namespace kvr
