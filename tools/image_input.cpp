#include "tools/image_input.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "codec/format.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace kvr::tool {

namespace {

bool StartsWith(const Bytes& bytes, std::initializer_list<std::uint8_t> prefix) {
    if (bytes.size() < prefix.size()) return false;
    std::size_t i = 0;
    for (std::uint8_t byte : prefix) {
        if (bytes[i++] != byte) return false;
    }
    return true;
}

enum class Format { None, Png, Jpeg, Bmp, Pnm };

// The format that a picture's first bytes show.
Format FormatOf(const Bytes& bytes) {
    if (StartsWith(bytes, {0x89, 'P', 'N', 'G'})) return Format::Png;
    if (StartsWith(bytes, {0xFF, 0xD8})) return Format::Jpeg;
    if (StartsWith(bytes, {'B', 'M'})) return Format::Bmp;
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '2' && bytes[1] <= '6' &&
        bytes[1] != '4')
        return Format::Pnm;
    return Format::None;
}

// No picture within the pixel limit takes more than this many bytes a pixel (plain PPM text,
// the widest, at most 18), with this much room besides for headers and comments.
constexpr std::uint64_t kMostBytesAPixel = 24;
constexpr std::uint64_t kRoomBesidesPixels = std::uint64_t{1} << 20;

// Reads while the bytes can still be a picture: once the first ones show none, the rest is
// left unread (and the picture refused), so that endless input such as /dev/zero stops at once;
// input beyond what any picture within the pixel limit takes is refused.
Status ReadAll(std::FILE* file, Bytes& bytes, const ReadSettings& settings,
               const std::string& failure) {
    const std::uint64_t most =
        settings.maxPixels > (UINT64_MAX - kRoomBesidesPixels) / kMostBytesAPixel
            ? UINT64_MAX
            : settings.maxPixels * kMostBytesAPixel + kRoomBesidesPixels;
    std::uint8_t buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + count);
        if (FormatOf(bytes) == Format::None) break;
        if (bytes.size() > most) {
            return Status::Error("more than " + std::to_string(most) +
                                 " bytes, beyond any picture within the pixel limit");
        }
    }
    if (std::ferror(file) != 0) return Status::Error(failure + std::strerror(errno));
    return Status::Ok();
}

}  // namespace

Status CheckPictureSize(std::uint64_t width, std::uint64_t height, const ReadSettings& settings) {
    if (width == 0 || height == 0) return Status::Error("the picture has no pixels");
    if (width > kMaxDimension || height > kMaxDimension) {
        return Status::Error("the picture is " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels; the format holds at most " +
                             std::to_string(kMaxDimension) + " a side");
    }
    // The limit itself is allowed: 3 x 2 pixels pass with maxPixels 6 and fail with 5. The sides
    // were bounded first, so the product is not taken of arbitrary 64-bit numbers.
    if (width * height > settings.maxPixels) {
        return Status::Error("the picture is " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels, more than the decoder's limit of " +
                             std::to_string(settings.maxPixels) +
                             ": raise --max-pixels to encode it, and to decode it later");
    }
    return Status::Ok();
}

Status ReadPicture(const Bytes& bytes, encoder::SourceImage& image, const ReadSettings& settings,
                   ReadNotes* notes) {
    switch (FormatOf(bytes)) {
        case Format::Png:
            return ReadPng(bytes, image, settings, notes);
        case Format::Jpeg:
            return ReadJpeg(bytes, image, settings);
        case Format::Bmp:
            return ReadBmp(bytes, image, settings);
        case Format::Pnm:
            return ReadPnm(bytes, image, settings);
        case Format::None:
            break;
    }
    return Status::Error("not a picture this tool reads (PNG, JPEG, BMP, PPM or PGM)");
}

Status ReadPictureFile(const std::string& name, encoder::SourceImage& image,
                       const ReadSettings& settings, ReadNotes* notes) {
    Bytes bytes;
    if (name == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        KVR_RETURN_IF_ERROR(ReadAll(stdin, bytes, settings, "cannot read standard input: "));
    } else {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "rb"),
                                                             std::fclose);
        if (file == nullptr)
            return Status::Error("cannot be opened: " + std::string(std::strerror(errno)));
        // Room for a regular file's bytes at once, rather than moving them at every growth.
        std::error_code error;
        if (std::filesystem::is_regular_file(name, error))
            bytes.reserve(static_cast<std::size_t>(std::filesystem::file_size(name, error)));
        KVR_RETURN_IF_ERROR(ReadAll(file.get(), bytes, settings, "cannot be read: "));
    }
    return ReadPicture(bytes, image, settings, notes);
}

}  // namespace kvr::tool
