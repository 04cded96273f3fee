/*
 * Decides from a few header bytes whether a picture can be decoded, and computes the sizes its
 * buffers need. The file and byte-stream entry points each wrap their input in a HeaderSource and
 * pass it to ExamineHeader with the total size, so both get the same checks in the same order. The
 * pixel limit is shared by the whole module and read at each examination, so a change counts from
 * the next one.
 */
#include "host/file_header.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "codec/header_check.h"
#include "codec/image_geometry.h"
#include "codec/little_endian.h"
#include "platform/win_api.h"

namespace kvr {

namespace {

std::uint64_t maxPixels = kDefaultMaxPixels;

// Where the header is read from: the delivered file on disk, or the bytes of a stream.
class HeaderSource {
  public:
    virtual ~HeaderSource() = default;
    // Reads `count` bytes at `offset`; false when they are not all there.
    virtual bool ReadAt(long offset, std::uint8_t* destination, std::size_t count) = 0;
};

class HeaderFile : public HeaderSource {
  public:
    explicit HeaderFile(const char* name) : file_(std::fopen(name, "rb")) {}
    ~HeaderFile() override {
        if (file_ != nullptr) std::fclose(file_);
    }
    // The object owns the open file; a copy would close the same handle twice.
    HeaderFile(const HeaderFile&) = delete;
    HeaderFile& operator=(const HeaderFile&) = delete;

    bool IsOpen() const { return file_ != nullptr; }

    // Call only after IsOpen has returned true, because the handle goes to fseek unchecked.
    bool ReadAt(long offset, std::uint8_t* destination, std::size_t count) override {
        return std::fseek(file_, offset, SEEK_SET) == 0 &&
               std::fread(destination, 1, count, file_) == count;
    }

  private:
    std::FILE* file_;
};

class HeaderBytes : public HeaderSource {
  public:
    // Borrows the bytes without copying them, so they must outlive this object.
    HeaderBytes(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    bool ReadAt(long offset, std::uint8_t* destination, std::size_t count) override {
        const auto start = static_cast<std::size_t>(offset);
        // Testing start first keeps the subtraction from wrapping, and subtracting avoids an
        // overflow in start + count. With 17 bytes, a read of 4 at offset 16 finds only 1 left and
        // fails.
        if (start > size_ || count > size_ - start) return false;
        std::copy_n(bytes_ + start, count, destination);
        return true;
    }

  private:
    const std::uint8_t* bytes_;
    std::size_t size_;
};

// The width and height, each 1 to 32767; false when they cannot be read or are out of range.
bool ReadDimensions(HeaderSource& file, HeaderFacts& facts) {
    std::uint8_t dimensions[4];
    if (!file.ReadAt(kOffsetWidth, dimensions, sizeof dimensions)) return false;
    facts.width = LoadLE16(dimensions);
    facts.height = LoadLE16(dimensions + 2);
    return facts.width != 0 && facts.width <= kMaxDimension && facts.height != 0 &&
           facts.height <= kMaxDimension;
}

}  // namespace

void SetMaxPixels(std::uint64_t pixels) {
    maxPixels = pixels;
}

std::uint64_t MaxPixels() {
    return maxPixels;
}

std::int16_t AnnouncedBitsPerPixel(int colourType) {
    if (!IsKnownColourType(colourType)) {
        // MessageBoxA returns only once the box is dismissed, so examining such a header blocks
        // its caller until then.
        MessageBoxA(nullptr, "Color Type unknown, setting bpp to 24!!!", "DEBUG", MB_OK);
    }
    return BitsPerPixelOfColourType(colourType);
}

namespace {

HeaderVerdict ExamineHeader(HeaderSource& file, std::uintmax_t size, HeaderFacts& facts) {
    std::uint8_t start[6];
    // The order matters: the size limit comes before any read, and the dimensions are trusted to
    // be at their offset only once the signature matches.
    if (size > kMaxFileBytes || !file.ReadAt(0, start, sizeof start) ||
        !HasReadableSignature(start, sizeof start) || !ReadDimensions(file, facts)) {
        return HeaderVerdict::NotAnImage;
    }
    // Tested after the dimensions are stored, so the caller can report them, and before the colour
    // type is read, so an oversized picture raises no message box.
    if (!WithinPixelLimit(facts.width, facts.height, maxPixels))
        return HeaderVerdict::TooManyPixels;

    // The colour type is read for every version, so that the bitmap's depth always agrees with
    // the image the decoder makes.
    std::uint8_t colourType[2];
    const HeaderLayout& layout = HeaderLayoutFor(start[kOffsetVersionMinor]);
    if (!file.ReadAt(layout.colourTypeOffset, colourType, sizeof colourType))
        return HeaderVerdict::NotAnImage;
    const std::int16_t depth = AnnouncedBitsPerPixel(LoadLE16(colourType));
    // Kept in 64 bits until it is checked: 32767 by 32767 at 24 bits has rows of 98301 bytes,
    // padded to 98304, and needs 3221127168 bytes, more than an int32_t holds.
    const std::uint64_t pixelBytes = PixelArrayBytes(facts.width, facts.height, depth);
    if (pixelBytes > kMaxPixelArrayBytes) return HeaderVerdict::NotAnImage;
    // These three fields are filled only on acceptance; both narrowing casts rely on the limits
    // checked above.
    facts.fileSize = static_cast<std::int32_t>(size);
    facts.pixelArrayBytes = static_cast<std::int32_t>(pixelBytes);
    facts.bitsPerPixel = depth;
    return HeaderVerdict::Accepted;
}

}  // namespace

HeaderVerdict ExamineFileHeader(const char* fileName, HeaderFacts& facts) {
    HeaderFile file(fileName);
    if (!file.IsOpen()) return HeaderVerdict::NotAnImage;
    std::error_code error;
    // The error_code overload reports a failed size query as a value, which becomes a refusal
    // instead of an exception.
    const std::uintmax_t size = std::filesystem::file_size(fileName, error);
    return error ? HeaderVerdict::NotAnImage : ExamineHeader(file, size, facts);
}

HeaderVerdict ExamineHeaderBytes(const std::uint8_t* bytes, std::size_t size, HeaderFacts& facts) {
    HeaderBytes source(bytes, size);
    return ExamineHeader(source, size, facts);
}

int ReadFileHeader(const char* fileName, std::int32_t* fileSize, std::int32_t* pixelArrayBytes,
                   std::int16_t* bitsPerPixel) {
    HeaderFacts facts;
    // Every refusal becomes 0 here, including too many pixels, and leaves the three outputs
    // untouched.
    if (ExamineFileHeader(fileName, facts) != HeaderVerdict::Accepted) return 0;
    *fileSize = facts.fileSize;
    *pixelArrayBytes = facts.pixelArrayBytes;
    *bitsPerPixel = facts.bitsPerPixel;
    return 1;
}

}  // namespace kvr
