// The library's C interface as a program uses it: options of the input's choosing (some out of
// range), the file handed over whole or appended in pieces of random sizes while its facts are
// read as it grows, the bitmap in the decoder's block or in the caller's (sometimes a byte too
// small), and a level hook that reads every frame and may ask the decode to stop.
//
// Input: display depth (0 to 33), dither and colormap (0 to 2), threads (0 to 5), the hook (0
// none, 1 never stops, n stops at frame n - 2), the pieces (0: whole, else the seed of their
// sizes), the bitmap buffer (0 the decoder's, 1 exact, 2 a byte short), the pixel format, then
// the file.
//
// Every call must give a status of the interface; a decode must end as the plain decode of the
// whole file with the same options does (same status, same bitmap), unless its hook stopped it,
// when it must say so, or its buffer was short of a header's needs, when it must say that.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kvr/kvr.h"

namespace kvr {
namespace {

using fuzz::Require;

constexpr std::uint64_t kFuzzMaxPixels = 1 << 14;

struct Options {
    int display;
    int dither;
    int colormap;
    int threads;
    unsigned hook;
    unsigned pieces;
    unsigned buffer;
    kvr_pixel_format format;
};

Options OptionsOf(fuzz::InputReader& input) {
    Options options{};
    options.display = static_cast<int>(input.Below(34));
    options.dither = static_cast<int>(input.Below(3));
    options.colormap = static_cast<int>(input.Below(3));
    options.threads = static_cast<int>(input.Below(6));
    options.hook = input.Byte();
    options.pieces = input.Byte();
    options.buffer = input.Below(3);
    options.format = input.Flag() ? KVR_FORMAT_RGBA : KVR_FORMAT_RGB;
    return options;
}

bool IsStatus(kvr_status status) {
    const char* text = kvr_status_string(status);
    return status >= KVR_OK && status <= KVR_ERROR_BUFFER_TOO_SMALL && text != nullptr &&
           *text != '\0';
}

// A setter's answer: OK for a value it takes, the argument refused otherwise.
void RequireSetting(kvr_status status, bool valid, const char* what) {
    Require(status == (valid ? KVR_OK : KVR_ERROR_INVALID_ARGUMENT), what);
}

void SetOptions(kvr_decoder* decoder, const Options& options) {
    RequireSetting(kvr_decoder_set_display_depth(decoder, options.display),
                   options.display >= 1 && options.display <= 32, "display depths 1 to 32");
    RequireSetting(kvr_decoder_set_dither(decoder, options.dither), options.dither <= 1,
                   "dither 0 or 1");
    RequireSetting(kvr_decoder_set_colormap(decoder, options.colormap), options.colormap <= 1,
                   "colormap 0 or 1");
    RequireSetting(kvr_decoder_set_threads(decoder, options.threads), options.threads >= 1,
                   "at least one thread");
    RequireSetting(kvr_decoder_set_max_pixels(decoder, kFuzzMaxPixels), true, "a pixel limit");
}

// What the hook saw, and when it stops the decode.
struct HookState {
    int stopAt;  // the frame at which it asks to stop, or -1
    int frames = 0;
    bool stopped = false;
    kvr_pixel_format format;
};

int LevelHook(void* user, const kvr_frame* frame) {
    auto& state = *static_cast<HookState*>(user);
    Require(frame != nullptr && frame->level == state.frames && frame->level < frame->levels,
            "frames come level by level, from the coarsest");
    Require(frame->width > 0 && frame->height > 0 &&
                (frame->bits_per_pixel == 8 || frame->bits_per_pixel == 24),
            "a frame has a size and 8 or 24 bits per pixel");
    Require(
        frame->stride >= (frame->width * static_cast<std::size_t>(frame->bits_per_pixel) + 7) / 8,
        "a frame's rows hold its pixels");
    const std::size_t stride = frame->width * std::size_t{4};
    std::vector<std::uint8_t> pixels(stride * frame->height);
    Require(kvr_frame_get_pixels(frame, state.format, pixels.data(), stride) == KVR_OK,
            "a frame's pixels can be had");
    ++state.frames;
    if (frame->level != state.stopAt) return 0;
    state.stopped = true;
    return 1;
}

// Hands the file over in pieces, reading its facts as it grows: once they are there, more
// bytes do not change the picture's size.
void AppendInPieces(kvr_decoder* decoder, const std::vector<std::uint8_t>& file, unsigned seed) {
    std::uint32_t random = seed * 2654435761u;
    std::uint32_t width = 0, height = 0;
    for (std::size_t done = 0; done < file.size();) {
        random = random * 1664525u + 1013904223u;
        const std::size_t piece =
            std::min<std::size_t>(1 + (random >> 16) % (seed * 16), file.size() - done);
        Require(kvr_decoder_append(decoder, file.data() + done, piece) == KVR_OK,
                "a piece is taken");
        done += piece;
        kvr_info info{};
        const kvr_status status = kvr_decoder_read_info(decoder, &info);
        Require(IsStatus(status), "the facts so far have a status");
        if (status != KVR_OK) continue;
        Require(width == 0 || (info.width == width && info.height == height),
                "the picture's size stays as it grows");
        width = info.width;
        height = info.height;
    }
}

struct Outcome {
    kvr_status status;
    std::vector<std::uint8_t> bitmap;
};

Outcome Finish(kvr_decoder* decoder, kvr_status status, kvr_pixel_format format,
               const std::vector<std::uint8_t>& buffer) {
    Require(IsStatus(status), "the decode has a status");
    if (status != KVR_OK) return {status, {}};
    std::uint32_t width = 0, height = 0;
    int bits = 0;
    Require(kvr_decoder_get_size(decoder, &width, &height, &bits) == KVR_OK && width > 0 &&
                height > 0 && (bits == 8 || bits == 24),
            "a decoded picture has a size and 8 or 24 bits per pixel");
    const std::uint8_t* bitmap = nullptr;
    std::size_t size = 0;
    Require(kvr_decoder_get_bitmap(decoder, &bitmap, &size) == KVR_OK && bitmap != nullptr,
            "a decoded picture has its bitmap");
    Require(buffer.empty() ||
                (bitmap >= buffer.data() && bitmap + size <= buffer.data() + buffer.size()),
            "a bitmap made in the caller's buffer lies inside it");
    const std::size_t stride = width * std::size_t{format == KVR_FORMAT_RGBA ? 4u : 3u};
    std::vector<std::uint8_t> pixels(stride * height);
    Require(kvr_decoder_get_pixels(decoder, format, pixels.data(), stride) == KVR_OK,
            "a decoded picture's pixels can be had");
    return {status, {bitmap, bitmap + size}};
}

// The plain decode: the whole file, one thread, no hook, the decoder's own block.
Outcome PlainDecode(const Options& options, const std::vector<std::uint8_t>& file) {
    kvr_decoder* decoder = nullptr;
    Require(kvr_decoder_create(&decoder) == KVR_OK, "a decoder can be made");
    Options plain = options;
    plain.threads = 1;
    SetOptions(decoder, plain);
    Require(kvr_decoder_set_input(decoder, file.data(), file.size()) == KVR_OK,
            "a whole file is taken");
    const Outcome outcome = Finish(decoder, kvr_decoder_decode(decoder), options.format, {});
    kvr_decoder_destroy(decoder);
    return outcome;
}

}  // namespace

namespace fuzz {

int Initialize() {
    return 0;
}

int TestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const Options options = OptionsOf(input);
    const std::vector<std::uint8_t> file = input.Rest();

