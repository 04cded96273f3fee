/*
 * Runs small built files through the plug-in's decoding steps and compares messages, memory blocks
 * and pixels. Decode covers the malformed files: it writes one to a temporary folder, decodes it
 * and reports what was shown and what stayed allocated. DecodeFor covers the pictures: it sets the
 * display depth, decodes and copies out the bitmap, which is compared with the quantizer's own
 * result from Mapped. The display depth and the message log are global, so the helpers set or
 * clear them around each decode.
 */
#include "tools/decode_steps.h"

#include <gtest/gtest.h>

#include <random>

#include "codec/little_endian.h"
#include "platform/win_api.h"
#include "render/packed_bitmap.h"
#include "render/palette_quantizer.h"
#include "render/palette_tables.h"
#include "testing/kvr_file_builder.h"
#include "testing/temp_dir.h"

namespace {

using kvrtest::AssembleFile;
using kvrtest::ChannelBlock;

constexpr const char* kNotAnImage = "This is not a valid image file.";
constexpr const char* kDecodeFailed = "Decompression failed, possibly low on memory.";

// A one-channel picture with a single symbol value. The tests patch its header, so it has to
// decode when left alone.
std::vector<std::uint8_t> Grey(std::uint16_t width, std::uint16_t height, std::uint16_t levels) {
    encoder::FileHeader header =
        kvrtest::UnitScaleHeader('5', width, height, levels, kColourTypeGrey);
    header.channels[0].sampleOffset = 128;
    return AssembleFile(header,
                        {ChannelBlock{{129}, kvrtest::CodeSequence(1, {0, 0, kvrtest::kEnd}), {}}});
}

// Takes the file by value, so a good file can serve many cases unchanged. A size of 2 stores a
// 16-bit little-endian value; any other stores 32 bits.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> file, std::size_t offset,
                                  std::uint32_t value, int bytes) {
    if (bytes == 2) {
        StoreLE16(file.data() + offset, value);
    } else {
        StoreLE32(file.data() + offset, value);
    }
    return file;
}

std::vector<std::uint8_t> PatchedByte(std::vector<std::uint8_t> file, std::size_t offset,
                                      std::uint8_t value) {
    file[offset] = value;
    return file;
}

struct Outcome {
    bool decoded;
    std::vector<std::string> messages;  // "caption: text"
    // Global blocks still allocated once the decoded record is gone; 0 when all were released.
    std::size_t leakedBlocks;
};

Outcome Decode(const std::vector<std::uint8_t>& file) {
    kvrtest::TempDir dir;
    const std::string name = dir.Write("image.kvr", file);
    // The log is shared by the whole process, so older messages must go before this decode adds
    // its own.
    standin::ClearMessageBoxLog();
    const std::size_t before = standin::LiveGlobalBlocks();
    Outcome outcome{};
    {
        // The inner scope ends the record's life, and its destructor releases the image before the
        // blocks are counted again.
        kvrtool::DecodedFile decoded;
        outcome.decoded = kvrtool::DecodeFile(name.c_str(), {}, decoded);
    }
    outcome.leakedBlocks = standin::LiveGlobalBlocks() - before;
    for (const auto& box : standin::MessageBoxLog())
        outcome.messages.push_back(box.caption + ": " + box.text);
    return outcome;
}

