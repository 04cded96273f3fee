// The steps by which the plug-in turns a delivered file into the image it shows, run without a
// window: the header read, the buffers, the load and its messages.
#include <gtest/gtest.h>

#include <random>

#include "codec/little_endian.h"
#include "codec/pixel_limit.h"
#include "host/file_header.h"
#include "host/image_delivery.h"
#include "host/image_loader.h"
#include "platform/memory_blocks.h"
#include "platform/win_api.h"
#include "render/packed_bitmap.h"
#include "render/palette_quantizer.h"
#include "render/palette_tables.h"
#include "support/temp_folder.h"
#include "testing/kvr_file_builder.h"

namespace kvr {

namespace {

using kvr::test::AssembleFile;

// An empty `{}` therefore asks for dithering onto the fixed palette. In a braced pair dithering
// comes first.
struct DeliverySettings {
    bool dither = true;
    bool colormap = true;
};

// An instance's record holding a delivered image, released with the object.
class DeliveredImage : public PluginInstance {
  public:
    DeliveredImage() : PluginInstance(NewPluginInstance()) {}
    // Releasing here rather than in each test covers failed deliveries too, and lets Decode count
    // the live blocks once the scope is left.
    ~DeliveredImage() { ReleaseImage(*this); }
    // A copy would hold the same pointers, and the image would then be released twice.
    DeliveredImage(const DeliveredImage&) = delete;
    DeliveredImage& operator=(const DeliveredImage&) = delete;
};

bool Deliver(const char* fileName, const DeliverySettings& settings, DeliveredImage& out) {
    out.embedDither = settings.dither;
    out.colormap = settings.colormap;
    out.incremental = 0;
    return LoadDeliveredFile(out, fileName, nullptr);
}
using kvr::test::ChannelBlock;

// The text without its caption; the tests put "Warning!: " in front, the form in which Outcome
// keeps messages.
constexpr const char* kNotAnImage = "This is not a valid image file.";
constexpr const char* kDecodeFailed = "Decompression failed, possibly low on memory.";

// A version 2.5 file with one channel and one symbol, used by two codes before the end code. The
// coded data does not grow with the declared size or levels, so even a 32767 x 32767 picture makes
// a tiny file.
std::vector<std::uint8_t> Grey(std::uint16_t width, std::uint16_t height, std::uint16_t levels) {
    encoder::FileHeader header =
        kvr::test::UnitScaleHeader('5', width, height, levels, kColourTypeGrey);
    header.channels[0].sampleOffset = 128;
    return AssembleFile(
        header, {ChannelBlock{{129}, kvr::test::CodeSequence(1, {0, 0, kvr::test::kEnd}), {}}});
}

// Takes the file by value, so the caller's good file stays intact for the next case. The value is
// stored low byte first in 2 bytes, or in 4 for any other `bytes`; the field must lie inside the
// file.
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
    // Blocks still live after the record is gone, less those live before the delivery; 0 when all
    // was returned.
    std::size_t leakedBlocks;
    std::vector<std::uint8_t> bitmap;  // header, colour table and pixels, when decoded
};

// The colour table stands between header and pixels only at 8 bits per pixel; a 24-bit bitmap has
// its pixels right after the header. The result is a copy that outlives the bitmap.
std::vector<std::uint8_t> BitmapBytes(const std::uint8_t* bitmap) {
    const std::size_t table = BitmapBitCount(bitmap) == 8 ? kColourTableBytes : 0;
    return {bitmap, bitmap + kInfoHeaderBytes + table + BitmapPixelBytes(bitmap)};
}

// One whole delivery from a file on disk, with the message log and the block count taken around
// it. It uses the default settings and whatever display depth is in force.
Outcome Decode(const std::vector<std::uint8_t>& file) {
    TempFolder dir;
    const std::string name = dir.Write("image.kvr", file);
    standin::ClearMessageBoxLog();
    const std::size_t before = standin::LiveGlobalBlocks();
    Outcome outcome{};
    {
        // The scope ends before the blocks are counted, so the image is released by then; the
        // bitmap must be copied while the record still exists.
        DeliveredImage decoded;
        outcome.decoded = Deliver(name.c_str(), {}, decoded);
        if (outcome.decoded) outcome.bitmap = BitmapBytes(decoded.bitmap);
    }
    outcome.leakedBlocks = standin::LiveGlobalBlocks() - before;
    for (const auto& box : standin::MessageBoxLog())
        outcome.messages.push_back(box.caption + ": " + box.text);
    return outcome;
}

TEST(Delivery, MalformedFilesAreRefusedWithTheSystemsMessage) {
    // The cases patch this file at fixed positions: 5 is the minor version, 16 the width, 18 the
    // height and 36 the number of levels. The colour type takes bytes 34 and 35, so a cut at 34
    // just misses it.
    const std::vector<std::uint8_t> good = Grey(8, 8, 2);
    const std::string notAnImage = std::string("Warning!: ") + kNotAnImage;
    const std::string decodeFailed = std::string("Warning!: ") + kDecodeFailed;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::vector<std::string> messages;
    };
    // Files refused at the header read give one message; those refused by the later check of the
    // levels give two. At 11 levels 4096 x 4096 still leaves 2 x 2 samples (4096 >> 11 = 2), so
    // there it is the count that is refused, not the size. 8 x 8 at 3 levels leaves 1 x 1.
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
        EXPECT_EQ(outcome.leakedBlocks, 0u) << c.name;
    }
}

