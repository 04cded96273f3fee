#include "tools/image_output.h"

#if defined(KVR_HAVE_LIBDEFLATE)
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/memory_blocks.h"
#include "platform/parallel.h"
#include "render/packed_bitmap.h"
#include "render/palette_tables.h"
#include "tools/deflate_library.h"
#endif

namespace kvr::tool {

#if defined(KVR_HAVE_LIBDEFLATE)
namespace {

// PNG's own numbers.
constexpr std::uint8_t kColourTypeGrey = 0;
constexpr std::uint8_t kColourTypeRgb = 2;
constexpr std::uint8_t kColourTypePalette = 3;
constexpr std::uint8_t kFilterNone = 0;
constexpr std::uint8_t kFilterSub = 1;
constexpr std::uint8_t kFilterUp = 2;
constexpr std::uint8_t kRenderingIntentPerceptual = 0;
// Readers handle any chunk size up to 2^31 - 1; pieces of this size keep each one's checksum
// within the cache.
constexpr std::size_t kIdatPieceBytes = std::size_t{1} << 18;
// The level that is about time rather than size.
constexpr int kQuickestCompressingLevel = 1;
// Strips of rows filtered side by side: enough for each thread to have a few.
constexpr int kStripsPerThread = 4;
constexpr int kMostUsefulThreads = 4;

// What the file says of the bitmap, and where its rows are.
struct PngPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t colourType = kColourTypeRgb;
    int bytesPerPixel = 3;
    // The bottom row first, as the bitmap keeps them.
    const std::uint8_t* rows = nullptr;
    std::size_t rowBytes = 0;
    const std::uint8_t* colourTable = nullptr;  // blue, green, red, unused, for a palette
    std::size_t LineBytes() const { return std::size_t{width} * bytesPerPixel; }
    const std::uint8_t* TopDownRow(std::uint32_t y) const {
        return rows + std::size_t{height - 1 - y} * rowBytes;
    }
};

bool IsGreyRamp(const std::uint8_t* colourTable) {
    for (int i = 0; i < kPaletteEntries; ++i) {
        const std::uint8_t* entry = colourTable + 4 * i;
        if (entry[0] != i || entry[1] != i || entry[2] != i) return false;
    }
    return true;
}

PngPicture Describe(const std::uint8_t* bitmap) {
    const bool indexed = BitmapBitCount(bitmap) == 8;
    PngPicture picture;
    picture.width = static_cast<std::uint32_t>(BitmapWidth(bitmap));
    picture.height = static_cast<std::uint32_t>(BitmapHeight(bitmap));
    picture.rows = bitmap + kInfoHeaderBytes + (indexed ? kColourTableBytes : 0);
    picture.rowBytes = BitmapPixelBytes(bitmap) / picture.height;
    if (indexed) {
        picture.bytesPerPixel = 1;
        picture.colourTable = bitmap + kInfoHeaderBytes;
        picture.colourType = IsGreyRamp(picture.colourTable) ? kColourTypeGrey : kColourTypePalette;
    }
    return picture;
}

// Decoded pictures are smooth, so the row above or the pixel to the left predicts each byte
// well. On decoded photos, choosing between those two row by row made colour files up to 10%
// smaller than trying all five filters did, grey ones at most 2% larger, in less time. The
// default level is about time, and there the row above alone is cheaper still, for files within
// 5% either way. Palette indices of a dithered picture do not follow their neighbours, and
// stored rows gain nothing at all.
enum class FilterChoice { None, Up, SubOrUp };

FilterChoice FilterFor(const PngPicture& picture, int level) {
    if (level == 0 || picture.colourType == kColourTypePalette) return FilterChoice::None;
    return level == kQuickestCompressingLevel ? FilterChoice::Up : FilterChoice::SubOrUp;
}

// A row in the file's byte order: the bitmap keeps blue, green, red.
void ToFileOrder(const PngPicture& picture, std::uint32_t y, std::uint8_t* line) {
    const std::uint8_t* row = picture.TopDownRow(y);
    if (picture.bytesPerPixel == 1) {
        std::copy_n(row, picture.width, line);
        return;
    }
    for (std::uint32_t x = 0; x < picture.width; ++x, row += 3, line += 3) {
        line[0] = row[2];
        line[1] = row[1];
        line[2] = row[0];
    }
}

// The filter that leaves the smaller differences, taken as signed bytes.
std::uint64_t Cost(const std::uint8_t* filtered, std::size_t bytes) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(filtered[i])));
    return sum;
}