    kvr_decoder* decoder = nullptr;
    Require(kvr_decoder_create(&decoder) == KVR_OK, "a decoder can be made");
    const std::uint8_t* none = nullptr;
    std::size_t noSize = 0;
    Require(kvr_decoder_get_bitmap(decoder, &none, &noSize) == KVR_ERROR_INVALID_ARGUMENT,
            "no bitmap before a decode");
    SetOptions(decoder, options);
    HookState hook{static_cast<int>(options.hook) - 2, 0, false, options.format};
    if (options.hook != 0)
        Require(kvr_decoder_set_level_hook(decoder, LevelHook, &hook) == KVR_OK, "a hook is set");
    if (options.pieces == 0) {
        Require(kvr_decoder_set_input(decoder, file.data(), file.size()) == KVR_OK,
                "a whole file is taken");
    } else {
        AppendInPieces(decoder, file, options.pieces);
    }

    std::vector<std::uint8_t> buffer;
    std::size_t capacity = 0;
    const bool ownBuffer =
        options.buffer != 0 && kvr_decoder_bitmap_capacity(decoder, &capacity) == KVR_OK;
    if (ownBuffer) {
        buffer.resize(capacity - (options.buffer == 2 ? 1 : 0));
        Require(kvr_decoder_set_bitmap_buffer(decoder, buffer.data(), buffer.size()) == KVR_OK,
                "a buffer is taken");
    }
    const Outcome outcome = Finish(decoder, kvr_decoder_decode(decoder), options.format, buffer);
    kvr_decoder_destroy(decoder);

    const Outcome plain = PlainDecode(options, file);
    if (hook.stopped) {
        Require(outcome.status == KVR_ERROR_ABORTED, "a decode the hook stopped says so");
    } else if (ownBuffer && options.buffer == 2) {
        // The buffer is checked once the header is, before anything else of the file.
        Require(outcome.status == KVR_ERROR_BUFFER_TOO_SMALL, "a short buffer is refused");
    } else {
        Require(outcome.status == plain.status, "the decode ends as the plain one does");
        Require(outcome.bitmap == plain.bitmap, "the picture is the plain decode's");
    }
    return 0;
}

}  // namespace fuzz
}  // namespace kvr