TEST(DecodeFile, MalformedFilesAreRefusedWithTheSystemsMessage) {
    const std::vector<std::uint8_t> good = Grey(8, 8, 2);
    const std::string notAnImage = std::string("Warning!: ") + kNotAnImage;
    const std::string decodeFailed = std::string("Warning!: ") + kDecodeFailed;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::vector<std::string> messages;
    };
    // Two ways of refusal. Bad header fields give the not-an-image text alone, while impossible
    // level counts give two messages. At 11 levels 4096 x 4096 would still leave a coarsest band
    // of 2 x 2, the size that 8 x 8 has at 2 levels, so it is the count that is refused. At 3
    // levels 8 x 8 shrinks to 1 x 1 and 16 x 8 to 2 x 1. A side of 32768 is the first with the top
    // bit of its 16-bit field set.
    const Case cases[] = {
        {"empty", {}, {notAnImage}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, {notAnImage}},
        {"cut after the version", {good.begin(), good.begin() + 6}, {notAnImage}},
        {"cut before the colour type", {good.begin(), good.begin() + 34}, {notAnImage}},
        {"version 2.6", PatchedByte(good, 5, '6'), {notAnImage}},
        {"width 0", Patched(good, 16, 0, 2), {notAnImage}},
        {"height 0", Patched(good, 18, 0, 2), {notAnImage}},
        {"width 32768", Patched(good, 16, 32768, 2), {notAnImage}},
        {"height 65535", Patched(good, 18, 65535, 2), {notAnImage}},
        {"11 levels",
         Patched(Grey(4096, 4096, 1), 36, 11, 2),
         {"testing: Image Info failed", decodeFailed}},
        {"12 levels",
         Patched(Grey(4096, 4096, 1), 36, 12, 2),
         {"testing: Image Info failed", decodeFailed}},
        {"a coarsest level of 1 x 1",
         Patched(good, 36, 3, 2),
         {"testing: Image Info failed", decodeFailed}},
        {"a coarsest level of 2 x 1", Grey(16, 8, 3), {"testing: Image Info failed", decodeFailed}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Decode(c.file);
        EXPECT_FALSE(outcome.decoded) << c.name;
        EXPECT_EQ(outcome.messages, c.messages) << c.name;
        // Refused files must release what they had allocated too.
        EXPECT_EQ(outcome.leakedBlocks, 0u) << c.name;
    }
}

TEST(DecodeFile, OffsetsOutsideTheFileGiveADefinedPicture) {
    encoder::FileHeader header = kvrtest::UnitScaleHeader('5', 8, 8, 2, kColourTypeColour);
    const ChannelBlock block{{129}, kvrtest::CodeSequence(1, {0, 0, 0, 0, 0, kvrtest::kEnd}), {}};
    // All three channels share one block, and the file is valid before patching.
    const std::vector<std::uint8_t> good = AssembleFile(header, {block, block, block});
    // This is 38 + 84 = 122. The restart offsets are 4 bytes each, so restarts + 4 is the second
    // one.
    const std::size_t restarts = 38 + 12 * 7;  // after band table A
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    // Each case spoils a single place in the good file. The cut at 60 bytes falls between 38 and
    // 122, so inside the band tables.
    const Case cases[] = {
        {"header length past the file", Patched(good, 14, 60000, 2)},
        {"header length into the header", Patched(good, 14, 3, 2)},
        {"next offset past the file", Patched(good, 22, 0xFFFFFFFF, 4)},
        {"next offset at itself", Patched(good, 26, 26, 4)},
        {"restart offset past the file", Patched(good, restarts, 0x7FFFFFFF, 4)},
        {"restart offset before the data", Patched(good, restarts + 4, 1, 4)},
        {"extension longer than the file", Patched(good, restarts + 12 + 6 + 42, 65535, 2)},
        {"cut inside the band tables", {good.begin(), good.begin() + 60}},
        {"coding mark other than Z", PatchedByte(good, 7, 'Y')},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Decode(c.file);
        // Asks that the file decodes silently and without leaks, not which pixels come out.
        EXPECT_TRUE(outcome.decoded) << c.name;
        EXPECT_TRUE(outcome.messages.empty()) << c.name;
        EXPECT_EQ(outcome.leakedBlocks, 0u) << c.name;
    }
}

TEST(DecodeFile, GreyImagesAreNeverDitheredAndGetTheirOwnColours) {
    kvrtest::TempDir dir;
    const std::string name = dir.Write("grey.kvr", Grey(8, 8, 2));
    kvrtool::DecodedFile decoded;
    // The checks below read the bitmap, so the test has to stop here if there is none.
    ASSERT_TRUE(kvrtool::DecodeFile(name.c_str(), {}, decoded));
    EXPECT_EQ(decoded.fileSize, static_cast<std::int32_t>(Grey(8, 8, 2).size()));
    // Eight rows of 8 one-byte pixels; a row of 8 needs no alignment bytes.
    EXPECT_EQ(decoded.bitmapSize, 64);
    EXPECT_EQ(decoded.originalBpp, 8);
    EXPECT_EQ(BitmapBitCount(decoded.bitmap), 8);
    EXPECT_NE(decoded.colorTable, nullptr);
}

