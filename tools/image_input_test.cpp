/*
 * Builds small pictures in memory, most of them 3 x 2 pixels, and decodes them through
 * ReadPicture, which picks a reader by the first bytes. Bitmaps and PNM files are put together by
 * hand, so that single header fields can be changed; libpng and libjpeg make the rest. The tests
 * then compare size, channels and pixels with the known input, or expect an error with a message
 * when the file is cut, unsupported or over the pixel limit. Nothing is read from disk.
 */
#include "tools/image_input.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <string>

#include "codec/little_endian.h"

namespace kvr {

namespace {

using encoder::SourceImage;
using kvr::tool::Bytes;

// A 3 x 2 picture: a red, green, blue top row over a white, grey, black one.
const std::vector<std::uint8_t> kRgb = {255, 0,   0,   0,   255, 0,   0, 0, 255,
                                        255, 255, 255, 128, 128, 128, 0, 0, 0};

// A string made from a literal ends at its first zero byte, so samples containing zeros are given
// as bytes and joined on with Concatenated.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Concatenated(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A bitmap file of kRgb with the given depth and row order; 8 bits use a palette of the six
// colours, or grey shades when `grey`.
Bytes Bitmap(int bits, bool topDown, bool grey = false) {
    const int width = 3, height = 2;
    const int paletteEntries = bits == 8 ? 256 : 0;
    // Bitmap rows are padded to whole 4-byte words. At 24 bits, 3 pixels take 72 bits: (72 + 31) /
    // 32 = 3 words, 12 bytes, of which 9 are pixels. At 8 bits the row is 1 word.
    const std::size_t rowBytes = (std::size_t{width} * bits + 31) / 32 * 4;
    // Pixels follow the 14-byte file header, the 40-byte info header and the palette of 4-byte
    // entries: at 54 without a palette, at 1078 with one.
    const std::size_t offset = 14 + 40 + 4 * paletteEntries;
    // Starting from zeros settles the fields not stored below, among them the compression at
    // offset 30, where 0 means none, and the row padding.
    Bytes file(offset + rowBytes * height, 0);
    file[0] = 'B', file[1] = 'M';
    kvr::StoreLE32(&file[2], static_cast<std::uint32_t>(file.size()));
    kvr::StoreLE32(&file[10], static_cast<std::uint32_t>(offset));
    kvr::StoreLE32(&file[14], 40);
    kvr::StoreLE32(&file[18], width);
    // A negative height marks rows stored from the top down; a positive one means the bottom row
    // comes first.
    kvr::StoreLE32(&file[22], static_cast<std::uint32_t>(topDown ? -height : height));
    kvr::StoreLE16(&file[26], 1);
    kvr::StoreLE16(&file[28], static_cast<std::uint32_t>(bits));
    for (int i = 0; i < paletteEntries; ++i) {
        // Entries are blue, green, red and an unused byte. In the grey palette entry i is shade i,
        // so an index is its own shade; in the colour one entry i is pixel i of kRgb and those
        // past 5 stay black.
        std::uint8_t* entry = &file[54 + 4 * i];
        if (grey) {
            entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(i);
        } else if (i < 6) {
            entry[0] = kRgb[3 * i + 2], entry[1] = kRgb[3 * i + 1], entry[2] = kRgb[3 * i];
        }
    }
    for (int y = 0; y < height; ++y) {
        // Bottom-up, picture row 0 lands in file row 1 and row 1 in file row 0.
        std::uint8_t* row = &file[offset + rowBytes * (topDown ? y : height - 1 - y)];
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* rgb = &kRgb[3 * (y * width + x)];
            if (bits == 8) {
                row[x] = static_cast<std::uint8_t>(grey ? rgb[0] : y * width + x);
            } else {
                // At 32 bits the step is 4 bytes and the fourth stays 0.
                std::uint8_t* pixel = row + x * (bits / 8);
                pixel[0] = rgb[2], pixel[1] = rgb[1], pixel[2] = rgb[0];
            }
        }
    }
    return file;
}

Bytes Png(const std::vector<std::uint8_t>& pixels, png_uint_32 format, int channels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = format;
    png_alloc_size_t size = 0;
    // Given no memory, this libpng macro only measures, leaving the length in `size`. The second
    // call takes `size` as the room it has and sets it to what it wrote. The stride is in samples,
    // 3 pixels of `channels` each.
    EXPECT_NE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 3 * channels, nullptr),
              0);
    Bytes bytes(size);
    EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 3 * channels,
                                        nullptr),
              0);
    bytes.resize(size);
    return bytes;
}