TEST(Delivery, OffsetsOutsideTheFileGiveADefinedPicture) {
    encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 8, 8, 2, kColourTypeColour);
    const ChannelBlock block{
        {129}, kvr::test::CodeSequence(1, {0, 0, 0, 0, 0, kvr::test::kEnd}), {}};
    const std::vector<std::uint8_t> good = AssembleFile(header, {block, block, block});
    // 38 + 84 = 122. The cases patch the 4-byte restart offsets at 122, 126 and 130.
    const std::size_t restarts = 38 + 12 * 7;  // after band table A
    const auto middle = static_cast<std::uint32_t>(good.size() / 2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    // A header length counts from byte 8, hence the `- 8`: 14 - 8 = 6 points at position 14, the
    // field itself. The next and restart offsets are positions in the file, so 26 stored at 26
    // points at itself.
    const Case cases[] = {
        {"header length past the file", Patched(good, 14, 60000, 2)},
        {"header length into the header", Patched(good, 14, 3, 2)},
        {"header length at itself", Patched(good, 14, 14 - 8, 2)},
        {"header length into the coded data", Patched(good, 14, middle - 8, 2)},
        {"next offset before the header's end", Patched(good, 22, 1, 4)},
        {"next offset into the coded data", Patched(good, 22, middle, 4)},
        {"next offset past the file", Patched(good, 22, 0xFFFFFFFF, 4)},
        {"next offset at itself", Patched(good, 26, 26, 4)},
        {"restart offset past the file", Patched(good, restarts, 0x7FFFFFFF, 4)},
        {"restart offset before the data", Patched(good, restarts + 4, 1, 4)},
        {"restart offset into the coded data", Patched(good, restarts, middle, 4)},
        {"restart offset at itself", Patched(good, restarts + 8, restarts + 8, 4)},
        {"restart offset negative", Patched(good, restarts, 0x80000000, 4)},
        {"extension longer than the file", Patched(good, restarts + 12 + 6 + 42, 65535, 2)},
        {"cut inside the band tables", {good.begin(), good.begin() + 60}},
        {"coding mark other than Z", PatchedByte(good, 7, 'Y')},
    };
    // None of these is refused: each must decode without a message. What the picture looks like is
    // left open here.
    for (const Case& c : cases) {
        const Outcome outcome = Decode(c.file);
        EXPECT_TRUE(outcome.decoded) << c.name;
        EXPECT_TRUE(outcome.messages.empty()) << c.name;
        EXPECT_EQ(outcome.leakedBlocks, 0u) << c.name;
    }
}

// The first three messages are compared whole. The last is compared by its beginning, because it
// goes on with the picture's size and the limit; a message shorter than that beginning simply does
// not match.
bool IsFailureMessage(const std::string& message) {
    const std::string tooLarge = "Warning!: The image is too large to decompress: ";
    return message == std::string("Warning!: ") + kNotAnImage ||
           message == std::string("Warning!: ") + kDecodeFailed ||
           message == "Warning!: There is not enough free memory to decompress file." ||
           message.compare(0, tooLarge.size(), tooLarge) == 0;
}

