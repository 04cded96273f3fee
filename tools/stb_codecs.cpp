// PNG and JPEG for builds without libpng, libjpeg and libdeflate (the Windows tools): reading
// through the header-only codecs of stb_image, PNG writing through stb_image_write with zlib's
// compressor. Where those libraries are at hand (png_reader.cpp, jpeg_reader.cpp,
// image_output.cpp) they are used instead.
#if defined(KVR_HAVE_STB) && \
    !(defined(KVR_HAVE_PNG) && defined(KVR_HAVE_JPEG) && defined(KVR_HAVE_LIBDEFLATE))

#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tools/decoded_picture.h"
#include "tools/image_output.h"
#include "tools/image_readers.h"

namespace {

// zlib's compressor for stb_image_write, whose own is slower and makes larger files; the block
// is stb's to free.
unsigned char* CompressWithZlib(unsigned char* data, int size, int* compressedSize, int level) {
    // The worst-case size, so compress2 does not run out of room; that call then replaces it with
    // the length really used.
    uLongf bound = compressBound(static_cast<uLong>(size));
    // Taken from malloc because stb_image_write releases the block with free by default.
    auto* out = static_cast<unsigned char*>(std::malloc(bound));
    if (out == nullptr) return nullptr;
    if (compress2(out, &bound, data, static_cast<uLong>(size), level) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *compressedSize = static_cast<int>(bound);
    return out;
}

}  // namespace

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// Must be defined before the header below is included, and the function declared before it, since
// the implementation is compiled right there.
#define STBIW_ZLIB_COMPRESS CompressWithZlib
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace kvr::tool {

namespace {

// Lets a unique_ptr own stb's pixels, so they are released on each way out of ReadWithStb.
struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// Pixels of `channels` bytes, grey or RGB with or without alpha, put over the background.
void Flatten(const stbi_uc* in, int channels, const ReadSettings& settings,
             encoder::SourceImage& image) {
    const bool colour = channels >= 3;
    const bool alpha = channels == 2 || channels == 4;
    const bool greyBackground = settings.background[0] == settings.background[1] &&
                                settings.background[1] == settings.background[2];
    // Grey with alpha over a coloured background has to become RGB, since the background shows
    // through. Opaque grey stays at one channel whatever the background.
    image.channels = colour || (alpha && !greyBackground) ? 3 : 1;
    const std::size_t pixels = std::size_t{image.width} * image.height;
    image.pixels.resize(pixels * static_cast<std::size_t>(image.channels));
    std::uint8_t* out = image.pixels.data();
    for (std::size_t i = 0; i < pixels; ++i, in += channels) {
        // Alpha is the last byte of a pixel. Without one, 255 makes the blend below return the
        // sample unchanged.
        const int a = alpha ? in[channels - 1] : 255;
        for (int c = 0; c < image.channels; ++c) {
            // A grey source gives the same sample to each output channel. The 127 rounds to the
            // nearest value: sample 100 with alpha 51 over 200 gives (5100 + 40800 + 127) / 255 =
            // 180.
            const int v = in[colour ? c : 0];
            *out++ =
                static_cast<std::uint8_t>((v * a + settings.background[c] * (255 - a) + 127) / 255);
        }
    }
}

// Shared by the JPEG and PNG readers; the kind only serves the messages. The image is changed only
// once the decode has succeeded.
Status ReadWithStb(const Bytes& bytes, const char* kind, encoder::SourceImage& image,
                   const ReadSettings& settings, ReadNotes* notes) {
    // stb_image takes the length as an int, so it is capped to keep the conversion from turning
    // negative.
    const auto size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX));
    int width = 0, height = 0, channels = 0;
    // Reads the header only, so that the size is checked before stb_image allocates the pixels.
    if (stbi_info_from_memory(bytes.data(), size, &width, &height, &channels) == 0)
        return Status::Error(std::string("cannot read the ") + kind + ": " + stbi_failure_reason());
    KVR_RETURN_IF_ERROR(CheckPictureSize(static_cast<std::uint64_t>(width),
                                         static_cast<std::uint64_t>(height), settings));
    // The final 0 asks for the file's own channels, so the count tells Flatten how the pixels are
    // laid out.
    const std::unique_ptr<stbi_uc, StbFree> pixels(
        stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 0));
    if (pixels == nullptr)
        return Status::Error(std::string("cannot read the ") + kind + ": " + stbi_failure_reason());
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    // Two channels are grey with alpha and four are RGB with alpha. The note is set even if each
    // pixel turns out to be opaque.
    if (notes != nullptr) notes->flattened = channels == 2 || channels == 4;
    Flatten(pixels.get(), channels, settings, image);
    return Status::Ok();
}

// stb_image_write ignores how its callback fares, so a short write is noted in the flag beside the
// stream. The flag is never set back to true, so one failure marks the whole file.
void AppendToFile(void* context, void* data, int size) {
    auto* state = static_cast<std::pair<std::FILE*, bool>*>(context);
    const auto count = static_cast<std::size_t>(size);
    if (std::fwrite(data, 1, count, state->first) != count) state->second = false;
}

}  // namespace

#if !defined(KVR_HAVE_JPEG)
Status ReadJpeg(const Bytes& bytes, encoder::SourceImage& image, const ReadSettings& settings) {
    // JPEG has no alpha channel, so there is nothing to note.
    return ReadWithStb(bytes, "JPEG", image, settings, nullptr);
}
#endif

#if !defined(KVR_HAVE_PNG)
Status ReadPng(const Bytes& bytes, encoder::SourceImage& image, const ReadSettings& settings,
               ReadNotes* notes) {
    return ReadWithStb(bytes, "PNG", image, settings, notes);
}
#endif

#if !defined(KVR_HAVE_LIBDEFLATE)
// Palette pictures are written as their colours: stb_image_write has no palette PNG.
bool WritePng(const std::uint8_t* bitmap, std::FILE* file, int level, int) {
    // The unnamed last parameter is the thread count, which has no effect in this writer.
    if (level < kFastestPngLevel || level > kSmallestPngLevel) return false;
    const encoder::SourceImage picture = PictureOfBitmap(bitmap);
    // A variable of stb_image_write, not an argument, that reaches CompressWithZlib as its level;
    // it keeps its value between calls, so each call sets it.
    stbi_write_png_compression_level = level;
    std::pair<std::FILE*, bool> state{file, true};
    const int stride = static_cast<int>(picture.width) * picture.channels;
    // Both results are needed: stb's own covers encoding the picture, and only the flag tells
    // whether the bytes reached the file.
    return stbi_write_png_to_func(AppendToFile, &state, static_cast<int>(picture.width),
                                  static_cast<int>(picture.height), picture.channels,
                                  picture.pixels.data(), stride) != 0 &&
           state.second;
}
#endif

}  // namespace kvr::tool

#endif
