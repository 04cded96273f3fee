#include "encoder/image_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "codec/channel_decoding.h"
#include "codec/channel_header.h"
#include "codec/channel_stream.h"
#include "codec/little_endian.h"
#include "encoder/band_quantizer.h"
#include "tools/decoded_picture.h"
#include "tools/library_decode.h"

namespace kvr {

namespace {

using encoder::EncodedImage;
using encoder::EncoderSettings;
using encoder::SourceImage;

enum class Kind { Flat, Gradient, Edges, Noise, Photo };

// Small synthetic pictures: a flat colour, smooth gradients, hard edges, white noise, and a
// mixture of all three like a photograph.
SourceImage Picture(Kind kind, std::uint32_t width, std::uint32_t height, int channels,
                    unsigned seed = 1) {
    // The standard fixes the engine's sequence for a given seed but not the distributions'
    // algorithm, so the minimum PSNRs must also hold for the values another standard library
    // draws.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255), jitter(-6, 6);
    SourceImage image{width, height, channels, {}};
    image.pixels.resize(std::size_t{width} * height * channels);
    std::uint8_t* out = image.pixels.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Positions are taken at pixel centres, so u and v stay strictly between 0 and 1;
                // a side of 1 gives 0.5.
                const double u = (x + 0.5) / width, v = (y + 0.5) / height;
                double value = 0;
                switch (kind) {
                    case Kind::Flat:
                        // The channels get 60, 130 and 200; a grey picture has only the 60.
                        value = 60 + 70 * c;
                        break;
                    case Kind::Gradient:
                        // The first channel rises along the row, the second down the column and
                        // the third along both, so a single row or column still varies in two of
                        // them.
                        value = 255 * (c == 1 ? v : c == 2 ? (u + v) / 2 : u);
                        break;
                    case Kind::Edges:
                        // Cells 5 wide and 3 high step through 10, 120 and 230. At x = 7, y = 4
                        // the first channel has (1 + 1 + 0) % 3 = 2, which gives 230, and the
                        // second wraps round to 10.
                        value = ((x / 5 + y / 3 + c) % 3) * 110 + 10;
                        break;
                    case Kind::Noise:
                        value = byte(random);
                        break;
                    case Kind::Photo:
                        // The wave spans 48 to 208, the patch adds a hard edge and the jitter is
                        // drawn anew for each sample. The sum stays within 42 to 254, so the clamp
                        // below cuts nothing here.
                        value = 128 + 80 * std::sin(9 * u + 3 * c) * std::cos(7 * v) +
                                (u > 0.6 && v < 0.5 ? 40 : 0) + jitter(random);
                        break;
                }
                *out++ = static_cast<std::uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
            }
        }
    }
    return image;
}

// A failed decode returns 0, which misses the caller's minimum too, and leaves encodedOut
// untouched. A failed encode is reported, but its result still goes on to the decoder.
double RoundTripPsnr(const SourceImage& image, const EncoderSettings& settings,
                     EncodedImage* encodedOut = nullptr) {
    EncodedImage encoded;
    const Status status = encoder::EncodeImage(image, settings, encoded);
    EXPECT_TRUE(status.ok()) << status.message();
    SourceImage decoded;
    const Status decoding = kvr::tool::DecodeToPicture(encoded.file, decoded);
    EXPECT_TRUE(decoding.ok()) << decoding.message();
    if (!decoding.ok()) return 0;
    EXPECT_EQ(decoded.width, image.width);
    EXPECT_EQ(decoded.height, image.height);
    const double psnr = kvr::tool::PsnrBetween(image, decoded);
    // What the encoder measured on its way is what the decoder shows.
    EXPECT_DOUBLE_EQ(encoded.error.Psnr(), psnr);
    // The move comes last, since the error above is read from the same object.
    if (encodedOut != nullptr) *encodedOut = std::move(encoded);
    return psnr;
}

// The version is the character after the "2.", so '5' and not 5 selects 2.5.
EncoderSettings Settings(double quality, std::uint8_t version = '5') {
    EncoderSettings settings;
    settings.quality = quality;
    settings.minorVersion = version;
    return settings;
}