// Either one of the system's failure messages ends the delivery, or the picture is defined: of
// the size its header declares, and the same bytes on every decode. Nothing is left behind.
void ExpectSoundOutcome(const std::string& name, const std::vector<std::uint8_t>& file) {
    const Outcome outcome = Decode(file);
    EXPECT_EQ(outcome.leakedBlocks, 0u) << name;
    if (!outcome.decoded) {
        // Stops this function before back() is called on an empty list.
        ASSERT_FALSE(outcome.messages.empty()) << name;
        // Only the last message has to be a failure message, since others may come before it, such
        // as "testing: Image Info failed".
        EXPECT_TRUE(IsFailureMessage(outcome.messages.back()))
            << name << ": " << outcome.messages.back();
        return;
    }
    EXPECT_EQ(BitmapWidth(outcome.bitmap.data()), LoadLE16(file.data() + 16)) << name;
    EXPECT_EQ(BitmapHeight(outcome.bitmap.data()), LoadLE16(file.data() + 18)) << name;
    // The second decode starts from a new record and new buffers, so a byte that was never written
    // could show up as a difference. The comparison takes in the header, the colour table and the
    // alignment bytes.
    EXPECT_EQ(Decode(file).bitmap, outcome.bitmap) << name;
}

// An 8 x 8 picture of two levels whose three channels share one block. Two symbols are used, so a
// damaged file still has a real choice between codes to decode.
std::vector<std::uint8_t> Colour(std::uint8_t version, std::vector<std::uint8_t> extension = {}) {
    encoder::FileHeader header = kvr::test::UnitScaleHeader(version, 8, 8, 2, kColourTypeColour);
    header.extension = std::move(extension);
    const ChannelBlock block{
        {129, 1}, kvr::test::CodeSequence(2, {0, 1, 0, 0, 1, kvr::test::kEnd}), {}};
    return AssembleFile(header, {block, block, block});
}

TEST(Delivery, AFileCutAtAnyByteIsRefusedOrDecoded) {
    // Until the colour type is there the file is no image; after it, what is missing reads as
    // zeros: no levels, no scales, empty symbol tables.
    for (std::uint8_t version : {'3', '4', '5'}) {
        const std::vector<std::uint8_t> file = Colour(version, {1, 2, 3});
        // The colour type is two bytes at 28 in version 2.3 and at 34 in the later ones. A cut at
        // 35 is therefore refused in version 2.5, and a cut at 36 decodes.
        const std::size_t colourTypeEnd = version == '3' ? 30 : 36;
        // Starts with the empty file and stops one byte short of the whole one.
        for (std::size_t cut = 0; cut < file.size(); ++cut) {
            const std::string name =
                std::string("2.") + char(version) + " cut at " + std::to_string(cut);
            const Outcome outcome =
                Decode({file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)});
            EXPECT_EQ(outcome.decoded, cut >= colourTypeEnd) << name;
            if (cut < colourTypeEnd) {
                EXPECT_EQ(outcome.messages,
                          std::vector<std::string>{std::string("Warning!: ") + kNotAnImage})
                    << name;
            } else {
                EXPECT_TRUE(outcome.messages.empty()) << name;
            }
            EXPECT_EQ(outcome.leakedBlocks, 0u) << name;
        }
    }
}

TEST(Delivery, EveryCharacterOfTheVersionSeparatorRevisionAndCodingMark) {
    const std::vector<std::uint8_t> good = Colour('5');
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        const std::string name = "character " + std::to_string(value) + " at ";
        // The major version is compared, the separator and the revision letter are not, and a
        // coding mark other than 'Z' leaves every coefficient 0.
        for (std::size_t offset : {3, 4, 6, 7}) {
            // Position 5, the minor version, is left out because it selects the layout and has its
            // own expectations below.
            const Outcome outcome = Decode(PatchedByte(good, offset, byte));
            EXPECT_EQ(outcome.decoded, offset != 3 || byte == '2') << name << offset;
            EXPECT_EQ(outcome.leakedBlocks, 0u) << name << offset;
        }
        // Another minor version reads the same bytes in another layout: whatever it makes of
        // them must be sound; outside 2.3 to 2.5 the file is no image.
        const std::vector<std::uint8_t> minor = PatchedByte(good, 5, byte);
        // The file was laid out for 2.5, so no particular picture can be expected of 2.3 and 2.4;
        // the sound-outcome check accepts a refusal as well as a repeatable picture.
        if (byte >= '3' && byte <= '5') {
            ExpectSoundOutcome(name + "5", minor);
        } else {
            EXPECT_EQ(Decode(minor).messages,
                      std::vector<std::string>{std::string("Warning!: ") + kNotAnImage})
                << name << 5;
        }
    }
}

