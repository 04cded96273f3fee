// The library's face for the page scripts (kvr.js), through its C interface alone: one decode at
// a time, each level handed to the script as RGBA pixels while the decode runs, and the results
// kept for the script to copy out until the next decode.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "kvr/kvr.h"

namespace {

// A block that every byte of is written before it is read: not cleared first, and its lack
// reported, where the module (built without exceptions) would stop at a failing std::vector.
class Bytes {
  public:
    bool Resize(std::size_t size) {
        if (size != size_) {
            data_.reset(new (std::nothrow) std::uint8_t[size]);
            size_ = data_ != nullptr ? size : 0;
        }
        return size_ == size;
    }
    std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

struct Results {
    Bytes frame;  // the RGBA pixels of the level being handed over
    Bytes pixels;
    Bytes bitmapFile;
    std::string report;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Results results;

// Returns what the script's onFrame returns: non-zero stops the decode.
EM_JS(int, HandFrameToScript,
      (int level, int levels, int width, int height, const std::uint8_t* rgba),
      { return Module["onFrame"] ? Module["onFrame"](level, levels, width, height, rgba) : 0; });

int HandOverLevel(void*, const kvr_frame* frame) {
    const std::size_t stride = 4 * std::size_t{frame->width};
    if (!results.frame.Resize(stride * frame->height)) return 1;
    if (kvr_frame_get_pixels(frame, KVR_FORMAT_RGBA, results.frame.data(), stride) != KVR_OK)
        return 1;
    return HandFrameToScript(frame->level, frame->levels, static_cast<int>(frame->width),
                             static_cast<int>(frame->height), results.frame.data());
}

kvr_status Configure(kvr_decoder* decoder, int displayDepth, int dither, int colormap, int frames) {
    // A page's worker has no threads of its own to share the work with.
    kvr_status status = kvr_decoder_set_threads(decoder, 1);
    if (status == KVR_OK) status = kvr_decoder_set_display_depth(decoder, displayDepth);
    if (status == KVR_OK) status = kvr_decoder_set_dither(decoder, dither);
    if (status == KVR_OK) status = kvr_decoder_set_colormap(decoder, colormap);
    if (status == KVR_OK && frames != 0)
        status = kvr_decoder_set_level_hook(decoder, HandOverLevel, nullptr);
    return status;
}

// What the script asks for, as the bits of `outputs`.
constexpr int kPixels = 1;
constexpr int kBitmapFile = 2;

kvr_status KeepPixels(const kvr_decoder* decoder) {
    const std::size_t stride = 4 * std::size_t{results.width};
    if (!results.pixels.Resize(stride * results.height)) return KVR_ERROR_OUT_OF_MEMORY;
    return kvr_decoder_get_pixels(decoder, KVR_FORMAT_RGBA, results.pixels.data(), stride);
}

kvr_status KeepBitmapFile(const kvr_decoder* decoder) {
    std::size_t size = 0;
    const kvr_status status = kvr_decoder_get_bitmap_file(decoder, nullptr, 0, &size);
    if (status != KVR_OK) return status;
    if (!results.bitmapFile.Resize(size)) return KVR_ERROR_OUT_OF_MEMORY;
    return kvr_decoder_get_bitmap_file(decoder, results.bitmapFile.data(), size, &size);
}

kvr_status KeepResults(const kvr_decoder* decoder, int outputs) {
    kvr_status status = kvr_decoder_get_size(decoder, &results.width, &results.height, nullptr);
    if (status == KVR_OK && (outputs & kPixels) != 0) status = KeepPixels(decoder);
    if (status == KVR_OK && (outputs & kBitmapFile) != 0) status = KeepBitmapFile(decoder);
    return status;
}

}  // namespace

extern "C" {

// The file's facts into `facts`: width, height, levels, bits per pixel, minor version.
EMSCRIPTEN_KEEPALIVE int kvrweb_read_info(const std::uint8_t* data, std::size_t size,
                                          std::int32_t* facts) {
    kvr_info info{};
    const kvr_status status = kvr_read_info(data, size, &info);
    facts[0] = static_cast<std::int32_t>(info.width);
    facts[1] = static_cast<std::int32_t>(info.height);
    facts[2] = info.levels;
    facts[3] = info.bits_per_pixel;
    facts[4] = info.version_minor;
    return status;
}

// `outputs`: 1 for the RGBA pixels, 2 for the bitmap file, or both.
EMSCRIPTEN_KEEPALIVE int kvrweb_decode(const std::uint8_t* data, std::size_t size, int displayDepth,
                                       int dither, int colormap, int frames, int outputs) {
    results = Results{};
    kvr_decoder* decoder = nullptr;
    kvr_status status = kvr_decoder_create(&decoder);
    if (status == KVR_OK) status = Configure(decoder, displayDepth, dither, colormap, frames);
    if (status == KVR_OK) status = kvr_decoder_set_input(decoder, data, size);
    if (status == KVR_OK) status = kvr_decoder_decode(decoder);
    if (status == KVR_OK) status = KeepResults(decoder, outputs);
    kvr_decoder_destroy(decoder);
    results.frame = Bytes{};
    return status;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvrweb_width() {
    return results.width;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kvrweb_height() {
    return results.height;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kvrweb_pixels() {
    return results.pixels.data();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kvrweb_bitmap_file() {
    return results.bitmapFile.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t kvrweb_bitmap_file_size() {
    return results.bitmapFile.size();
}

// The report's text, kept until the next call; the scales and the display are the page's.
EMSCRIPTEN_KEEPALIVE const char* kvrweb_report(double decodeSeconds, std::int32_t fileSize,
                                               std::int32_t width, std::int32_t height,
                                               int bitsPerPixel, double xScale, double yScale,
                                               int lowColourDisplay, int dither, int incremental) {
    const std::int64_t rowBytes = (std::int64_t{width} * (bitsPerPixel / 8) + 3) / 4 * 4;
    kvr_report report{};
    report.decode_seconds = decodeSeconds;
    report.width = width;
    report.height = height;
    report.x_scale = xScale;
    report.y_scale = yScale;
    report.file_size = fileSize;
    report.bitmap_size = static_cast<std::int32_t>(rowBytes * height);
    report.compression_ratio =
        fileSize == 0 ? 0.0
                      : static_cast<double>(report.bitmap_size) / static_cast<double>(fileSize);
    report.bits_per_pixel = bitsPerPixel;
    report.low_colour_display = lowColourDisplay;
    // Delivery turns dithering off for grey pictures, and the report says so.
    report.dither = bitsPerPixel == 8 ? 0 : dither;
    report.incremental = incremental;
    results.report.assign(kvr_format_report(&report, nullptr, 0), '\0');
    kvr_format_report(&report, results.report.data(), results.report.size() + 1);
    return results.report.c_str();
}

}  // extern "C"