TEST(EncodeImage, SyntheticPicturesComeBackThroughTheDecoder) {
    struct Case {
        const char* name;
        SourceImage image;
        double quality;
        double minimumPsnr;
    };
    // The left and bottom borders of each level are predicted flat by the decoder, which costs
    // the smallest pictures and the steepest ramps a few dB.
    const Case cases[] = {
        {"flat colour", Picture(Kind::Flat, 40, 24, 3), 75, 50},
        {"flat grey", Picture(Kind::Flat, 40, 24, 1), 75, 60},
        {"gradients", Picture(Kind::Gradient, 96, 64, 3), 75, 35},
        {"edges", Picture(Kind::Edges, 64, 48, 3), 75, 29},
        {"noise", Picture(Kind::Noise, 32, 32, 3), 75, 26},
        {"photo-like", Picture(Kind::Photo, 160, 120, 3), 75, 33},
        {"photo-like, low quality", Picture(Kind::Photo, 160, 120, 3), 10, 21},
        {"1 x 1", Picture(Kind::Noise, 1, 1, 3), 75, 40},
        {"1 x 1 grey", Picture(Kind::Noise, 1, 1, 1), 75, 50},
        {"a single row", Picture(Kind::Gradient, 50, 1, 3), 75, 40},
        {"a single column", Picture(Kind::Gradient, 1, 50, 3), 75, 40},
        {"3 x 3", Picture(Kind::Photo, 3, 3, 3), 75, 22},
    };
    // A case below its minimum does not stop the loop, so one run names each picture that fell
    // short.
    for (const Case& c : cases)
        EXPECT_GE(RoundTripPsnr(c.image, Settings(c.quality)), c.minimumPsnr) << c.name;
}

// A grey picture given in colour (a grey photo saved as RGB) has no chrominance at all, and
// must come back grey at every quality, not with a cast.
TEST(EncodeImage, AGreyPictureInColourComesBackGreyAtEveryQuality) {
    SourceImage image = Picture(Kind::Photo, 160, 120, 1);
    SourceImage colour{image.width, image.height, 3, {}};
    // Each grey sample is repeated three times, so the source has equal channels in every pixel.
    for (std::uint8_t v : image.pixels) colour.pixels.insert(colour.pixels.end(), 3, v);
    for (int quality = 40; quality <= 100; quality += 2) {
        EncodedImage encoded;
        ASSERT_TRUE(encoder::EncodeImage(colour, Settings(quality), encoded).ok());
        SourceImage decoded;
        ASSERT_TRUE(kvr::tool::DecodeToPicture(encoded.file, decoded).ok());
        // The loop below steps by 3 and reads two samples ahead, which needs three channels to a
        // pixel.
        ASSERT_EQ(decoded.channels, 3);
        std::size_t coloured = 0;
        for (std::size_t i = 0; i < decoded.pixels.size(); i += 3) {
            // A pixel counts once if either neighbouring pair of its channels differs. There is no
            // tolerance: a single pixel off by one unit in one channel fails the quality.
            coloured += decoded.pixels[i] != decoded.pixels[i + 1] ||
                        decoded.pixels[i + 1] != decoded.pixels[i + 2];
        }
        EXPECT_EQ(coloured, 0u) << "quality " << quality;
    }
}