// The width is fixed at 3 and the height follows from the sample count: 18 bytes of RGB give 2
// rows, 720 give 80.
Bytes Jpeg(const std::vector<std::uint8_t>& pixels, int channels) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates one itself and enlarges it as needed, so `buffer` and
    // `size` hold good only after jpeg_finish_compress, and the caller has to free the memory.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 3;
    info.image_height =
        static_cast<JDIMENSION>(pixels.size() / 3 / static_cast<std::size_t>(channels));
    info.input_components = channels;
    info.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; they also reset quality
    // and sampling, so those come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // Full-resolution chrominance, so that six pixels of pure colours survive.
    for (int c = 0; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    for (JDIMENSION y = 0; y < info.image_height; ++y) {
        JSAMPROW row =
            const_cast<JSAMPROW>(pixels.data() + 3 * static_cast<std::size_t>(channels) * y);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Takes the red sample of each pixel, as Bitmap does for its grey palette, so the two agree: kRgb
// gives 255, 0, 0, 255, 128, 0.
std::vector<std::uint8_t> Grey(const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint8_t> grey;
    for (std::size_t i = 0; i < rgb.size(); i += 3) grey.push_back(rgb[i]);
    return grey;
}

TEST(ReadPicture, EachFormatGivesThePixelsTopRowFirst) {
    const std::vector<std::uint8_t> greyPixels = {0, 60, 120, 180, 240, 255};
    struct Case {
        const char* name;
        Bytes bytes;
        int channels;
        std::vector<std::uint8_t> pixels;
        int tolerance;
    };
    // Samples are scaled to 0..255 by their maximum. The 16-bit value 0x3C3C is 60 * 257, so it
    // gives exactly 60; with a maximum of 3, a sample of 1 gives 85, and the 9 beyond it counts as
    // 3 and gives 255. Only the JPEGs, being lossy, get a tolerance.
    const Case cases[] = {
        {"24-bit bitmap", Bitmap(24, false), 3, kRgb, 0},
        {"32-bit bitmap, top-down", Bitmap(32, true), 3, kRgb, 0},
        {"8-bit bitmap", Bitmap(8, false), 3, kRgb, 0},
        {"8-bit grey bitmap", Bitmap(8, false, true), 1, Grey(kRgb), 0},
        {"binary pixmap", Concatenated(Text("P6\n# made by hand\n3 2\n255\n"), kRgb), 3, kRgb, 0},
        {"binary greymap of 16 bits",
         Concatenated(Text("P5 3 2 65535 "),
                      {0, 0, 0x3C, 0x3C, 0x78, 0x78, 0xB4, 0xB4, 0xF0, 0xF0, 0xFF, 0xFF}),
         1, greyPixels, 0},
        {"binary greymap of 4 levels, a sample beyond them",
         Concatenated(Text("P5 3 2 3 "), {0, 1, 2, 3, 3, 9}),
         1,
         {0, 85, 170, 255, 255, 255},
         0},
        {"plain pixmap", Text("P3 3 2 255 255 0 0 0 255 0 0 0 255\n255 255 255 128 128 128 0 0 0"),
         3, kRgb, 0},
        {"plain greymap of 4 levels",
         Text("P2 3 2 3\n0 1 2\n3 3 0"),
         1,
         {0, 85, 170, 255, 255, 0},
         0},
        {"PNG", Png(kRgb, PNG_FORMAT_RGB, 3), 3, kRgb, 0},
        {"grey PNG", Png(greyPixels, PNG_FORMAT_GRAY, 1), 1, greyPixels, 0},
        {"JPEG", Jpeg(kRgb, 3), 3, kRgb, 8},
        {"grey JPEG", Jpeg(greyPixels, 1), 1, greyPixels, 3},
    };
    for (const Case& c : cases) {
        SourceImage image;
        const Status status = kvr::tool::ReadPicture(c.bytes, image);
        ASSERT_TRUE(status.ok()) << c.name << ": " << status.message();
        EXPECT_EQ(image.width, 3u) << c.name;
        EXPECT_EQ(image.height, 2u) << c.name;
        EXPECT_EQ(image.channels, c.channels) << c.name;
        // Stops here on a wrong size, since the loop below indexes both vectors by the expected
        // length.
        ASSERT_EQ(image.pixels.size(), c.pixels.size()) << c.name;
        for (std::size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_NEAR(image.pixels[i], c.pixels[i], c.tolerance) << c.name << ", byte " << i;
    }
}

TEST(ReadPicture, TransparentPngPixelsShowOverTheBackgroundAndSaySo) {
    // Each pixel ends in its alpha. The first is opaque red and the second fully transparent, so
    // the first six bytes read show one colour kept and one replaced by the background, white by
    // default.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 0, 0,   0, 0, 255, 0,
                                            0,   0, 0, 0,   0, 0, 0, 255, 9, 9, 9,   255};
    SourceImage image;
    kvr::tool::ReadNotes notes;
    ASSERT_TRUE(kvr::tool::ReadPicture(Png(rgba, PNG_FORMAT_RGBA, 4), image, {}, &notes).ok());
    EXPECT_TRUE(notes.flattened);
    EXPECT_EQ(std::vector<std::uint8_t>(image.pixels.begin(), image.pixels.begin() + 6),
              (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 255}));
    kvr::tool::ReadSettings black;
    black.background[0] = black.background[1] = black.background[2] = 0;
    ASSERT_TRUE(kvr::tool::ReadPicture(Png(rgba, PNG_FORMAT_RGBA, 4), image, black).ok());
    EXPECT_EQ(std::vector<std::uint8_t>(image.pixels.begin(), image.pixels.begin() + 6),
              (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 0}));
    // Set beforehand, so that the check proves ReadPicture clears the note for a PNG without
    // transparency.
    notes.flattened = true;
    ASSERT_TRUE(kvr::tool::ReadPicture(Png(kRgb, PNG_FORMAT_RGB, 3), image, {}, &notes).ok());
    EXPECT_FALSE(notes.flattened);
}