// A picture in which every pixel has a Y, I and Q of its own: with no transform levels the
// low-pass band is the picture. Luminance 28..227, chrominance -100..99.
std::vector<std::uint8_t> Picture(std::uint8_t version, std::uint16_t width, std::uint16_t height,
                                  std::uint16_t colourType) {
    encoder::FileHeader header = kvrtest::UnitScaleHeader(version, width, height, 0, colourType);
    header.channels[0].sampleOffset = 128;
    // A fixed seed makes the same picture on each run, so a failure can be repeated.
    std::mt19937 random(width);
    // Only the colour type gets three channels; 622 is built with one, like grey.
    std::vector<ChannelBlock> blocks(colourType == kColourTypeColour ? 3 : 1);
    for (ChannelBlock& block : blocks) {
        // The 200 values are stored shifted by 128 to fit a byte: -100 becomes 28 and 99 becomes
        // 227.
        for (int value = -100; value < 100; ++value)
            block.symbolValues.push_back(static_cast<std::uint8_t>(value + 128));
        std::vector<int> positions;
        for (int i = 0; i < width * height; ++i)
            positions.push_back(static_cast<int>(random() % 200));
        block.coded = kvrtest::CodeSequence(200, positions);
    }
    return AssembleFile(header, blocks);
}

// What the plug-in would hold: the bitmap's depth, its colour table and its pixel rows.
struct Shown {
    int bitCount = 0;
    std::vector<std::uint8_t> colours;
    std::vector<std::uint8_t> pixels;
};

// Copies everything out of the bitmap, because the decoded record is released on return. If
// decoding fails the result keeps a bit count of 0, which matches no expected picture.
Shown DecodeFor(const std::string& name, int display, kvrtool::DecodeOptions options) {
    standin::SetDisplayBitsPerPixel(display);
    kvrtool::DecodedFile decoded;
    Shown shown;
    if (kvrtool::DecodeFile(name.c_str(), options, decoded)) {
        shown.bitCount = BitmapBitCount(decoded.bitmap);
        // Behind the information header an 8-bit bitmap has its colour table first and then the
        // pixels; the other depths have the pixels at once.
        const std::uint8_t* end = decoded.bitmap + kInfoHeaderBytes;
        if (shown.bitCount == 8) {
            shown.colours.assign(end, end + kColourTableBytes);
            end += kColourTableBytes;
        }
        shown.pixels.assign(end, end + BitmapPixelBytes(decoded.bitmap));
    }
    // Put back on success and failure alike, as the setting would otherwise carry over into later
    // decodes.
    standin::SetDisplayBitsPerPixel(24);
    return shown;
}

std::vector<std::uint8_t> ColourTableOf(const std::vector<std::uint8_t>& palette) {
    std::vector<std::uint8_t> table;
    for (int i = 0; i < kPaletteEntries; ++i) {
        // Palette entries are 3 bytes and table entries 4, the last one zero: entry 5 moves from
        // bytes 15 to 17 to bytes 20 to 22, with the zero at 23.
        table.insert(table.end(), palette.begin() + 3 * i, palette.begin() + 3 * i + 3);
        table.push_back(0);
    }
    return table;
}

// The true-colour picture's pixels as packed triples: 24-bit rows without their alignment
// bytes, or grey samples each taken three times.
std::vector<std::uint8_t> PackedTriples(const Shown& trueColour, int width, int height) {
    const int pixelBytes = trueColour.bitCount / 8;
    // Rows are rounded up to a multiple of 4 bytes: 7 pixels take 21 bytes and fill 24 in colour,
    // or take 7 and fill 8 in grey.
    const int stride = (width * pixelBytes + 3) / 4 * 4;
    std::vector<std::uint8_t> triples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = &trueColour.pixels[y * stride + x * pixelBytes];
            for (int k = 0; k < 3; ++k) triples.push_back(pixel[pixelBytes == 3 ? k : 0]);
        }
    }
    return triples;
}