TEST(EncodeImage, EveryVersionGreyOrColourWithOrWithoutRestartsAndOmittedLevels) {
    // 72 x 40 is no multiple of 2^levels, so every level has padding.
    const SourceImage colour = Picture(Kind::Photo, 72, 40, 3, 7);
    const SourceImage grey = Picture(Kind::Photo, 72, 40, 1, 7);
    struct Variant {
        bool restart;
        int lumaOmitted;
        int chromaOmitted;
        double minimumPsnr;
    };
    const Variant variants[] = {{false, 0, 0, 31}, {true, 0, 0, 31},  {false, 0, 1, 29},
                                {true, 0, 2, 27},  {false, 1, 1, 27}, {true, 1, 0, 27}};
    for (std::uint8_t version : {'3', '4', '5'}) {
        for (const SourceImage* image : {&colour, &grey}) {
            for (const Variant& v : variants) {
                EncoderSettings settings = Settings(80, version);
                settings.restarts = v.restart ? encoder::Restarts::Every : encoder::Restarts::None;
                settings.lumaOmittedLevels = v.lumaOmitted;
                settings.chromaOmittedLevels = v.chromaOmitted;
                EncodedImage encoded;
                const double psnr = RoundTripPsnr(*image, settings, &encoded);
                const std::string name = std::string("2.") + static_cast<char>(version) +
                                         (image == &grey ? " grey" : " colour") +
                                         (v.restart ? " restart" : "") + " omitting " +
                                         std::to_string(v.lumaOmitted) + "/" +
                                         std::to_string(v.chromaOmitted);
                EXPECT_GE(psnr, v.minimumPsnr) << name;
                ASSERT_GE(encoded.file.size(), 8u);
                EXPECT_EQ(encoded.file[kOffsetVersionMinor], version) << name;
                const HeaderLayout& layout = HeaderLayoutFor(version);
                const std::uint8_t* restarts =
                    encoded.file.data() + layout.bandTableAOffset +
                    kBandTableAEntryBytes * BandCount(encoded.file[layout.levelsOffset]);
                const std::uint32_t restart =
                    layout.offsetFieldBytes == 2 ? LoadLE16(restarts) : LoadLE32(restarts);
                EXPECT_EQ(restart != 0, v.restart) << name;
            }
        }
    }
}

// A decode on several threads takes the luminance's restart segment on a thread of its own,
// where our encoder puts it: whole or cut short anywhere, the file shows what one thread makes
// of it, and lacks as many bytes.
TEST(EncodeImage, ARestartSegmentOnAThreadOfItsOwnChangesNoPixel) {
    const SourceImage image = Picture(Kind::Edges, 960, 640, 3, 5);
    EncoderSettings settings = Settings(85);
    settings.restarts = encoder::Restarts::Every;
    EncodedImage encoded;
    ASSERT_TRUE(encoder::EncodeImage(image, settings, encoded).ok());
    const std::vector<std::uint8_t>& file = encoded.file;
    const HeaderLayout& layout = HeaderLayoutFor(file[kOffsetVersionMinor]);
    const std::uint32_t restart =
        LoadLE32(file.data() + layout.bandTableAOffset +
                 kBandTableAEntryBytes * BandCount(file[layout.levelsOffset]));
    ASSERT_GT(restart, 0u);
    for (std::size_t cut :
         {file.size(), std::size_t{LoadLE32(file.data() + 22)}, std::size_t{restart} + 50,
          std::size_t{restart} - 50, file.size() / 3}) {
        const std::vector<std::uint8_t> start(file.begin(),
                                              file.begin() + static_cast<std::ptrdiff_t>(cut));
        std::vector<std::uint8_t> pixels[2];
        std::uint64_t missing[2] = {};
        for (int t : {0, 1}) {
            tool::DecodeOptions options;
            options.threads = t == 0 ? 1 : 4;
            tool::BitmapBytes bitmap;
            ASSERT_TRUE(tool::DecodeBitmap(start, options, bitmap, &missing[t]).ok()) << cut;
            pixels[t] = tool::PictureOfBitmap(bitmap.data()).pixels;
        }
        EXPECT_EQ(pixels[1], pixels[0]) << "cut at " << cut;
        EXPECT_EQ(missing[1], missing[0]) << "cut at " << cut;
    }
}

TEST(EncodeImage, VersionTwoThreeShowsRedAsRed) {
    SourceImage red{16, 16, 3, {}};
    // These are 16 x 16 = 256 identical pixels, so looking at the first decoded one is enough to
    // tell the channel order.
    for (int i = 0; i < 256; ++i) red.pixels.insert(red.pixels.end(), {250, 10, 20});
    for (std::uint8_t version : {'3', '5'}) {
        EncodedImage encoded;
        ASSERT_TRUE(encoder::EncodeImage(red, Settings(90, version), encoded).ok());
        SourceImage decoded;
        ASSERT_TRUE(kvr::tool::DecodeToPicture(encoded.file, decoded).ok());
        // With the first and third channels swapped, 20 would come out where 248 to 252 is
        // expected.
        EXPECT_NEAR(decoded.pixels[0], 250, 2) << version;
        EXPECT_NEAR(decoded.pixels[2], 20, 2) << version;
    }
}

