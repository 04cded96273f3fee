/*
 * Builds a complete compressed colour file in memory: a header, then one block per channel, each
 * made of a table of values followed by coded random coefficients. A single generator runs through
 * the channels in order, so a change in how many numbers one channel draws alters all that follow.
 * The header is written twice, because the offsets stored in it depend on its own size.
 */
#include "bench/synthetic_image.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "codec/format.h"
#include "encoder/arithmetic_encoder.h"
#include "encoder/file_header_writer.h"

namespace kvr {

namespace {

// Values -100..100 by table position: position p holds the value p - 100.
constexpr int kLargestValue = 100;
// That is 201, which fits the single count byte at the start of each channel's block.
constexpr int kCharacters = 2 * kLargestValue + 1;

// Codes the low-pass band first, then three bands per level from coarsest to finest. For 3840 x
// 2400 at five levels the low-pass band and each of the coarsest three have 120 x 75 = 9000
// values, each of the finest 1920 x 1200.
std::vector<std::uint8_t> CodeChannel(std::uint32_t paddedWidth, std::uint32_t paddedHeight,
                                      int levels, std::mt19937& random) {
    std::vector<std::uint8_t> bytes;
    encoder::SymbolWriter writer(bytes, kCharacters);
    auto put = [&](double spread) {
        std::exponential_distribution<double> magnitude(1.0 / spread);
        // The draws average spread; truncation turns those below 1 into zeros, and the cap keeps
        // the value inside the table. A value of -7 is then written as position 93.
        const int value = std::min(kLargestValue, static_cast<int>(magnitude(random)));
        const bool negative = (random() & 1) != 0;
        writer.PutCharacter(kLargestValue + (negative ? -value : value));
    };
    const std::uint64_t lowPass = std::uint64_t{paddedWidth >> levels} * (paddedHeight >> levels);
    for (std::uint64_t i = 0; i < lowPass; ++i) put(40.0);
    for (int level = 0; level < levels; ++level) {
        const std::uint64_t bandSize =
            std::uint64_t{paddedWidth >> (levels - level)} * (paddedHeight >> (levels - level));
        // For five levels the spread falls from 6.3 through 3.3, 1.8 and 1.05 to 0.675, so the
        // finest bands are mostly zeros.
        const double spread = 6.0 / (1 << level) + 0.3;
        for (std::uint64_t i = 0; i < 3 * bandSize; ++i) put(spread);
    }
    // Must come before the bytes are returned, as it completes the coded stream.
    writer.Finish();
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> SyntheticColourFile(std::uint16_t width, std::uint16_t height,
                                              std::uint16_t levels, unsigned seed) {
    encoder::FileHeader header;
    header.width = width;
    header.height = height;
    header.levels = levels;
    header.colourType = kColourTypeColour;
    const std::size_t bands = static_cast<std::size_t>(BandCount(levels));
    for (int c = 0; c < kChannelCount; ++c) {
        encoder::ChannelHeader& channel = header.channels[c];
        channel.sampleOffset = c == 0 ? 128 : 0;
        channel.scaleDen.assign(bands, 1);
        channel.posScaleNum.assign(bands, 4);
        channel.negScaleNum.assign(bands, -4);
    }
    // Each side is rounded up to a multiple of 2^levels so that it halves evenly at every level: a
    // width of 100 at five levels becomes 128.
    const std::uint32_t multiple = 1u << levels;
    const std::uint32_t paddedWidth = (width + multiple - 1) / multiple * multiple;
    const std::uint32_t paddedHeight = (height + multiple - 1) / multiple * multiple;

    std::mt19937 random(seed);
    std::vector<std::uint8_t> blocks[kChannelCount];
    for (auto& block : blocks) {
        // The block opens with the number of values and then the values themselves, shifted by
        // kValueBias so that negative ones can be stored as bytes.
        block.push_back(static_cast<std::uint8_t>(kCharacters));
        for (int p = 0; p < kCharacters; ++p)
            block.push_back(static_cast<std::uint8_t>(p - kLargestValue + kValueBias));
        const std::vector<std::uint8_t> coded =
            CodeChannel(paddedWidth, paddedHeight, levels, random);
        block.insert(block.end(), coded.begin(), coded.end());
    }
    // This first pass only measures the header, and relies on its length being the same whatever
    // the offsets hold.
    const std::size_t headerBytes = encoder::WriteFileHeader(header).size();
    // Offsets count from the start of the file: with a 200-byte header and blocks of 1000 and 800
    // bytes, the second channel starts at 1200 and the third at 2000. The last channel's offset is
    // not set.
    header.channels[0].nextOffset = static_cast<std::uint32_t>(headerBytes + blocks[0].size());
    header.channels[1].nextOffset =
        header.channels[0].nextOffset + static_cast<std::uint32_t>(blocks[1].size());
    std::vector<std::uint8_t> file = encoder::WriteFileHeader(header);
    for (const auto& block : blocks) file.insert(file.end(), block.begin(), block.end());
    return file;
}

}  // namespace kvr