TEST(Delivery, LevelsFromNoneToTwelve) {
    // A 64 x 64 picture has room for 5 levels, each at least 2 x 2 samples; more are refused by
    // the header check, and so is more than the decoder's tables hold whatever the size.
    const std::vector<std::string> refused{"testing: Image Info failed",
                                           std::string("Warning!: ") + kDecodeFailed};
    // 64 >> 5 = 2 still leaves the smallest coarsest level allowed, while 64 >> 6 = 1 does not.
    for (std::uint16_t levels = 0; levels <= 12; ++levels) {
        const Outcome outcome = Decode(Grey(64, 64, levels));
        EXPECT_EQ(outcome.decoded, levels <= 5) << levels;
        EXPECT_EQ(outcome.messages, levels <= 5 ? std::vector<std::string>{} : refused) << levels;
        EXPECT_EQ(outcome.leakedBlocks, 0u) << levels;
    }
    // 2048 >> 10 = 2, so ten levels have just enough room here, and the count stays below the 11
    // that is refused even for 4096 x 4096.
    ExpectSoundOutcome("10 levels over 2048 x 2048", Grey(2048, 2048, 10));
}

TEST(Delivery, WidthsAndHeightsAtTheEdgesOfTheFormat) {
    const std::vector<std::string> notAnImage{std::string("Warning!: ") + kNotAnImage};
    // Valid sizes run from 1 to 32767, the positive range of a signed 16-bit number; the list
    // holds both ends and the values just outside them.
    for (std::uint16_t size : {0, 1, 32767, 32768, 65535}) {
        for (bool wide : {true, false}) {
            // No transform levels, since a side of 1 has no room for one and the refusal or
            // success must come from the size alone.
            const std::vector<std::uint8_t> file = wide ? Grey(size, 8, 0) : Grey(8, size, 0);
            const std::string name = (wide ? "width " : "height ") + std::to_string(size);
            const bool valid = size == 1 || size == 32767;
            if (valid) {
                ExpectSoundOutcome(name, file);
            } else {
                EXPECT_EQ(Decode(file).messages, notAnImage) << name;
            }
        }
    }
}

TEST(Delivery, APictureBeyondThePixelLimitIsRefusedBeforeAnyBuffer) {
    // 32767 x 32767 declared by a file of a hundred bytes: no block is taken for it.
    const Outcome largest = Decode(Grey(32767, 32767, 0));
    EXPECT_FALSE(largest.decoded);
    EXPECT_EQ(largest.messages,
              std::vector<std::string>{"Warning!: The image is too large to decompress: 32767 x "
                                       "32767 pixels, more than 67108864."});
    EXPECT_EQ(largest.leakedBlocks, 0u);

    // The picture has 32767 x 8 = 262136 pixels, so this limit is one too small for it.
    SetMaxPixels(32767 * 8 - 1);
    const Outcome narrow = Decode(Grey(32767, 8, 0));
    // The limit is shared by the whole process, so it is put back before anything is checked; the
    // same file must then decode under the default.
    SetMaxPixels(kDefaultMaxPixels);
    EXPECT_EQ(narrow.messages,
              std::vector<std::string>{"Warning!: The image is too large to decompress: 32767 x "
                                       "8 pixels, more than 262135."});
    EXPECT_TRUE(Decode(Grey(32767, 8, 0)).decoded);
}

TEST(Delivery, SymbolTablesOfNoneAndOfEveryValue) {
    encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 16, 16, 2, kColourTypeColour);
    ChannelBlock every;
    std::vector<int> positions;
    for (int value = 1; value < 256; ++value)
        every.symbolValues.push_back(static_cast<std::uint8_t>(value));
    // 97 and 255 have no common factor, so the first 255 steps visit each symbol once, in
    // scattered order, and the other 45 repeat the start. 300 codes are also more than the 256
    // samples of a 16 x 16 channel.
    for (int i = 0; i < 300; ++i) positions.push_back(i * 97 % 255);
    every.coded = kvr::test::CodeSequence(255, positions);
    // With no symbols the channel blocks stay at their defaults.
    ExpectSoundOutcome("no symbols",
                       AssembleFile(header, {ChannelBlock{}, ChannelBlock{}, ChannelBlock{}}));
    ExpectSoundOutcome("255 symbols", AssembleFile(header, {every, every, every}));
}