TEST(EncodeImage, EveryRowPaddingAndSizeOffTheLevelGrid) {
    // Widths 61 to 64 give colour rows of every padding to 4 bytes, and grey rows too.
    for (std::uint32_t width = 61; width <= 64; ++width) {
        // Colour rows of 183, 186, 189 and 192 bytes need 1, 2, 3 and 0 bytes of padding; grey
        // rows of 61 to 64 bytes need 3, 2, 1 and 0. Both heights are one past a power of two.
        for (std::uint32_t height : {17u, 33u}) {
            for (int channels : {1, 3}) {
                const SourceImage image = Picture(Kind::Photo, width, height, channels, width);
                EXPECT_GE(RoundTripPsnr(image, Settings(75)), 29)
                    << width << " x " << height << " x " << channels;
            }
        }
    }
}

TEST(EncodeImage, TheHighestQualityIsNearLossless) {
    // The decoder cannot reach an even column whose distance from its prediction is odd, and
    // its colour tables cannot reach every colour: a unit off here and there remains.
    EXPECT_GE(RoundTripPsnr(Picture(Kind::Photo, 160, 120, 3), Settings(100)), 45);
    // Against a peak of 255, 48 dB is a mean squared error of about 1 and 42 dB one of about 4,
    // that is, typical misses of one and two units.
    EXPECT_GE(RoundTripPsnr(Picture(Kind::Photo, 160, 120, 1), Settings(100)), 48);
    EXPECT_GE(RoundTripPsnr(Picture(Kind::Noise, 64, 64, 3), Settings(100)), 42);
}

TEST(EncodeImage, ExplicitLevelsAndHeaderLayouts) {
    const SourceImage image = Picture(Kind::Photo, 64, 48, 3);
    EncoderSettings settings = Settings(75);
    // Four levels bring 64 x 48 down to 4 x 3. With 0 there are no detail bands, and the low band
    // carries the whole picture.
    for (int levels : {0, 1, 3, 4}) {
        settings.levels = levels;
        EXPECT_GE(RoundTripPsnr(image, settings), 30) << levels << " levels";
    }
    // The loop left 4 in here; without a value the default count applies again.
    settings.levels.reset();
    settings.headerLength = 400;  // the luminance block well past the header
    // This relies on Settings asking for version 2.5 by default: the refusal test below has an
    // extension turned away in 2.4.
    settings.extension = {1, 2, 3, 4, 5};
    EncodedImage encoded;
    EXPECT_GE(RoundTripPsnr(image, settings, &encoded), 30);
    EXPECT_EQ(LoadLE16(encoded.file.data() + kOffsetHeaderLength), 400);
}

// The planes of channels Y up to `last` as the decoder's stream decoder leaves them.
std::vector<std::vector<std::int16_t>> DecodedChannels(const std::vector<std::uint8_t>& file,
                                                       int last) {
    DecoderContext context{};
    context.fileData = file.data();
    context.fileLength = file.size();
    // The header supplies paddedArea, so it must be read before the planes are sized. A function
    // that returns a value cannot use the ASSERT macros, so a failure here is reported and the
    // code goes on.
    EXPECT_TRUE(ReadChannelHeader(context, Channel::Y));
    std::vector<std::vector<std::int16_t>> planes(
        kChannelCount, std::vector<std::int16_t>(static_cast<std::size_t>(context.paddedArea)));
    // The decoder writes through these raw pointers, so the planes must not be resized before the
    // last channel is done.
    context.planeY = planes[0].data();
    context.planeI = planes[1].data();
    context.planeQ = planes[2].data();
    context.cursor = 0;
    // The channels are taken in order from Y; planes after `last` are returned without having been
    // decoded.
    for (int c = 0; c <= last; ++c) EXPECT_EQ(DecodeChannel(context, kChannels[c]), KVR_OK);
    return planes;
}