// libjpeg decodes a file cut short to the end, making up the rest, and converts no ink: both
// are refused with what they are.
TEST(ReadPicture, RefusesACutJpegAndACmykOne) {
    // 40 copies make 80 rows, giving enough coded data for the cut to fall there and leave the
    // headers at the front whole.
    std::vector<std::uint8_t> tall;
    for (int i = 0; i < 40; ++i) tall.insert(tall.end(), kRgb.begin(), kRgb.end());
    const Bytes jpeg = Jpeg(tall, 3);
    SourceImage image;
    // The whole file has to read first, or the refusal below would not show that the cut caused
    // it.
    ASSERT_TRUE(kvr::tool::ReadPicture(jpeg, image).ok());
    const Status cut = kvr::tool::ReadPicture(Bytes(jpeg.begin(), jpeg.end() - 60), image);
    EXPECT_FALSE(cut.ok());
    EXPECT_NE(cut.message().find("the JPEG ends early"), std::string::npos) << cut.message();
    std::vector<std::uint8_t> ink(4 * 3 * 2, 100);
    const Status cmyk = kvr::tool::ReadPicture(Jpeg(ink, 4), image);
    EXPECT_FALSE(cmyk.ok());
    EXPECT_NE(cmyk.message().find("a CMYK JPEG"), std::string::npos) << cmyk.message();
}

TEST(ReadPicture, RefusesDamagedAndUnsupportedFilesBeforeAllocating) {
    Bytes rle = Bitmap(8, false);
    // Offset 30 is the compression field, and 1 stands for 8-bit run-length coding.
    kvr::StoreLE32(&rle[30], 1);
    Bytes huge = Bitmap(24, false);
    // Only the declared width changes; the file keeps its few bytes.
    kvr::StoreLE32(&huge[18], 40000);
    Bytes bits16 = Bitmap(24, false);
    kvr::StoreLE16(&bits16[28], 16);
    const Bytes bmp = Bitmap(24, false);
    const Bytes png = Png(kRgb, PNG_FORMAT_RGB, 3);
    const Bytes jpeg = Jpeg(kRgb, 3);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The bitmap loses its last row's 3 padding bytes and one byte of a pixel. The PNG keeps its
    // signature and IHDR, 33 bytes, and breaks off in the next chunk. The pixmap has 3 of its 18
    // sample bytes.
    const Case cases[] = {
        {"empty", {}},
        {"text", Text("hello, world")},
        {"a bitmap cut short", Bytes(bmp.begin(), bmp.end() - 4)},
        {"a run-length bitmap", rle},
        {"a 16-bit bitmap", bits16},
        {"a bitmap wider than the format", huge},
        {"a pixmap cut short", Text("P6 3 2 255 abc")},
        {"a pixmap of 0 pixels", Text("P6 0 2 255 ")},
        {"a pixmap with maximum 0", Text("P5 1 1 0 a")},
        {"a greymap 40000 wide", Text("P5 40000 1 255 ")},
        {"a pixmap without its size", Text("P6 # nothing more")},
        {"a PNG cut short", Bytes(png.begin(), png.begin() + 40)},
        {"a JPEG cut short", Bytes(jpeg.begin(), jpeg.begin() + 20)},
    };
    for (const Case& c : cases) {
        SourceImage image;
        const Status status = kvr::tool::ReadPicture(c.bytes, image);
        EXPECT_FALSE(status.ok()) << c.name;
        EXPECT_FALSE(status.message().empty()) << c.name;
    }
}

// A file's declared size is checked against the limit before its pixels are allocated: a JPEG of
// a few hundred bytes may declare gigabytes.
TEST(ReadPicture, EachFormatRefusesMorePixelsThanTheLimitBeforeAllocating) {
    kvr::tool::ReadSettings settings;
    settings.maxPixels = 5;  // the pictures have 6
    const Bytes files[] = {Bitmap(24, false), Text("P6 3 2 255 abcdefghijklmnopqr"),
                           Png(kRgb, PNG_FORMAT_RGB, 3), Jpeg(kRgb, 3)};
    for (const Bytes& file : files) {
        SourceImage image;
        const Status status = kvr::tool::ReadPicture(file, image, settings);
        EXPECT_FALSE(status.ok());
        EXPECT_NE(status.message().find("3 x 2 pixels, more than the decoder's limit of 5"),
                  std::string::npos)
            << status.message();
        // No pixels in the image shows that the refusal came before room was made for them.
        EXPECT_TRUE(image.pixels.empty());
        // The limit itself is allowed: the same 6 pixels pass at 6, so the size alone caused the
        // refusal. It goes back to 5 for the next file.
        settings.maxPixels = 6;
        EXPECT_TRUE(kvr::tool::ReadPicture(file, image, settings).ok());
        settings.maxPixels = 5;
    }
}

}  // namespace

}  // namespace kvr
