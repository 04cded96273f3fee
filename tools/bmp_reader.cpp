// Windows bitmap files: the core (12-byte) and the 40-byte or longer information headers,
// uncompressed 1, 4, 8, 24 and 32 bits per pixel (32 also with the usual bit fields), rows
// bottom-up or top-down. A palette whose colours are all grey gives a grey picture.
#include <array>
#include <cstdlib>

#include "codec/little_endian.h"
#include "tools/image_readers.h"

namespace kvr::tool {

namespace {

// The offsets below count from the start of this fixed file header, and the information header
// begins right after it.
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kBitFields = 3;

struct BitmapHeader {
    std::uint32_t pixelOffset = 0;
    std::uint32_t headerBytes = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows top-down
    std::uint32_t bitCount = 0;
    std::uint32_t compression = kUncompressed;
    std::uint32_t paletteEntries = 0;
    std::size_t paletteOffset = 0;
    std::size_t paletteEntryBytes = 4;
};

// Reads the fields at their fixed offsets and judges only whether the header itself is there.
// Sizes, depth and offsets are still unchecked when it returns, so CheckHeader must run before
// anything uses them.
Status ParseHeader(const Bytes& bytes, BitmapHeader& header) {
    if (bytes.size() < kFileHeaderBytes + kCoreHeaderBytes)
        return Status::Error("the bitmap file is cut short");
    const std::uint8_t* info = bytes.data() + kFileHeaderBytes;
    header.pixelOffset = LoadLE32(bytes.data() + 10);
    header.headerBytes = LoadLE32(info);
    if (header.headerBytes == kCoreHeaderBytes) {
        // The core header's sizes are unsigned 16-bit, so its rows are never top-down. It gives no
        // palette count either: paletteEntries stays 0, which CheckHeader turns into the full
        // table.
        header.width = LoadLE16(info + 4);
        header.height = LoadLE16(info + 6);
        header.bitCount = LoadLE16(info + 10);
        header.paletteEntryBytes = 3;
    } else if (header.headerBytes >= kInfoHeaderBytes &&
               bytes.size() >= kFileHeaderBytes + kInfoHeaderBytes) {
        // The cast to a signed 32-bit value keeps a negative height negative. The field is 64 bits
        // wide so that llabs can also turn round -2147483648, which has no positive 32-bit
        // counterpart.
        header.width = static_cast<std::int32_t>(LoadLE32(info + 4));
        header.height = static_cast<std::int32_t>(LoadLE32(info + 8));
        header.bitCount = LoadLE16(info + 14);
        header.compression = LoadLE32(info + 16);
        header.paletteEntries = LoadLE32(info + 32);
    } else {
        return Status::Error("the bitmap's header is not one this tool reads");
    }
    // The palette follows the whole header, however long it says it is: at byte 54 for 40 bytes,
    // at byte 138 for 124.
    header.paletteOffset = kFileHeaderBytes + header.headerBytes;
    return Status::Ok();
}

// Completes the palette count as well as checking. After success the pixel rows and the palette
// lie inside `bytes`, which ReadPalette and PixelOf rely on, as they check no file bounds
// themselves.
Status CheckHeader(const Bytes& bytes, BitmapHeader& header, const ReadSettings& settings) {
    const std::uint32_t bits = header.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return Status::Error("bitmaps of " + std::to_string(bits) + " bits per pixel are not read");
    // Bit fields in a 32-bit bitmap are taken to be the usual blue, green, red bytes.
    if (header.compression != kUncompressed && !(bits == 32 && header.compression == kBitFields))
        return Status::Error("compressed bitmaps are not read");
    // This comes before the casts to unsigned below, where a negative width would turn into a huge
    // one.
    if (header.width <= 0) return Status::Error("the bitmap's width is not positive");
    KVR_RETURN_IF_ERROR(CheckPictureSize(static_cast<std::uint64_t>(header.width),
                                         static_cast<std::uint64_t>(std::llabs(header.height)),
                                         settings));
    // A count of 0 stands for the full table, and a count above what the depth can index is cut to
    // it: at 4 bits both 0 and 300 become 16.
    if (bits <= 8 && (header.paletteEntries == 0 || header.paletteEntries > (1u << bits)))
        header.paletteEntries = 1u << bits;
    // Rows are padded to whole 32-bit words. Five pixels of 24 bits are 120 bits: (120 + 31) / 32
    // = 4 words, so 16 bytes for 15 of colour.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(header.width) * bits + 31) / 32 * 4;
    const std::uint64_t pixelBytes =
        rowBytes * static_cast<std::uint64_t>(std::llabs(header.height));
    const std::uint64_t paletteEnd =
        header.paletteOffset + std::uint64_t{header.paletteEntries} * header.paletteEntryBytes;
    // The first sum cannot wrap in 64 bits: a row is below 2^33 bytes, there are at most 2^31
    // rows, and the offset is below 2^32.
    if (std::uint64_t{header.pixelOffset} + pixelBytes > bytes.size() || paletteEnd > bytes.size())
        return Status::Error("the bitmap file is cut short");
    return Status::Ok();
}

using Palette = std::vector<std::array<std::uint8_t, 3>>;  // red, green, blue

Palette ReadPalette(const Bytes& bytes, const BitmapHeader& header) {
    Palette palette(header.paletteEntries);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::uint8_t* entry =
            bytes.data() + header.paletteOffset + i * header.paletteEntryBytes;
        // Entries are stored blue first, so they are turned round here. The fourth byte of the
        // longer entries is ignored.
        palette[i] = {entry[2], entry[1], entry[0]};
    }
    return palette;
}

// True for an empty palette too, so the caller has to test the depth first.
bool AllGrey(const Palette& palette) {
    for (const auto& colour : palette) {
        if (colour[0] != colour[1] || colour[1] != colour[2]) return false;
    }
    return true;
}

// The red, green, blue of pixel x of a row (a palette index for 8 bits or fewer).
std::array<std::uint8_t, 3> PixelOf(const std::uint8_t* row, std::uint32_t x, std::uint32_t bits,
                                    const Palette& palette) {
    if (bits >= 24) {
        // Bytes are stored blue, green, red; at 32 bits the fourth is skipped.
        const std::uint8_t* p = row + std::size_t{x} * (bits / 8);
        return {p[2], p[1], p[0]};
    }
    const std::uint32_t bit = x * bits;
    // The leftmost pixel sits in the highest bits of a byte. At 4 bits, pixel 3 starts at bit 12:
    // byte 1, shift 8 - 4 - 4 = 0, so the low half.
    const std::uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    // A palette may be shorter than the depth allows. With 10 entries at 4 bits, index 12 gives
    // black instead of a read past the end.
    return index < palette.size() ? palette[index] : std::array<std::uint8_t, 3>{0, 0, 0};
}

}  // namespace