// Each channel's coded data decodes into what the encoder meant whatever bytes follow it: the
// next channel's block, or for the last channel anything at all after the file.
TEST(EncodeImage, BytesAfterAChannelsCodedDataDoNotChangeItsDecoding) {
    const SourceImage image = Picture(Kind::Photo, 96, 80, 3, 3);
    for (bool restart : {false, true}) {
        EncoderSettings settings = Settings(60);
        settings.restarts = restart ? encoder::Restarts::Every : encoder::Restarts::None;
        settings.chromaOmittedLevels = 1;
        EncodedImage encoded;
        ASSERT_TRUE(encoder::EncodeImage(image, settings, encoded).ok());
        const auto reference = DecodedChannels(encoded.file, kChannelCount - 1);
        const std::uint32_t ends[kChannelCount] = {LoadLE32(encoded.file.data() + 22),
                                                   LoadLE32(encoded.file.data() + 26),
                                                   static_cast<std::uint32_t>(encoded.file.size())};
        for (int c = 0; c < kChannelCount; ++c) {
            for (std::uint8_t fill : {0x00, 0xFF, 0x5A}) {
                std::vector<std::uint8_t> file(encoded.file.begin(),
                                               encoded.file.begin() + ends[c]);
                std::mt19937 random(fill);
                for (int extra = 0; extra < 256; ++extra)
                    file.push_back(fill == 0x5A ? static_cast<std::uint8_t>(random()) : fill);
                EXPECT_EQ(DecodedChannels(file, c)[c], reference[c])
                    << "channel " << c << ", fill " << int{fill} << (restart ? ", restart" : "");
            }
        }
    }
}

// A search keeps the start of a quality for its trials at other prices of a bit: each must
// code the file a fresh start does, and a start of another quality is not taken up.
// A kept start's first coding is a fresh one; codings near its quality take the costs it settled,
// so that coming back to it gives its very file, and a higher price a smaller one; far from it a
// coding settles afresh.
TEST(EncodePrepared, AKeptStartServesCodingsNearItsQuality) {
    const SourceImage image = Picture(Kind::Photo, 96, 64, 3);
    encoder::PreparedImage prepared;
    ASSERT_TRUE(encoder::PrepareImage(image, {}, prepared).ok());
    encoder::QualityStart start;
    auto code = [&](double quality, double priceScale, encoder::QualityStart* from) {
        EncodedImage encoded;
        EXPECT_TRUE(
            encoder::EncodePrepared(prepared, quality, encoded, {true, priceScale, from}).ok());
        return encoded;
    };
    const EncodedImage first = code(60, 1, &start);
    EXPECT_EQ(first.file, code(60, 1, nullptr).file);
    const EncodedImage cheaper = code(60, 0.5, &start);
    const EncodedImage dearer = code(60, 2, &start);
    EXPECT_GT(cheaper.file.size(), first.file.size());
    EXPECT_LT(dearer.file.size(), first.file.size());
    EXPECT_LT(cheaper.error.squaredSum, dearer.error.squaredSum);
    EXPECT_EQ(code(60, 1, &start).file, first.file);
    // Far off, then back: each settles afresh.
    EXPECT_EQ(code(90, 0.7, &start).file, code(90, 0.7, nullptr).file);
    EXPECT_EQ(code(60.2, 1, &start).file, code(60.2, 1, nullptr).file);
}