TEST(Delivery, ColourTypesOtherThanGreyAndColourAreAnnouncedAndShownAsColour) {
    for (std::uint8_t version : {'3', '4', '5'}) {
        for (std::uint16_t colourType : {0, 1, 60, 63, 622, 0x3E3D, 0xFFFF}) {
            const std::string name =
                std::string("2.") + char(version) + " colour type " + std::to_string(colourType);
            // The colour type stands at 28 in version 2.3 and at 34 in the others. Only the number
            // changes; the file still carries the blocks of three channels.
            const std::vector<std::uint8_t> file =
                Patched(Colour(version), version == '3' ? 28 : 34, colourType, 2);
            const Outcome outcome = Decode(file);
            EXPECT_TRUE(outcome.decoded) << name;
            ASSERT_FALSE(outcome.messages.empty()) << name;
            // The notice comes first and does not end the delivery, which goes on at 24 bits.
            EXPECT_EQ(outcome.messages.front(), "DEBUG: Color Type unknown, setting bpp to 24!!!")
                << name;
            EXPECT_EQ(BitmapBitCount(outcome.bitmap.data()), 24) << name;
            ExpectSoundOutcome(name, file);
        }
    }
}

// The file read by ReadFileHeader and sized for is replaced by `later` before LoadImageFile
// reads it, as a cache may do. Returns the load's result; the bitmap, when decoded, must be
// `later`'s picture inside the buffers made for the first one.
std::int16_t LoadReplaced(const std::vector<std::uint8_t>& first,
                          const std::vector<std::uint8_t>& later,
                          std::vector<std::string>& messages) {
    TempFolder dir;
    const std::string name = dir.Write("image.kvr", first);
    std::int32_t fileSize = 0, pixelBytes = 0;
    std::int16_t depth = 0;
    // The sizes and the depth all come from the first file. They fix the buffers below and are not
    // read again after the replacement.
    EXPECT_EQ(ReadFileHeader(name.c_str(), &fileSize, &pixelBytes, &depth), 1);
    // The extra 2048 bytes are slack that a replaced file may still use; a file longer than that
    // must be refused.
    auto* file = static_cast<std::uint8_t*>(AllocZeroed(static_cast<std::size_t>(fileSize) + 2048));
    auto* bitmap =
        static_cast<std::uint8_t*>(AllocZeroed(static_cast<std::size_t>(pixelBytes) + 4096));
    dir.Write("image.kvr", later);
    standin::ClearMessageBoxLog();
    // Taken after both buffers exist, so the comparison below counts only what LoadImageFile
    // itself takes and fails to return.
    const std::size_t before = standin::LiveGlobalBlocks();
    // The depth passed on is the first file's, whatever the second file's header says.
    const std::int16_t result =
        LoadImageFile(name.c_str(), file, bitmap, nullptr, depth, 0, nullptr);
    EXPECT_EQ(standin::LiveGlobalBlocks(), before);
    // 0 means loaded. After a refusal the bitmap is not looked at, since its contents are not
    // promised.
    if (result == 0) {
        EXPECT_EQ(BitmapWidth(bitmap), LoadLE16(later.data() + 16));
        EXPECT_EQ(BitmapHeight(bitmap), LoadLE16(later.data() + 18));
    }
    messages.clear();
    for (const auto& box : standin::MessageBoxLog())
        messages.push_back(box.caption + ": " + box.text);
    // Both buffers belong to this function and are freed whatever the result was.
    FreeBlock(file);
    FreeBlock(bitmap);
    return result;
}

