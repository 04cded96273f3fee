#include "tools/compressed_input.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kvr/kvr.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace kvr::tool {

namespace {

// What the first bytes can already tell: a file of another kind, or of a version or geometry
// that no decode would take. A cut header is only not there yet, and the pixel limit is the
// decoder's to apply.
bool RefusedByItsStart(kvr_status status) {
    return status == KVR_ERROR_NOT_AN_IMAGE || status == KVR_ERROR_UNSUPPORTED_VERSION ||
           status == KVR_ERROR_BAD_HEADER;
}

}  // namespace

std::uint64_t MostCompressedBytes(std::uint64_t maxPixels) {
    constexpr std::uint64_t kLargestHeader = std::uint64_t{1} << 20;
    constexpr std::uint64_t kBytesPerPixel = 4;
    // The limit is tested by division before multiplying, so a huge one saturates instead of
    // wrapping. For 16 pixels the result is 64 + 1048576 = 1048640.
    return maxPixels > (UINT64_MAX - kLargestHeader) / kBytesPerPixel
               ? UINT64_MAX
               : maxPixels * kBytesPerPixel + kLargestHeader;
}

Status ReadCompressed(std::FILE* in, const std::string& name, std::uint64_t maxPixels,
                      std::vector<std::uint8_t>& bytes, std::uint64_t size) {
    const std::uint64_t most = MostCompressedBytes(maxPixels);
    bool startChecked = false;
    std::uint8_t piece[65536];
    std::size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, in)) > 0) {
        if (bytes.size() + got > most) {
            return Status::Error(name + ": more data than a picture within the pixel limit holds");
        }
        bytes.insert(bytes.end(), piece, piece + got);
        if (!startChecked) {
            kvr_info info{};
            const kvr_status status = kvr_read_info(bytes.data(), bytes.size(), &info);
            if (RefusedByItsStart(status))
                return Status::Error(name + ": " + kvr_status_string(status));
            startChecked = status != KVR_ERROR_TRUNCATED;
            // One block for the whole file rather than one for each doubling, each copied into
            // and faulted in afresh.
            if (startChecked && size <= most && size <= SIZE_MAX)
                bytes.reserve(static_cast<std::size_t>(size));
        }
    }
    if (std::ferror(in) != 0)
        return Status::Error(name + ": cannot be read: " + std::strerror(errno));
    return Status::Ok();
}

std::string InputName(const std::string& name) {
    return name == "-" ? "standard input" : name;
}

Status ReadCompressedFile(const std::string& name, std::uint64_t maxPixels,
                          std::vector<std::uint8_t>& bytes) {
    if (name == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        return ReadCompressed(stdin, InputName(name), maxPixels, bytes);
    }
    errno = 0;
    std::FILE* in = std::fopen(name.c_str(), "rb");
    if (in == nullptr) return Status::Error(name + ": cannot be opened: " + std::strerror(errno));
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(name, unknown);
    errno = 0;
    const Status read = ReadCompressed(in, name, maxPixels, bytes, unknown ? 0 : size);
    std::fclose(in);
    return read;
}

}  // namespace kvr::tool
