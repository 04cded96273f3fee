/*
 * Checks the encoder by round trip: sequences coded through CodeSequence must come back from the
 * decoder position for position. Decode starts a fresh model and updates it after each character,
 * in the writer's order, so a slip between the two models shows as a mismatch. Fixed seeds let a
 * failure be repeated.
 */
#include "encoder/arithmetic_encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "codec/adaptive_model.h"
#include "codec/arithmetic_decoder.h"
#include "testing/kvr_file_builder.h"

namespace kvr {

namespace {

// Decodes `count` characters, or up to the end symbol, with a fresh model.
std::vector<int> Decode(const std::vector<std::uint8_t>& bytes, int characters, std::size_t count) {
    DecoderContext context{};
    context.fileData = bytes.data();
    context.fileLength = bytes.size();
    StartModel(context.model, characters);
    StartDecoder(context);
    std::vector<int> positions;
    while (positions.size() < count) {
        const int symbol = DecodeSymbol(context);
        // The end is one past the last character's symbol. It goes into the result as kEnd, so it
        // counts towards `count`, and the model is not updated for it.
        if (symbol == characters + 1) {
            positions.push_back(kvr::test::kEnd);
            break;
        }
        positions.push_back(context.model.indexToChar[symbol]);
        UpdateModel(context.model, characters, symbol);
    }
    return positions;
}

std::vector<int> SkewedSequence(int characters, std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::geometric_distribution<int> skewed(0.3);
    std::vector<int> sequence(length);
    // Draws past the table are clamped to its last position, so with one character every position
    // is 0.
    for (int& position : sequence) position = std::min(skewed(random), characters - 1);
    return sequence;
}

TEST(ArithmeticEncoder, WhatItCodesTheDecoderReadsBack) {
    struct Case {
        int characters;
        std::size_t length;  // beyond 4096 the model halves its frequencies on the way
    };
    const Case cases[] = {{1, 10}, {2, 5000}, {3, 100}, {16, 20000}, {255, 30000}};
    for (const Case& c : cases) {
        std::vector<int> sequence =
            SkewedSequence(c.characters, c.length, static_cast<unsigned>(c.characters));
        // The marker is compared too, so stopping early or reading past the end fails.
        sequence.push_back(kvr::test::kEnd);
        const std::vector<std::uint8_t> bytes = kvr::test::CodeSequence(c.characters, sequence);
        EXPECT_EQ(Decode(bytes, c.characters, sequence.size()), sequence) << c.characters;
    }
}

TEST(ArithmeticEncoder, BytesAfterTheCodedDataNeverChangeWhatDecodes) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 200; ++trial) {
        // Trial 0 codes one character from a table of one, trial 199 codes 598 from a table of 20.
        const int characters = 1 + trial % 20;
        const std::vector<int> sequence =
            SkewedSequence(characters, 1 + trial * 3, static_cast<unsigned>(trial));
        const std::vector<std::uint8_t> bytes = kvr::test::CodeSequence(characters, sequence);
        for (std::uint8_t fill : {0x00, 0xFF, 0x55}) {
            std::vector<std::uint8_t> followed = bytes;
            // Four bytes are more than a whole 16-bit code value.
            for (int i = 0; i < 4; ++i)
                followed.push_back(static_cast<std::uint8_t>(fill ^ random()));
            // No kEnd was coded here, so Decode stops by count alone and the last character lies
            // right before the added bytes.
            ASSERT_EQ(Decode(followed, characters, sequence.size()), sequence) << trial;
        }
    }
}

TEST(ArithmeticEncoder, TheWorkedExampleDecodesFromWhatTheEncoderWrites) {
    const std::vector<int> sequence = {0, 0, 2, 1, kvr::test::kEnd};
    EXPECT_EQ(Decode(kvr::test::CodeSequence(3, sequence), 3, 5), sequence);
}

}  // namespace

}  // namespace kvr
