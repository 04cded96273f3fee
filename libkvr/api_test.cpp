/*
 * Checks the decoder's C interface from outside, the way a calling program would use it: sample
 * pictures and damaged copies of them go in, and statuses, pixels, bitmaps and report texts are
 * compared with expected ones. A small owning wrapper carries the usual path, which is to make a
 * decoder, set its options, give it input, decode, then read results. Many tests have no stored
 * pictures to compare with and instead decode the same bytes in two ways that must agree, such as
 * whole and in pieces, with one thread and several, or reduced and as a level of the full decode.
 * A level hook reports to its test through the user pointer, so what that points to must outlive
 * the decode.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kvr/kvr.h"
#include "render/bitmap_file.h"
#include "testing/kvr_file_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A name that cannot be opened gives empty bytes and no error here. It shows up later as
// KVR_ERROR_TRUNCATED, the status the "empty" case below expects.
Bytes Example(const std::string& name) {
    std::ifstream in(std::string(KVR_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns one decoder handle and destroys it at the end of the scope, also when an ASSERT leaves the
// test early. It cannot be copied, since two owners would destroy the same handle twice. The
// conversion operator lets it stand wherever the C functions take a decoder.
class Decoder {
  public:
    Decoder() { EXPECT_EQ(kvr_decoder_create(&decoder_), KVR_OK); }
    ~Decoder() { kvr_decoder_destroy(decoder_); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    operator kvr_decoder*() const { return decoder_; }

    // Gives the status of the first step that fails, so refused input never reaches the decode. A
    // temporary passed as `file` lives until this returns; tests that call kvr_decoder_decode
    // themselves keep the bytes in a variable of their own.
    kvr_status Decode(const Bytes& file) {
        const kvr_status input = kvr_decoder_set_input(decoder_, file.data(), file.size());
        return input != KVR_OK ? input : kvr_decoder_decode(decoder_);
    }
    // Returns a copy, so a bitmap taken earlier can be compared with one taken after further calls
    // on the decoder. Failure gives an empty vector, which is how a test sees that a stopped
    // decode offers no bitmap.
    Bytes Bitmap() const {
        const std::uint8_t* bitmap = nullptr;
        std::size_t size = 0;
        if (kvr_decoder_get_bitmap(decoder_, &bitmap, &size) != KVR_OK) return {};
        return {bitmap, bitmap + size};
    }

  private:
    kvr_decoder* decoder_ = nullptr;
};

const char* const kSamples[] = {"cups.kvr",     "glow-grey.kvr",    "grey4x4.kvr",
                                "kite-2.4.kvr", "leaf-restart.kvr", "water-2.3.kvr"};

TEST(Info, DescribesTheSamplesWithoutDecoding) {
    kvr_info info{};
    const Bytes cups = Example("cups.kvr");
    ASSERT_EQ(kvr_read_info(cups.data(), cups.size(), &info), KVR_OK);
    EXPECT_EQ(info.version_minor, 5);
    EXPECT_EQ(info.width, 640u);
    EXPECT_EQ(info.height, 400u);
    EXPECT_EQ(info.colour_type, KVR_COLOUR_TYPE_COLOUR);
    EXPECT_EQ(info.channel_count, 3);
    EXPECT_EQ(info.channels[2].name, 'Q');
    const Bytes grey = Example("grey4x4.kvr");
    // The same `info` is filled again, so these values must replace those of the colour picture:
    // one channel where there were three.
    ASSERT_EQ(kvr_read_info(grey.data(), grey.size(), &info), KVR_OK);
    EXPECT_EQ(info.bits_per_pixel, 8);
    EXPECT_EQ(info.channel_count, 1);
    EXPECT_EQ(info.header_bytes, 131u);
}

TEST(Statuses, TellApartWhatKeepsAFileOut) {
    const Bytes grey = Example("grey4x4.kvr");
    // Changes a fresh copy of the good file from offset `at` onwards, so each case differs from it
    // only in the bytes named. An offset past the end throws from `at()` instead of writing
    // outside the vector.
    auto patched = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes file = grey;
        for (std::uint8_t byte : bytes) file.at(at++) = byte;
        return file;
    };
    struct Case {
        const char* name;
        Bytes file;
        kvr_status status;
    };
    // Header numbers are two bytes, low byte first: ff 7f is 0x7fff = 32767, written once for the
    // width at 16 and once for the height at 18. That size is refused for its pixel count, with a
    // status of its own, whereas a width of 0 is a bad header.
    const Case cases[] = {
        {"not an image", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
         KVR_ERROR_NOT_AN_IMAGE},
        {"empty", {}, KVR_ERROR_TRUNCATED},
        {"cut in its signature", Bytes(grey.begin(), grey.begin() + 4), KVR_ERROR_TRUNCATED},
        {"cut before its colour type", Bytes(grey.begin(), grey.begin() + 35), KVR_ERROR_TRUNCATED},
        {"version 2.6", patched(5, {'6'}), KVR_ERROR_UNSUPPORTED_VERSION},
        {"width 0", patched(16, {0, 0}), KVR_ERROR_BAD_HEADER},
        {"11 levels", patched(36, {11, 0}), KVR_ERROR_BAD_HEADER},
        {"32767 x 32767", patched(16, {0xff, 0x7f, 0xff, 0x7f}), KVR_ERROR_TOO_MANY_PIXELS},
    };
    // Both ways into the header, a decode and kvr_read_info, must give the same status for the
    // same bytes. Each case gets a new decoder, so no input or result carries over from the case
    // before.
    for (const Case& c : cases) {
        Decoder decoder;
        EXPECT_EQ(decoder.Decode(c.file), c.status) << c.name;
        EXPECT_STRNE(kvr_status_string(c.status), "Unknown status.");
        kvr_info facts{};
        EXPECT_EQ(kvr_read_info(c.file.data(), c.file.size(), &facts), c.status) << c.name;
    }
    // A header cut after its colour type decodes, what it lacks read as zero; its facts are not
    // all there yet.
    const Bytes cut(grey.begin(), grey.begin() + 60);
    // 60 bytes stop short of the 131 that this file's header takes, which is enough for
    // kvr_read_info to refuse while the decode still succeeds.
    kvr_info info{};
    EXPECT_EQ(kvr_read_info(cut.data(), cut.size(), &info), KVR_ERROR_TRUNCATED);
    Decoder lenient;
    EXPECT_EQ(lenient.Decode(cut), KVR_OK);

    // The limit is an option of each decoder.
    Decoder limited;
    // The picture has 4 x 4 = 16 pixels, so 15 is the largest limit that refuses it and 16 the
    // smallest that lets it through: the limit itself is allowed. It can be changed between
    // decodes of one decoder.
    ASSERT_EQ(kvr_decoder_set_max_pixels(limited, 15), KVR_OK);
    EXPECT_EQ(limited.Decode(grey), KVR_ERROR_TOO_MANY_PIXELS);
    ASSERT_EQ(kvr_decoder_set_max_pixels(limited, 16), KVR_OK);
    EXPECT_EQ(limited.Decode(grey), KVR_OK);
}

TEST(Statuses, RefuseArgumentsAndCallsOutOfOrder) {
    Decoder decoder;
    std::uint8_t pixels[48];
    // A stride of 12 would hold a row of four RGB pixels, so it is the missing decode that is
    // refused here and not the size.
    EXPECT_EQ(kvr_decoder_get_pixels(decoder, KVR_FORMAT_RGB, pixels, 12),
              KVR_ERROR_INVALID_ARGUMENT);
    for (int bits : {0, 33}) {
        EXPECT_EQ(kvr_decoder_set_display_depth(decoder, bits), KVR_ERROR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(kvr_decoder_set_threads(decoder, 0), KVR_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kvr_decoder_set_dither(decoder, 2), KVR_ERROR_INVALID_ARGUMENT);
    // Null is refused here together with a size of 3. Empty input of size 0 gets past this call
    // and is reported as truncated, as the "empty" case above shows.
    EXPECT_EQ(kvr_decoder_set_input(decoder, nullptr, 3), KVR_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kvr_decoder_create(nullptr), KVR_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kvr_read_info(nullptr, 0, nullptr), KVR_ERROR_INVALID_ARGUMENT);

    const Bytes grey = Example("grey4x4.kvr");
    ASSERT_EQ(decoder.Decode(grey), KVR_OK);
    // A row needs 3 * 4 = 12 bytes, so a stride of 11 is one too few.
    EXPECT_EQ(kvr_decoder_get_pixels(decoder, KVR_FORMAT_RGB, pixels, 11),
              KVR_ERROR_BUFFER_TOO_SMALL);
    // The bitmap takes 40 + 1024 + 16 = 1080 bytes. Setting a buffer of 100 succeeds all the same,
    // because the size needed depends on the header and the scale; the decode compares the two
    // before it writes anything to the buffer.
    std::uint8_t small[100];
    ASSERT_EQ(kvr_decoder_set_bitmap_buffer(decoder, small, sizeof small), KVR_OK);
    EXPECT_EQ(kvr_decoder_decode(decoder), KVR_ERROR_BUFFER_TOO_SMALL);
}

TEST(Decode, GivesThePluginsBitmapOfTheGreyExample) {
    Decoder decoder;
    ASSERT_EQ(decoder.Decode(Example("grey4x4.kvr")), KVR_OK);
    const Bytes bitmap = decoder.Bitmap();
    // Header, colour table of 256 entries of 4 bytes, then 4 rows of 4 one-byte pixels, which need
    // no padding.
    ASSERT_EQ(bitmap.size(), 40u + 1024u + 16u);
    EXPECT_EQ(bitmap[14], 8);              // bits per pixel
    // Entry 200 starts at 40 + 4 * 200 = 840 and holds the value 200, so in this table an index is
    // its own grey level. That is why index 128 comes out as 128, 128, 128 in the RGBA rows below.
    EXPECT_EQ(bitmap[40 + 4 * 200], 200);  // the grey ramp
    EXPECT_EQ(Bytes(bitmap.end() - 16, bitmap.end()), Bytes(16, 128));
    std::uint8_t rgba[4 * 16];
    ASSERT_EQ(kvr_decoder_get_pixels(decoder, KVR_FORMAT_RGBA, rgba, 16), KVR_OK);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Bytes(rgba + 4 * i, rgba + 4 * i + 4), (Bytes{128, 128, 128, 255}));
    }
}

// Every sample, at a true-colour and a palette depth: the RGB rows agree with the bitmap, pieces
// appended as they arrive decode to the same bytes as the whole file, and the level hook sees
// each level once, from the coarsest, each twice the size of the one before.
TEST(Decode, AgreesAcrossInputsOutputsAndTheLevelHook) {
    for (const char* name : kSamples) {
        for (int depth : {24, 8}) {
            const Bytes file = Example(name);
            kvr_info info{};
            ASSERT_EQ(kvr_read_info(file.data(), file.size(), &info), KVR_OK);

            Decoder whole;
            ASSERT_EQ(kvr_decoder_set_display_depth(whole, depth), KVR_OK);
            // Filled by the hook through the user pointer. The hook captures nothing, which is
            // what lets the lambda convert to a plain C function pointer.
            struct Seen {
                std::vector<int> levels;
                std::vector<std::uint32_t> widths;
            } seen;
            ASSERT_EQ(kvr_decoder_set_level_hook(
                          whole,
                          [](void* user, const kvr_frame* frame) {
                              auto* s = static_cast<Seen*>(user);
                              s->levels.push_back(frame->level);
                              s->widths.push_back(frame->width);
                              // The factor is widened to std::size_t first, so that the product is
                              // not computed in 32 bits. If the frame's pixels cannot be read the
                              // hook returns 1, which stops the decode and fails the ASSERT on its
                              // status.
                              std::vector<std::uint8_t> rgb(3 * std::size_t{frame->width} *
                                                            frame->height);
                              return kvr_frame_get_pixels(frame, KVR_FORMAT_RGB, rgb.data(),
                                                          3 * std::size_t{frame->width}) == KVR_OK
                                         ? 0
                                         : 1;
                          },
                          &seen),
                      KVR_OK);
            ASSERT_EQ(whole.Decode(file), KVR_OK) << name;
            // The hook sees the picture as it stands before each reconstruction step. There is
            // thus one frame for each level, and the finished picture is not among them.
            ASSERT_EQ(seen.levels.size(), static_cast<std::size_t>(info.levels)) << name;
            for (int l = 0; l < info.levels; ++l) {
                EXPECT_EQ(seen.levels[static_cast<std::size_t>(l)], l);
                const auto at = static_cast<std::size_t>(l);
                if (l > 0) {
                    EXPECT_EQ(seen.widths[at], 2 * seen.widths[at - 1]);
                }
            }

            Decoder pieces;
            ASSERT_EQ(kvr_decoder_set_display_depth(pieces, depth), KVR_OK);
            kvr_info partial{};
            // The last piece may be shorter than 1000 bytes. After each one the facts must be
            // known exactly when the bytes so far, `at + piece`, cover the header: one of 131
            // bytes is complete with the first full piece, while a header longer than 1000 bytes
            // is reported as truncated until a later piece completes it.
            for (std::size_t at = 0; at < file.size(); at += 1000) {
                const std::size_t piece = std::min<std::size_t>(1000, file.size() - at);
                ASSERT_EQ(kvr_decoder_append(pieces, file.data() + at, piece), KVR_OK);
                const kvr_status known = kvr_decoder_read_info(pieces, &partial);
                EXPECT_EQ(known, at + piece >= info.header_bytes ? KVR_OK : KVR_ERROR_TRUNCATED);
            }
            ASSERT_EQ(kvr_decoder_decode(pieces), KVR_OK);
            EXPECT_EQ(pieces.Bitmap(), whole.Bitmap()) << name << " at " << depth;

            std::uint32_t width = 0, height = 0;
            int bits = 0;
            ASSERT_EQ(kvr_decoder_get_size(whole, &width, &height, &bits), KVR_OK);
            std::vector<std::uint8_t> rgb(3 * std::size_t{width} * height);
            ASSERT_EQ(kvr_decoder_get_pixels(whole, KVR_FORMAT_RGB, rgb.data(), 3 * width), KVR_OK);
            const Bytes bitmap = whole.Bitmap();
            const std::size_t table = bits == 8 ? 1024 : 0;
            // Bitmap rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes
            // and are stored in 16. The RGB rows asked for above are packed without padding.
            const std::size_t stride = (width * static_cast<std::size_t>(bits / 8) + 3) / 4 * 4;
            // The top-left pixel is the first of the last row in the bitmap.
            const std::uint8_t* last = bitmap.data() + 40 + table + (height - 1) * stride;
            // With 8 bits the pixel is an index into the colour table, so index 7 leads to the
            // entry at 40 + 4 * 7 = 68. Either way `bgr` then points at blue, green, red, the
            // reverse of the RGB rows, hence the crossed subscripts below.
            const std::uint8_t* bgr = bits == 8 ? bitmap.data() + 40 + 4 * last[0] : last;
            EXPECT_EQ(rgb[0], bgr[2]) << name;
            EXPECT_EQ(rgb[2], bgr[0]) << name;
        }
    }
}

// The hook lets the first level pass and returns 1 on the second. A count that stays at 2 shows
// that it was not called again after asking to stop.
TEST(Decode, AHookThatAsksToStopEndsTheDecode) {
    Decoder decoder;
    int calls = 0;
    ASSERT_EQ(
        kvr_decoder_set_level_hook(
            decoder,
            [](void* user, const kvr_frame*) { return ++*static_cast<int*>(user) == 2 ? 1 : 0; },
            &calls),
        KVR_OK);
    EXPECT_EQ(decoder.Decode(Example("cups.kvr")), KVR_ERROR_ABORTED);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(decoder.Bitmap().empty());
}

// A bitmap of the caller's gets its header however the decode ends: its depth, and its size once
// its pixels are made.
TEST(Decode, GivesTheCallersBitmapItsHeaderHoweverItEnds) {
    const Bytes file = Example("cups.kvr");
    for (bool stopped : {false, true}) {
        Decoder decoder;
        ASSERT_EQ(kvr_decoder_set_input(decoder, file.data(), file.size()), KVR_OK);
        std::size_t capacity = 0;
        // The input has to be set first, because the capacity is worked out from the size and
        // depth in its header.
        ASSERT_EQ(kvr_decoder_bitmap_capacity(decoder, &capacity), KVR_OK);
        // The filler makes untouched bytes visible: the zero width and height expected after a
        // stopped decode must have been written, not left over.
        Bytes bitmap(capacity, 0xEE);
        ASSERT_EQ(kvr_decoder_set_bitmap_buffer(decoder, bitmap.data(), bitmap.size()), KVR_OK);
        if (stopped) {
            ASSERT_EQ(kvr_decoder_set_level_hook(
                          decoder, [](void*, const kvr_frame*) { return 1; }, nullptr),
                      KVR_OK);
        }
        EXPECT_EQ(kvr_decoder_decode(decoder), stopped ? KVR_ERROR_ABORTED : KVR_OK);
        // The header's length, width (640 x 400 once made), height, planes and depth.
        const Bytes start = stopped ? Bytes{40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 24, 0}
                                    : Bytes{40, 0, 0, 0, 128, 2, 0, 0, 144, 1, 0, 0, 1, 0, 24, 0};
        // Numbers are stored low byte first: 128 + 2 * 256 = 640 and 144 + 1 * 256 = 400.
        EXPECT_EQ(Bytes(bitmap.begin(), bitmap.begin() + 16), start)
            << (stopped ? "stopped" : "whole");
    }
}

// The file form is what the plug-in's save command writes, at both depths, and asking for it
// leaves the decoder's own bitmap as it was.
TEST(Decode, GivesTheBitmapFileThePluginSaves) {
    for (int depth : {24, 8}) {
        Decoder decoder;
        ASSERT_EQ(kvr_decoder_set_display_depth(decoder, depth), KVR_OK);
        ASSERT_EQ(decoder.Decode(Example("cups.kvr")), KVR_OK);
        const Bytes before = decoder.Bitmap();
        std::size_t size = 0;
        // A null buffer of size 0 asks for the length only and succeeds.
        ASSERT_EQ(kvr_decoder_get_bitmap_file(decoder, nullptr, 0, &size), KVR_OK);
        Bytes file(size);
        // One byte too few must be refused. The next call takes `file.size()` and not `size`, so
        // it does not depend on what this one leaves there.
        EXPECT_EQ(kvr_decoder_get_bitmap_file(decoder, file.data(), size - 1, &size),
                  KVR_ERROR_BUFFER_TOO_SMALL);
        ASSERT_EQ(kvr_decoder_get_bitmap_file(decoder, file.data(), file.size(), &size), KVR_OK);
        EXPECT_EQ(decoder.Bitmap(), before);

        Bytes block = before;
        std::FILE* saved = std::tmpfile();
        ASSERT_NE(saved, nullptr);
        ASSERT_TRUE(kvr::WriteBitmapFile(block.data(), saved));
        // The position after writing is the file's length, so it must be read before the rewind.
        // The rewind is also needed because a C stream that was written must be repositioned
        // before it is read.
        Bytes expected(static_cast<std::size_t>(std::ftell(saved)));
        std::rewind(saved);
        ASSERT_EQ(std::fread(expected.data(), 1, expected.size(), saved), expected.size());
        std::fclose(saved);
        EXPECT_EQ(file, expected) << depth;
    }
    Decoder undecoded;
    std::size_t size = 0;
    EXPECT_EQ(kvr_decoder_get_bitmap_file(undecoded, nullptr, 0, &size),
              KVR_ERROR_INVALID_ARGUMENT);
}

// The values the report prints, each formatted as the plug-in formats it.
TEST(Report, FormatsThePluginsText) {
    struct Case {
        kvr_report report;
        const char* text;
    };
    // Times and factors are rounded to two decimals, so 0.005 becomes 0.01. The ratio is rounded
    // to a whole number at least two characters wide: 24.6 gives 25 and 6.4 gives 6 with a space
    // before it. The scaled size drops its fraction: 640 * 0.333 = 213.12 gives 213.
    const Case cases[] = {
        {{1.234, 24.6, 640, 480, 0.5, 0.5, 37449, 921600, 24, 1, 0, 1},
         "Plugin Version:\t\t1.7\n\rDecomp Time:\t\t1.23 s\n\rCompression Ratio:\t\t25:1\n\r"
         "Original Size:\t\t640 x 480\n\rScaled Size:\t\t320 x 240\n\r"
         "x Scaling factor:\t\t0.50\n\ry Scaling factor:\t\t0.50\n\r"
         "File Size:\t\t\t37449\n\rBitmap Size:\t\t921600\n\rQuantized:\t\tYes\n\r"
         "Dither:\t\t\tNo\n\rOriginal bpp:\t\t24\n\rDisplay Incrementally:\tYes"},
        // Grey on a palette display is not quantized; a true-colour display neither quantizes
        // nor dithers; the scaled size is truncated.
        {{0.005, 6.4, 640, 400, 0.333, 1.0, 39990, 256000, 8, 1, 1, 0},
         "Plugin Version:\t\t1.7\n\rDecomp Time:\t\t0.01 s\n\rCompression Ratio:\t\t 6:1\n\r"
         "Original Size:\t\t640 x 400\n\rScaled Size:\t\t213 x 400\n\r"
         "x Scaling factor:\t\t0.33\n\ry Scaling factor:\t\t1.00\n\r"
         "File Size:\t\t\t39990\n\rBitmap Size:\t\t256000\n\rQuantized:\t\tNo\n\r"
         "Dither:\t\t\tYes\n\rOriginal bpp:\t\t8\n\rDisplay Incrementally:\tNo"},
        {{0, 0, 4, 4, 2.0, 2.0, 131, 16, 8, 0, 1, 1},
         "Plugin Version:\t\t1.7\n\rDecomp Time:\t\t0.00 s\n\rCompression Ratio:\t\t 0:1\n\r"
         "Original Size:\t\t4 x 4\n\rScaled Size:\t\t8 x 8\n\r"
         "x Scaling factor:\t\t2.00\n\ry Scaling factor:\t\t2.00\n\r"
         "File Size:\t\t\t131\n\rBitmap Size:\t\t16\n\rQuantized:\t\tNo\n\r"
         "Dither:\t\t\tNo\n\rOriginal bpp:\t\t8\n\rDisplay Incrementally:\tYes"},
    };
    for (const Case& c : cases) {
        const std::string expected = c.text;
        // The result is the length of the full text without its terminator, whatever the buffer
        // holds, so a first call with no buffer tells how much to allocate.
        EXPECT_EQ(kvr_format_report(&c.report, nullptr, 0), expected.size());
        // One byte more than the length, for the terminator. The 'x' filling ensures that the
        // terminator found is one the call wrote.
        std::vector<char> text(expected.size() + 1, 'x');
        EXPECT_EQ(kvr_format_report(&c.report, text.data(), text.size()), expected.size());
        EXPECT_EQ(std::string(text.data()), expected);
        // A short buffer keeps the text's start, ended.
        char cut[8];
        // Eight bytes hold 7 characters and the terminator. The full length is still returned, and
        // being larger than the buffer it tells the caller that the text was cut.
        EXPECT_EQ(kvr_format_report(&c.report, cut, sizeof cut), expected.size());
        EXPECT_EQ(std::string(cut), expected.substr(0, 7));
    }
    EXPECT_EQ(kvr_format_report(nullptr, nullptr, 0), 0u);
}

// The top-down RGB rows of a picture.
struct Rgb {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes pixels;
    // Compares the dimensions as well as the bytes, so two pictures with equal bytes but different
    // shapes are not equal.
    bool operator==(const Rgb&) const = default;
};

// Uses EXPECT and not ASSERT, since a GoogleTest ASSERT returns without a value and so works only
// in functions returning void. On failure the test goes on and the comparison reports it as well.
Rgb PixelsOf(const kvr_decoder* decoder) {
    Rgb rgb;
    int bits = 0;
    EXPECT_EQ(kvr_decoder_get_size(decoder, &rgb.width, &rgb.height, &bits), KVR_OK);
    rgb.pixels.resize(3 * std::size_t{rgb.width} * rgb.height);
    EXPECT_EQ(kvr_decoder_get_pixels(decoder, KVR_FORMAT_RGB, rgb.pixels.data(), 3 * rgb.width),
              KVR_OK);
    return rgb;
}

// The part of a frame that holds the picture, `width` x `height` at its bottom left (the rest
// is padding of the transform).
Rgb CroppedFrame(const kvr_frame& frame, std::uint32_t width, std::uint32_t height) {
    Bytes all(3 * std::size_t{frame.width} * frame.height);
    EXPECT_EQ(kvr_frame_get_pixels(&frame, KVR_FORMAT_RGB, all.data(), 3 * frame.width), KVR_OK);
    Rgb rgb{width, height, {}};
    // Rows come top down and the picture lies at the bottom, so the padding rows above it are
    // skipped: for 5 rows in a frame of 8, y runs from 3 to 7. `height` must not exceed the
    // frame's, or the unsigned difference wraps round.
    for (std::uint32_t y = frame.height - height; y < frame.height; ++y) {
        const auto row =
            all.begin() + static_cast<std::ptrdiff_t>(3 * std::size_t{y} * frame.width);
        rgb.pixels.insert(rgb.pixels.end(), row, row + 3 * width);
    }
    return rgb;
}

// A reduced decode gives the level the full decode shows on its way, cut to the picture's
// share of it, in a smaller bitmap, and sees the coarser levels only.
TEST(Scale, GivesTheLevelOfThatSize) {
    for (const char* name : kSamples) {
        const Bytes file = Example(name);
        kvr_info info{};
        ASSERT_EQ(kvr_read_info(file.data(), file.size(), &info), KVR_OK);
        Decoder whole;
        // A frame's `bitmap_info` points into a block that the decode frees when it ends, so the
        // hook keeps the bytes and not only the frame. `frames` and `bits` grow together, and one
        // index serves both.
        struct Frames {
            std::vector<kvr_frame> frames;
            std::vector<Bytes> bits;
        } seen;
        ASSERT_EQ(kvr_decoder_set_level_hook(
                      whole,
                      [](void* user, const kvr_frame* frame) {
                          auto* s = static_cast<Frames*>(user);
                          s->frames.push_back(*frame);
                          s->bits.emplace_back(frame->bits,
                                               frame->bits + frame->stride * frame->height);
                          // Put in front of the pixels already copied, so each entry of `bits`
                          // holds 40 + 1024 bytes of header and table followed by the rows.
                          s->bits.back().insert(s->bits.back().begin(), frame->bitmap_info,
                                                frame->bitmap_info + 40 + 1024);
                          return 0;
                      },
                      &seen),
                  KVR_OK);
        ASSERT_EQ(whole.Decode(file), KVR_OK);
        std::size_t fullCapacity = 0;
        ASSERT_EQ(kvr_decoder_bitmap_capacity(whole, &fullCapacity), KVR_OK);
        // Scale 1/2^k corresponds to frame `levels - k`: with 5 levels, 1/2 is frame 4, the
        // finest, and 1/32 is frame 0, the coarsest.
        for (int k = 1; k <= info.levels; ++k) {
            Decoder reduced;
            ASSERT_EQ(kvr_decoder_set_scale(reduced, 1 << k), KVR_OK);
            int hooked = 0;
            ASSERT_EQ(
                kvr_decoder_set_level_hook(
                    reduced,
                    [](void* user, const kvr_frame*) { return ++*static_cast<int*>(user), 0; },
                    &hooked),
                KVR_OK);
            ASSERT_EQ(reduced.Decode(file), KVR_OK) << name << " 1/" << (1 << k);
            // The level that becomes the result is not shown to the hook. With 5 levels and k = 2
            // it sees frames 0 to 2, and frame 3 is the picture.
            EXPECT_EQ(hooked, info.levels - k);
            // Rounded up, so that a partly covered last pixel is kept: 400 rows at 1/32 are 12.5
            // and give (400 + 31) >> 5 = 13.
            const std::uint32_t w = (info.width + (1u << k) - 1) >> k;
            const std::uint32_t h = (info.height + (1u << k) - 1) >> k;
            kvr_frame frame = seen.frames[static_cast<std::size_t>(info.levels - k)];
            const Bytes& copy = seen.bits[static_cast<std::size_t>(info.levels - k)];
            // The saved frame still holds the pointers of the finished decode. They are redirected
            // to the copy before CroppedFrame reads through them.
            frame.bitmap_info = copy.data();
            frame.bits = copy.data() + 40 + 1024;
            EXPECT_EQ(PixelsOf(reduced), CroppedFrame(frame, w, h)) << name << " 1/" << (1 << k);
            std::size_t capacity = 0;
            ASSERT_EQ(kvr_decoder_bitmap_capacity(reduced, &capacity), KVR_OK);
            EXPECT_LT(capacity, fullCapacity);
        }
    }
}

TEST(Scale, RefusesWhatIsNoPowerOfTwoAndStopsAtTheCoarsestLevel) {
    Decoder decoder;
    // 2048 is a power of two and still refused, whereas 1024 is accepted below.
    for (int denominator : {0, -2, 3, 6, 2048}) {
        EXPECT_EQ(kvr_decoder_set_scale(decoder, denominator), KVR_ERROR_INVALID_ARGUMENT)
            << denominator;
    }
    // One level: 1/4 is as far as 1/2 goes.
    ASSERT_EQ(kvr_decoder_set_scale(decoder, 1024), KVR_OK);
    ASSERT_EQ(decoder.Decode(Example("grey4x4.kvr")), KVR_OK);
    std::uint32_t width = 0, height = 0;
    ASSERT_EQ(kvr_decoder_get_size(decoder, &width, &height, nullptr), KVR_OK);
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(height, 2u);
    // On a palette display the reduced picture takes the palette step too.
    ASSERT_EQ(kvr_decoder_set_scale(decoder, 4), KVR_OK);
    ASSERT_EQ(kvr_decoder_set_display_depth(decoder, 8), KVR_OK);
    ASSERT_EQ(decoder.Decode(Example("cups.kvr")), KVR_OK);
    int bits = 0;
    ASSERT_EQ(kvr_decoder_get_size(decoder, &width, &height, &bits), KVR_OK);
    EXPECT_EQ(width, 160u);
    EXPECT_EQ(height, 100u);
    EXPECT_EQ(bits, 8);
}

// With threads, each channel is reconstructed as soon as its levels are decoded: whole, cut
// short within any channel or reduced, the picture is the one of a single thread.
TEST(Threads, ChangeNoPixelOfWholeCutOrReducedPictures) {
    for (const char* name : kSamples) {
        const Bytes file = Example(name);
        for (std::size_t cut : {file.size(), file.size() / 2, file.size() / 5}) {
            // Short cuts of small files are left out, but the whole file is tested whatever its
            // size.
            if (cut < 1000 && cut != file.size()) continue;
            const Bytes start(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
            for (int scale : {1, 4}) {
                // Index 0 is the single-threaded reference and 1 the decode with four threads. No
                // hook is set, because with one the channels are all decoded before any
                // reconstruction starts, and the overlapping work tested here would not take
                // place.
                Bytes pictures[2];
                for (int t : {0, 1}) {
                    Decoder decoder;
                    ASSERT_EQ(kvr_decoder_set_threads(decoder, t == 0 ? 1 : 4), KVR_OK);
                    ASSERT_EQ(kvr_decoder_set_scale(decoder, scale), KVR_OK);
                    ASSERT_EQ(decoder.Decode(start), KVR_OK) << name << " cut at " << cut;
                    pictures[t] = decoder.Bitmap();
                }
                EXPECT_EQ(pictures[1], pictures[0]) << name << " cut at " << cut << " 1/" << scale;
            }
        }
    }
}

// A file cut short decodes, with what is missing read as zero, and says about how much that was.
TEST(MissingBytes, AreNoneForWholeFilesAndCountedForCutOnes) {
    for (const char* name : kSamples) {
        const Bytes file = Example(name);
        for (int threads : {1, 3}) {
            Decoder decoder;
            ASSERT_EQ(kvr_decoder_set_threads(decoder, threads), KVR_OK);
            ASSERT_EQ(decoder.Decode(file), KVR_OK);
            // Starts at 1 so that the 0 expected below has to come from the call.
            std::uint64_t missing = 1;
            ASSERT_EQ(kvr_decoder_get_missing_bytes(decoder, &missing), KVR_OK);
            EXPECT_EQ(missing, 0u) << name;
            if (file.size() < 1000) continue;
            // The same decoder goes on from the whole file to the cut ones, so the count must
            // belong to the latest decode and not stay at the earlier 0. Even 8 bytes off the end
            // must be noticed.
            for (std::size_t cut : {std::size_t{100}, file.size() / 2, file.size() - 8}) {
                const Bytes start(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
                ASSERT_EQ(decoder.Decode(start), KVR_OK) << name << " cut at " << cut;
                ASSERT_EQ(kvr_decoder_get_missing_bytes(decoder, &missing), KVR_OK);
                EXPECT_GT(missing, 0u) << name << " cut at " << cut;
            }
        }
    }
    Decoder undecoded;
    std::uint64_t missing = 0;
    EXPECT_EQ(kvr_decoder_get_missing_bytes(undecoded, &missing), KVR_ERROR_INVALID_ARGUMENT);
}

TEST(Version, IsTheLibrarysOwn) {
    EXPECT_STREQ(kvr_version_string(), "1.7.0");
    // Two decimal digits each for minor and patch: 1 * 10000 + 7 * 100 + 0 = 10700.
    EXPECT_EQ(kvr_version(), 10700);
}

}  // namespace