// `image` is first written after both checks have passed, so a refused file leaves it as it was.
Status ReadBmp(const Bytes& bytes, encoder::SourceImage& image, const ReadSettings& settings) {
    BitmapHeader header;
    KVR_RETURN_IF_ERROR(ParseHeader(bytes, header));
    KVR_RETURN_IF_ERROR(CheckHeader(bytes, header, settings));
    const Palette palette = header.bitCount <= 8 ? ReadPalette(bytes, header) : Palette{};
    // Only palette pictures can become grey: a 24-bit picture of nothing but grey pixels keeps
    // three channels.
    const bool grey = header.bitCount <= 8 && AllGrey(palette);
    image.width = static_cast<std::uint32_t>(header.width);
    image.height = static_cast<std::uint32_t>(std::llabs(header.height));
    image.channels = grey ? 1 : 3;
    image.pixels.assign(std::size_t{image.width} * image.height * image.channels, 0);
    // This must stay the same formula as in CheckHeader, whose bounds check covers rows of exactly
    // this length.
    const std::size_t rowBytes = (std::size_t{image.width} * header.bitCount + 31) / 32 * 4;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // The output runs top-down. In a bottom-up file of 4 rows, output row 0 is stored row 3.
        const std::uint32_t stored = header.height < 0 ? y : image.height - 1 - y;
        const std::uint8_t* row = bytes.data() + header.pixelOffset + stored * rowBytes;
        std::uint8_t* out = image.pixels.data() + std::size_t{y} * image.width * image.channels;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const auto rgb = PixelOf(row, x, header.bitCount, palette);
            // A grey picture takes just the first of three equal values.
            for (int c = 0; c < image.channels; ++c) *out++ = rgb[static_cast<std::size_t>(c)];
        }
    }
    return Status::Ok();
}

}  // namespace kvr::tool