TEST(LoadImageFile, AFileReplacedAfterItsHeaderWasReadDecodesOnlyIntoWhatFits) {
    const std::vector<std::uint8_t> first = Grey(8, 8, 2);
    std::vector<std::uint8_t> longer = first;
    // One byte more than the 2048 bytes of slack in LoadReplaced, so this file is the shortest of
    // its kind that does not fit.
    longer.resize(first.size() + 2049, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> later;
        std::int16_t result;
        std::vector<std::string> messages;
    };
    // 0 means loaded and 1 refused. A valid image that does not fit what was prepared for the
    // first is refused without a message, while a file that fails the header check gives "Image
    // Info failed". The caller's "Decompression failed" is absent because LoadImageFile is called
    // directly.
    const Case cases[] = {
        {"the same", first, 0, {}},
        {"smaller", Grey(4, 4, 1), 0, {}},
        {"larger", Grey(64, 64, 2), 1, {}},
        {"colour", Colour('5'), 1, {}},
        {"longer than its buffer", longer, 1, {}},
        {"empty", {}, 1, {"testing: Image Info failed"}},
        {"no image", {'t', 'e', 'x', 't'}, 1, {"testing: Image Info failed"}},
        {"too many levels", Patched(first, 36, 11, 2), 1, {"testing: Image Info failed"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> messages;
        EXPECT_EQ(LoadReplaced(first, c.later, messages), c.result) << c.name;
        EXPECT_EQ(messages, c.messages) << c.name;
    }
}

TEST(Delivery, GreyImagesAreNeverDitheredAndGetTheirOwnColours) {
    TempFolder dir;
    const std::string name = dir.Write("grey.kvr", Grey(8, 8, 2));
    DeliveredImage decoded;
    ASSERT_TRUE(Deliver(name.c_str(), {}, decoded));
    EXPECT_EQ(decoded.fileSize, static_cast<std::int32_t>(Grey(8, 8, 2).size()));
    // The pixel bytes alone, 8 x 8 at one byte each; the header and the colour table are not
    // counted.
    EXPECT_EQ(decoded.bitmapSize, 64);
    EXPECT_EQ(decoded.originalBpp, 8);
    EXPECT_EQ(BitmapBitCount(decoded.bitmap), 8);
    EXPECT_NE(decoded.colorTable, nullptr);
}

// A picture in which every pixel has a Y, I and Q of its own: with no transform levels the
// low-pass band is the picture. Luminance 28..227, chrominance -100..99.
std::vector<std::uint8_t> Picture(std::uint8_t version, std::uint16_t width, std::uint16_t height,
                                  std::uint16_t colourType) {
    encoder::FileHeader header = kvr::test::UnitScaleHeader(version, width, height, 0, colourType);
    // Only the first channel gets an offset: coefficients of -100 to 99 become luminance 28 to
    // 227, while chrominance stays centred on 0.
    header.channels[0].sampleOffset = 128;
    // Seeded by the width, and the standard fixes this generator's sequence, so the same arguments
    // give the same picture on every platform.
    std::mt19937 random(width);
    // One block for any type but colour, so 622 gets a single channel although it is shown at 24
    // bits.
    std::vector<ChannelBlock> blocks(colourType == kColourTypeColour ? 3 : 1);
    for (ChannelBlock& block : blocks) {
        // Symbol values are stored with 128 added: -100 becomes 28 and 99 becomes 227, which makes
        // 200 symbols.
        for (int value = -100; value < 100; ++value)
            block.symbolValues.push_back(static_cast<std::uint8_t>(value + 128));
        // One code for each sample, each picking one of the 200 symbols by its index.
        std::vector<int> positions;
        for (int i = 0; i < width * height; ++i)
            positions.push_back(static_cast<int>(random() % 200));
        block.coded = kvr::test::CodeSequence(200, positions);
    }
    return AssembleFile(header, blocks);
}

// What the plug-in would hold: the bitmap's depth, its colour table and its pixel rows.
struct Shown {
    // Stays 0 when the delivery fails, so a failure shows up as a wrong depth in the comparison.
    int bitCount = 0;
    std::vector<std::uint8_t> colours;
    std::vector<std::uint8_t> pixels;
};

// Decodes one file as an instance on a display of the given depth would. The depth must be set
// before the delivery, which reads it.
Shown DecodeFor(const std::string& name, int display, DeliverySettings options) {
    standin::SetDisplayBitsPerPixel(display);
    DeliveredImage decoded;
    Shown shown;
    if (Deliver(name.c_str(), options, decoded)) {
        shown.bitCount = BitmapBitCount(decoded.bitmap);
        // Marks the end of the part already taken: first the header, then, at 8 bits, the colour
        // table as well. The pixels start where it stops.
        const std::uint8_t* end = decoded.bitmap + kInfoHeaderBytes;
        if (shown.bitCount == 8) {
            shown.colours.assign(end, end + kColourTableBytes);
            end += kColourTableBytes;
        }
        shown.pixels.assign(end, end + BitmapPixelBytes(decoded.bitmap));
    }
    standin::SetDisplayBitsPerPixel(24);
    return shown;
}

// Widens each palette entry from 3 bytes to the 4 of a bitmap's colour table. The order of the
// three colour bytes is kept and the fourth is 0.
std::vector<std::uint8_t> ColourTableOf(const std::vector<std::uint8_t>& palette) {
    std::vector<std::uint8_t> table;
    for (int i = 0; i < kPaletteEntries; ++i) {
        table.insert(table.end(), palette.begin() + 3 * i, palette.begin() + 3 * i + 3);
        table.push_back(0);
    }
    return table;
}

// The true-colour picture's pixels as packed triples: 24-bit rows without their alignment
// bytes, or grey samples each taken three times.
std::vector<std::uint8_t> PackedTriples(const Shown& trueColour, int width, int height) {
    const int pixelBytes = trueColour.bitCount / 8;
    // Rows are padded to a multiple of 4 bytes: 7 pixels of 3 bytes take 21 and are stored in 24,
    // 7 grey pixels are stored in 8.
    const int stride = (width * pixelBytes + 3) / 4 * 4;
    std::vector<std::uint8_t> triples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are taken in the order they are stored, without turning the picture over,
            // because Mapped builds its rows in that order too.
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
    // With `colormap` the palette is an input to the quantizer. Without it the zeros are filled
    // with the colours it chooses, and entries it leaves alone stay 0.
    std::vector<std::uint8_t> palette =
        colormap ? std::vector<std::uint8_t>(fixedPalette.begin(), fixedPalette.end())
                 : std::vector<std::uint8_t>(kPaletteBytes, 0);
    std::vector<std::uint8_t> indices(triples.size() / 3);
    EXPECT_NE(QuantizeToBuffer(context, triples.data(), indices.data(),
                               dither ? DitherMode::FloydSteinberg : DitherMode::None, colormap,
                               palette.data(), 256),
              0);
    // The colour table is built only now, because a chosen palette is not known until the
    // quantizer has run.
    Shown shown{8, ColourTableOf(palette), {}};
    for (int y = 0; y < height; ++y) {
        shown.pixels.insert(shown.pixels.end(), indices.begin() + y * width,
                            indices.begin() + (y + 1) * width);
        // A width of 7 needs 1 alignment byte and a width of 8 none; without the outer remainder a
        // width of 8 would get 4.
        shown.pixels.insert(shown.pixels.end(), (4 - width % 4) % 4, 0);
    }
    return shown;
}

TEST(Delivery, EachDisplayDepthColormapAndDitherGiveWhatThePlugInShows) {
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
    // A width of 7 leaves alignment bytes in each row and a width of 8 leaves none, so both kinds
    // of row are compared.
    const Case pictures[] = {
        {"colour 7 x 5", '5', 7, 5, kColourTypeColour},
        {"colour 8 x 4", '5', 8, 4, kColourTypeColour},
        {"colour 2.3 7 x 5", '3', 7, 5, kColourTypeColour},
        {"grey 7 x 5", '5', 7, 5, kColourTypeGrey},
        {"622 7 x 5", '5', 7, 5, 622},
    };
    TempFolder dir;
    for (const Case& picture : pictures) {
        const std::string name =
            dir.Write("picture.kvr",
                      Picture(picture.version, picture.width, picture.height, picture.colourType));
        // The reference for all the cases below: the picture as decoded on a 24-bit display, with
        // neither dithering nor the fixed palette. It is both the source for Mapped and the
        // expected result where nothing is mapped.
        const Shown trueColour = DecodeFor(name, 24, {false, false});
        // Checked before the triples are packed, since PackedTriples works out its row length from
        // this depth.
        ASSERT_EQ(trueColour.bitCount, picture.colourType == kColourTypeGrey ? 8 : 24);
        const bool grey = picture.colourType == kColourTypeGrey;
        const std::vector<std::uint8_t> triples =
            PackedTriples(trueColour, picture.width, picture.height);
        for (int display : {8, 12, 24}) {
            for (bool colormap : {true, false}) {
                for (bool dither : {true, false}) {
                    // The two limits differ at 12 bits: a grey picture with the fixed palette is
                    // still mapped there, and a colour one no longer is. At 8 bits colour is
                    // mapped whatever `colormap` says, grey only with it.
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
                    // The alignment bytes are compared too, so the plug-in must leave them 0 in a
                    // mapped picture.
                    EXPECT_EQ(shown.pixels, expected.pixels) << what;
                }
            }
        }
    }
}

}  // namespace

}  // namespace kvr