// The picture mapped by the quantizer itself, as an 8-bit bitmap with zero alignment bytes and
// its colours (unfilled entries of a chosen palette 0).
Shown Mapped(const std::vector<std::uint8_t>& triples, int width, int height, bool dither,
             bool colormap) {
    DecoderContext context{};
    context.width = static_cast<std::uint32_t>(width);
    context.height = static_cast<std::uint32_t>(height);
    // The quantizer gets a writable palette, so the fixed one is passed as a copy. Otherwise it
    // starts as zeros, and entries left unfilled stay 0 for the comparison.
    std::vector<std::uint8_t> palette =
        colormap ? std::vector<std::uint8_t>(fixedPalette.begin(), fixedPalette.end())
                 : std::vector<std::uint8_t>(kPaletteBytes, 0);
    std::vector<std::uint8_t> indices(triples.size() / 3);
    EXPECT_NE(QuantizeToBuffer(context, triples.data(), indices.data(), dither, colormap,
                               palette.data(), 256),
              0);
    Shown shown{8, ColourTableOf(palette), {}};
    for (int y = 0; y < height; ++y) {
        shown.pixels.insert(shown.pixels.end(), indices.begin() + y * width,
                            indices.begin() + (y + 1) * width);
        // The alignment bytes of a row: 1 for a width of 7. For 8 the inner part gives 4, which
        // the outer remainder turns into 0.
        shown.pixels.insert(shown.pixels.end(), (4 - width % 4) % 4, 0);
    }
    return shown;
}

TEST(DecodeFile, EachDisplayDepthColormapAndDitherGiveWhatThePlugInShows) {
    // Colour pictures are mapped on displays below 12 bits: onto the fixed palette, dithered
    // or not, or onto a palette of their own. Grey ones (61) stay on the grey ramp unless the
    // fixed palette is handed in for a display of 12 bits or fewer, and are never dithered.
    // 622 decodes as a colour picture of greys and is reduced like one. Red-first pixels of
    // version 2.3 are matched as stored.
    struct Case {
        const char* name;
        std::uint8_t version;
        std::uint16_t width, height, colourType;
    };
    // Width 7 needs alignment bytes and width 8 does not, so both kinds of row are covered.
    const Case pictures[] = {
        {"colour 7 x 5", '5', 7, 5, kColourTypeColour},
        {"colour 8 x 4", '5', 8, 4, kColourTypeColour},
        {"colour 2.3 7 x 5", '3', 7, 5, kColourTypeColour},
        {"grey 7 x 5", '5', 7, 5, kColourTypeGrey},
        {"622 7 x 5", '5', 7, 5, 622},
    };
    kvrtest::TempDir dir;
    for (const Case& picture : pictures) {
        const std::string name =
            dir.Write("picture.kvr",
                      Picture(picture.version, picture.width, picture.height, picture.colourType));
        // The reference picture, neither mapped nor dithered. Every expected result below is this
        // one or is computed from it.
        const Shown trueColour = DecodeFor(name, 24, {false, false});
        // Stops before PackedTriples would index rows of a picture that failed to decode. Type 622
        // is expected at 24 bits although it has one channel.
        ASSERT_EQ(trueColour.bitCount, picture.colourType == kColourTypeGrey ? 8 : 24);
        const bool grey = picture.colourType == kColourTypeGrey;
        const std::vector<std::uint8_t> triples =
            PackedTriples(trueColour, picture.width, picture.height);
        for (int display : {8, 12, 24}) {
            for (bool colormap : {true, false}) {
                for (bool dither : {true, false}) {
                    // At 12 bits the two kinds part: a colour picture stays as it is, while a grey
                    // one with the colormap on is still mapped.
                    const bool mapped = grey ? colormap && display <= 12 : display < 12;
                    const Shown expected = mapped ? Mapped(triples, picture.width, picture.height,
                                                           dither && !grey, colormap)
                                                  : trueColour;
                    const Shown shown = DecodeFor(name, display, {dither, colormap});
                    const std::string what =
                        std::string(picture.name) + " at " + std::to_string(display) +
                        (colormap ? " colormap" : "") + (dither ? " dither" : "");
                    EXPECT_EQ(shown.bitCount, expected.bitCount) << what;
                    EXPECT_EQ(shown.colours, expected.colours) << what;
                    EXPECT_EQ(shown.pixels, expected.pixels) << what;
                }
            }
        }
    }
}

}  // namespace
