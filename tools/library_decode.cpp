#include "tools/library_decode.h"

#include <cstdio>
#include <string>

#include "kvr/kvr.h"
#include "libkvr/decoder_handle.h"

namespace kvr::tool {

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// The room a bitmap's block is made with: up to the end of its last huge page where at most half
// a MiB of that would go unused, so that the bitmap's last rows, too, are filled by one fault
// rather than by hundreds of small pages' faults. Unlike a plane's, every row of the bitmap is
// written, and the rows it has already written stay: the unused end is all it costs.
std::size_t BitmapRoom(std::size_t capacity) {
    const std::size_t whole = (capacity / kHugePageBytes + 1) * kHugePageBytes;
    return capacity % kHugePageBytes != 0 && whole - capacity <= kHugePageBytes / 4 ? whole
                                                                                    : capacity;
}

Status Failure(kvr_status status, const std::vector<std::uint8_t>& file,
               const DecodeOptions& options) {
    if (status != KVR_ERROR_TOO_MANY_PIXELS) return Status::Error(kvr_status_string(status));
    // The facts are read without a limit, so that the message can say what keeps it out.
    kvr_info info{};
    (void)kvr_read_info(file.data(), file.size(), &info);
    // The fixed words take 61 characters and the three numbers at most 10, 10 and 20, so the
    // longest message fits.
    char text[160];
    std::snprintf(text, sizeof text,
                  "The image is too large to decompress: %u x %u pixels, more than %llu.",
                  info.width, info.height, static_cast<unsigned long long>(options.maxPixels));
    return Status::Error(text);
}

kvr_status Configure(kvr_decoder* decoder, const DecodeOptions& options,
                     const std::vector<std::uint8_t>& file) {
    // A decoder that could not be made is caught here, which lets DecodeBitmap pass its handle on
    // unchecked.
    if (decoder == nullptr) return KVR_ERROR_OUT_OF_MEMORY;
    kvr_status status = kvr_decoder_set_display_depth(decoder, options.displayBitsPerPixel);
    if (status == KVR_OK) status = kvr_decoder_set_dither(decoder, options.dither);
    if (status == KVR_OK) status = kvr_decoder_set_colormap(decoder, options.colormap);
    if (status == KVR_OK) status = kvr_decoder_set_max_pixels(decoder, options.maxPixels);
    // Zero or less leaves the number of threads to the library.
    if (status == KVR_OK && options.threads > 0)
        status = kvr_decoder_set_threads(decoder, options.threads);
    if (status == KVR_OK) status = kvr_decoder_set_scale(decoder, options.scale);
    if (status == KVR_OK) status = kvr_decoder_set_input(decoder, file.data(), file.size());
    return status;
}

}  // namespace

Status DecodeBitmap(const std::vector<std::uint8_t>& file, const DecodeOptions& options,
                    BitmapBytes& bitmap, std::uint64_t* missingBytes) {
    const DecoderHandle decoder = NewDecoder();
    kvr_status status = Configure(decoder.get(), options, file);
    std::size_t capacity = 0;
    if (status == KVR_OK) status = kvr_decoder_bitmap_capacity(decoder.get(), &capacity);
    if (status != KVR_OK) return Failure(status, file, options);
    bitmap.reserve(BitmapRoom(capacity));
    bitmap.resize(capacity);
    status = kvr_decoder_set_bitmap_buffer(decoder.get(), bitmap.data(), bitmap.size());
    if (status == KVR_OK) status = kvr_decoder_decode(decoder.get());
    if (status == KVR_OK && missingBytes != nullptr)
        status = kvr_decoder_get_missing_bytes(decoder.get(), missingBytes);
    return status == KVR_OK ? Status::Ok() : Failure(status, file, options);
}

}  // namespace kvr::tool