// Planes kept from a preparation with more levels make the same preparation as the picture
// itself, where their padded width is the same one (taken up) and where it is not (converted
// afresh); in grey and in colour.
TEST(PrepareImage, PlanesKeptFromMoreLevelsPrepareAsThePictureDoes) {
    const struct {
        std::uint32_t width, height;
        int channels, more, fewer;
        bool takenUp;
    } cases[] = {{256, 160, 3, 5, 2, true},
                 {256, 160, 1, 5, 3, true},
                 {200, 150, 3, 5, 3, false},  // 224 wide at 5 levels, 200 at 3
                 {256, 150, 3, 5, 2, true}};  // 160 high at 5 levels, 152 at 2
    for (const auto& c : cases) {
        const SourceImage image = Picture(Kind::Photo, c.width, c.height, c.channels);
        EncoderSettings settings = Settings(90);
        settings.levels = c.more;
        std::vector<encoder::SamplePlane> colours;
        encoder::PreparedImage first, again, fresh;
        ASSERT_TRUE(encoder::PrepareImage(image, settings, first, &colours).ok());
        ASSERT_EQ(colours.size(), std::size_t(c.channels));
        settings.levels = c.fewer;
        ASSERT_TRUE(encoder::PrepareImage(image, settings, again, &colours).ok());
        ASSERT_TRUE(encoder::PrepareImage(image, settings, fresh).ok());
        EXPECT_EQ(colours.empty(), c.takenUp) << c.width;
        ASSERT_EQ(again.coefficients.size(), fresh.coefficients.size());
        for (std::size_t p = 0; p < fresh.coefficients.size(); ++p) {
            EXPECT_EQ(again.coefficients[p].width, fresh.coefficients[p].width);
            EXPECT_EQ(again.coefficients[p].height, fresh.coefficients[p].height);
            EXPECT_EQ(again.coefficients[p].samples, fresh.coefficients[p].samples)
                << c.width << " x " << c.height << ", plane " << p;
        }
        EXPECT_EQ(again.sampleSums, fresh.sampleSums);
        EXPECT_EQ(again.magnitudes, fresh.magnitudes);
    }
}

TEST(EncodeImage, RefusesWhatTheFormatOrTheDecoderCannotTake) {
    const SourceImage small = Picture(Kind::Photo, 32, 32, 3);
    struct Case {
        const char* name;
        SourceImage image;
        EncoderSettings settings;
    };
    std::vector<Case> cases;
    // Each case starts from settings that are accepted elsewhere and changes only what `change`
    // touches, so that the refusal can be put down to what the name says. The image is taken by
    // value: `small` is copied for each case, temporaries are moved.
    auto add = [&](const char* name, SourceImage image, auto change) {
        EncoderSettings settings = Settings(75);
        change(settings);
        cases.push_back({name, std::move(image), settings});
    };
    add("quality 0", small, [](EncoderSettings& s) { s.quality = 0; });
    add("quality 101", small, [](EncoderSettings& s) { s.quality = 101; });
    add("version 2.6", small, [](EncoderSettings& s) { s.minorVersion = '6'; });
    add("8 levels", small, [](EncoderSettings& s) { s.levels = 8; });
    // Halving 32 x 32 five times gives 1 x 1; four levels would still leave 2 x 2.
    add("levels that leave a 1 x 1 coarsest level", small,
        [](EncoderSettings& s) { s.levels = 5; });
    add("negative omitted levels", small, [](EncoderSettings& s) { s.chromaOmittedLevels = -1; });
    add("an extension block in 2.4", small, [](EncoderSettings& s) {
        s.minorVersion = '4';
        s.extension = {1};
    });
    add("a header length inside the header", small,
        [](EncoderSettings& s) { s.headerLength = 20; });
    add("no pixels", SourceImage{0, 0, 3, {}}, [](EncoderSettings&) {});
    // All 32768 grey samples are supplied, so the width is the only thing to refuse.
    add("too wide", SourceImage{32768, 1, 1, std::vector<std::uint8_t>(32768)},
        [](EncoderSettings&) {});
    // A 4 x 4 colour picture needs 48 bytes; this one is a single byte short.
    add("pixels missing", SourceImage{4, 4, 3, std::vector<std::uint8_t>(47)},
        [](EncoderSettings&) {});
    add("a 2.3 file beyond 16-bit offsets", Picture(Kind::Noise, 256, 256, 3),
        [](EncoderSettings& s) {
            // Noise hardly compresses at quality 100, so its 256 x 256 x 3 = 196608 samples push
            // the file past 65535, the largest offset 16 bits can hold.
            s.minorVersion = '3';
            s.quality = 100;
        });
    // A failing status is not enough: it must also carry a text.
    for (const Case& c : cases) {
        EncodedImage encoded;
        const Status status = encoder::EncodeImage(c.image, c.settings, encoded);
        EXPECT_FALSE(status.ok()) << c.name;
        EXPECT_FALSE(status.message().empty()) << c.name;
    }
}

}  // namespace

}  // namespace kvr