void FilterUp(const std::uint8_t* line, const std::uint8_t* above, std::size_t bytes,
              std::uint8_t* out) {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(line[i] - above[i]);
}

void FilterSub(const std::uint8_t* line, std::size_t bytes, int bytesPerPixel, std::uint8_t* out) {
    const auto lag = static_cast<std::size_t>(bytesPerPixel);
    std::copy_n(line, std::min(lag, bytes), out);
    for (std::size_t i = lag; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(line[i] - line[i - lag]);
}

// Rows first..last-1 of the filtered data: each row is its filter's number, then its bytes.
void FilterRows(const PngPicture& picture, FilterChoice choice, std::uint32_t first,
                std::uint32_t last, std::uint8_t* out) {
    const std::size_t bytes = picture.LineBytes();
    std::vector<std::uint8_t> above(bytes, 0);
    std::vector<std::uint8_t> line(bytes);
    std::vector<std::uint8_t> sub(choice == FilterChoice::SubOrUp ? bytes : 0);
    if (first > 0 && choice != FilterChoice::None) ToFileOrder(picture, first - 1, above.data());
    for (std::uint32_t y = first; y < last; ++y, out += 1 + bytes) {
        std::uint8_t* filtered = out + 1;
        ToFileOrder(picture, y, choice == FilterChoice::None ? filtered : line.data());
        if (choice == FilterChoice::None) {
            out[0] = kFilterNone;
            continue;
        }
        FilterUp(line.data(), above.data(), bytes, filtered);
        out[0] = kFilterUp;
        if (choice == FilterChoice::SubOrUp) {
            FilterSub(line.data(), bytes, picture.bytesPerPixel, sub.data());
            if (Cost(sub.data(), bytes) < Cost(filtered, bytes)) {
                std::copy(sub.begin(), sub.end(), filtered);
                out[0] = kFilterSub;
            }
        }
        std::swap(above, line);
    }
}

struct BlockFree {
    void operator()(std::uint8_t* block) const { FreeBlock(block); }
};

// The rows as deflate takes them, in a block of the codec's allocator: a whole picture's worth,
// which it gives huge pages where the system has them, and which is left unset, since every
// byte of it is written.
struct Filtered {
    std::unique_ptr<std::uint8_t[], BlockFree> rows;
    std::size_t bytes = 0;

    const std::uint8_t* data() const { return rows.get(); }
    std::size_t size() const { return bytes; }
};

// Empty when the room cannot be had.
Filtered FilteredRows(const PngPicture& picture, FilterChoice choice, int threads) {
    const std::size_t stride = 1 + picture.LineBytes();
    Filtered filtered;
    filtered.rows.reset(static_cast<std::uint8_t*>(AllocFixed(stride * picture.height)));
    if (!filtered.rows) return filtered;
    filtered.bytes = stride * picture.height;
    const int strips =
        static_cast<int>(std::min<std::uint32_t>(picture.height, threads * kStripsPerThread));
    RunInParallel(strips, threads, [&](int strip) {
        const auto first =
            static_cast<std::uint32_t>(std::uint64_t{picture.height} * strip / strips);
        const auto last =
            static_cast<std::uint32_t>(std::uint64_t{picture.height} * (strip + 1) / strips);
        FilterRows(picture, choice, first, last, filtered.rows.get() + stride * first);
    });
    return filtered;
}

// The compressors' functions, once WritePng has found that they can be had.
const DeflateLibrary& Deflate() {
    return *OpenDeflateLibrary();
}

void PutBigEndian(std::uint32_t value, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

bool WriteChunk(std::FILE* file, const char (&type)[5], const std::uint8_t* data,
                std::size_t size) {
    std::array<std::uint8_t, 8> head{};
    PutBigEndian(static_cast<std::uint32_t>(size), head.data());
    std::copy_n(type, 4, head.begin() + 4);
    std::uint32_t crc = Deflate().libdeflate_crc32(0, head.data() + 4, 4);
    // A checksum of no bytes would start again from nothing.
    if (size != 0) crc = Deflate().libdeflate_crc32(crc, data, size);
    std::array<std::uint8_t, 4> tail{};
    PutBigEndian(crc, tail.data());
    return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
           (size == 0 || std::fwrite(data, 1, size, file) == size) &&
           std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

bool WriteHeaderChunks(const PngPicture& picture, std::FILE* file) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::array<std::uint8_t, 13> header{};
    PutBigEndian(picture.width, header.data());
    PutBigEndian(picture.height, header.data() + 4);
    header[8] = 8;  // bits a sample
    header[9] = picture.colourType;
    // Compression, filter method and interlace: deflate, adaptive, none.
    if (std::fwrite(kSignature, 1, sizeof kSignature, file) != sizeof kSignature ||
        !WriteChunk(file, "IHDR", header.data(), header.size()))
        return false;
    // The display's colours are taken as sRGB, as viewers would assume anyway.
    const std::uint8_t intent = kRenderingIntentPerceptual;
    if (!WriteChunk(file, "sRGB", &intent, 1)) return false;
    if (picture.colourType != kColourTypePalette) return true;
    std::array<std::uint8_t, kPaletteBytes> palette{};
    for (int i = 0; i < kPaletteEntries; ++i) {
        const std::uint8_t* entry = picture.colourTable + 4 * i;
        palette[3 * i] = entry[2];
        palette[3 * i + 1] = entry[1];
        palette[3 * i + 2] = entry[0];
    }
    return WriteChunk(file, "PLTE", palette.data(), palette.size());
}

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const {
        Deflate().libdeflate_free_compressor(compressor);
    }
};

#if defined(KVR_HAVE_ISAL)
// igzip packs a photo's rows two to three times as fast as libdeflate's fastest level, into a
// stream some 3-5% larger. It packs them in pieces side by side, each but the last ending on a
// byte without a final block, so that the pieces laid end to end are one stream: a piece starts
// with no history, which costs a photo a few hundred bytes, and the pieces are the same for any
// count of threads, so the file is too.
constexpr std::size_t kPackedPieceBytes = std::size_t{1} << 20;
// A zlib stream's first two bytes: deflate with a window of 32 KiB, the fastest level, and the
// check that makes the pair a multiple of 31.
constexpr std::uint8_t kZlibHeader[] = {0x78, 0x01};

// Past any expansion of incompressible rows: stored blocks and their headers.
constexpr std::size_t kPackedPieceRoom = kPackedPieceBytes + kPackedPieceBytes / 8 + 1024;

const IsalLibrary& Isal() {
    return *OpenIsalLibrary();
}

// A piece's room is left unset, so that only the pages its stream fills are ever touched.
struct PackedPiece {
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(ISAL_DEF_LVL1_SMALL);
    std::unique_ptr<std::uint8_t[]> out{new std::uint8_t[kPackedPieceRoom]};
    std::size_t size = 0;
    bool packed = false;
};

void Pack(const std::uint8_t* rows, std::size_t size, bool last, PackedPiece& piece) {
    isal_zstream z;
    Isal().isal_deflate_stateless_init(&z);
    z.level = 1;
    z.level_buf = piece.work.data();
    z.level_buf_size = static_cast<std::uint32_t>(piece.work.size());
    z.gzip_flag = IGZIP_DEFLATE;
    z.end_of_stream = last ? 1 : 0;
    z.flush = last ? NO_FLUSH : FULL_FLUSH;
    // igzip only reads its input, through a pointer its interface leaves writable.
    z.next_in = const_cast<std::uint8_t*>(rows);
    z.avail_in = static_cast<std::uint32_t>(size);
    z.next_out = piece.out.get();
    z.avail_out = static_cast<std::uint32_t>(kPackedPieceRoom);
    piece.packed = Isal().isal_deflate_stateless(&z) == COMP_OK;
    piece.size = z.total_out;
}

bool CompressQuickest(const Filtered& filtered, int threads, std::vector<std::uint8_t>& stream) {
    const std::size_t count =
        std::max<std::size_t>(1, (filtered.size() + kPackedPieceBytes - 1) / kPackedPieceBytes);
    std::vector<PackedPiece> pieces(count);
    RunInParallel(static_cast<int>(count), threads, [&](int p) {
        const std::size_t first = static_cast<std::size_t>(p) * kPackedPieceBytes;
        Pack(filtered.data() + first, std::min(kPackedPieceBytes, filtered.size() - first),
             static_cast<std::size_t>(p) + 1 == count, pieces[static_cast<std::size_t>(p)]);
    });
    std::size_t size = sizeof kZlibHeader + sizeof(std::uint32_t);
    for (const PackedPiece& piece : pieces) {
        if (!piece.packed) return false;
        size += piece.size;
    }
    stream.reserve(size);
    stream.assign(std::begin(kZlibHeader), std::end(kZlibHeader));
    for (const PackedPiece& piece : pieces)
        stream.insert(stream.end(), piece.out.get(), piece.out.get() + piece.size);
    std::array<std::uint8_t, 4> sum{};
    PutBigEndian(Isal().isal_adler32(1, filtered.data(), filtered.size()), sum.data());
    stream.insert(stream.end(), sum.begin(), sum.end());
    return true;
}
#endif

// The whole image as one zlib stream: compressing it in one piece lets a compressor for whole
// buffers do it, two to three times as fast as a streaming one at the same size.
bool Compress(const Filtered& filtered, int level, [[maybe_unused]] int threads,
              std::vector<std::uint8_t>& stream) {
#if defined(KVR_HAVE_ISAL)
    if (level == kQuickestCompressingLevel) return CompressQuickest(filtered, threads, stream);
#endif
    const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        Deflate().libdeflate_alloc_compressor(level));
    if (!compressor) return false;
    stream.resize(Deflate().libdeflate_zlib_compress_bound(compressor.get(), filtered.size()));
    const std::size_t size = Deflate().libdeflate_zlib_compress(
        compressor.get(), filtered.data(), filtered.size(), stream.data(), stream.size());
    stream.resize(size);
    return size != 0;
}

// Whether the libraries that compress at this level can be had: libdeflate, whose checksums
// every level takes, and igzip for the quickest.
bool CompressorsAtHand([[maybe_unused]] int level) {
    if (OpenDeflateLibrary() == nullptr) return false;
#if defined(KVR_HAVE_ISAL)
    if (level == kQuickestCompressingLevel) return OpenIsalLibrary() != nullptr;
#endif
    return true;
}

}  // namespace

bool WritePng(const std::uint8_t* bitmap, std::FILE* file, int level, int threads) {
    if (level < kFastestPngLevel || level > kSmallestPngLevel) return false;
    if (!CompressorsAtHand(level)) return false;
    if (threads <= 0) threads = std::min(AvailableThreads(), kMostUsefulThreads);
    const PngPicture picture = Describe(bitmap);
    std::vector<std::uint8_t> stream;
    {
        const Filtered filtered = FilteredRows(picture, FilterFor(picture, level), threads);
        if (!filtered.rows || !Compress(filtered, level, threads, stream)) return false;
    }
    if (!WriteHeaderChunks(picture, file)) return false;
    for (std::size_t at = 0; at < stream.size(); at += kIdatPieceBytes) {
        if (!WriteChunk(file, "IDAT", stream.data() + at,
                        std::min(kIdatPieceBytes, stream.size() - at)))
            return false;
    }
    return WriteChunk(file, "IEND", nullptr, 0);
}
#elif !defined(KVR_HAVE_STB)
bool WritePng(const std::uint8_t*, std::FILE*, int, int) {
    return false;
}
#endif

}  // namespace kvr::tool
