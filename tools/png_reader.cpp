// PNG through libpng's simplified interface, which also turns 16-bit, palette and
// transparent pictures into 8-bit RGB or grey.
#include "tools/image_readers.h"

#if defined(KVR_HAVE_PNG)
#include "tools/png_library.h"
#endif

namespace kvr::tool {

#if !defined(KVR_HAVE_PNG)
#if !defined(KVR_HAVE_STB)
// With KVR_HAVE_STB set and KVR_HAVE_PNG not, no ReadPng is defined here at all.
Status ReadPng(const Bytes&, encoder::SourceImage&, const ReadSettings&, ReadNotes*) {
    return Status::Error("this build reads no PNG");
}
#endif
#else
Status ReadPng(const Bytes& bytes, encoder::SourceImage& image, const ReadSettings& settings,
               ReadNotes* notes) {
    const PngLibrary* const lib = OpenPngLibrary();
    if (lib == nullptr) return Status::Error("cannot read the PNG: libpng cannot be loaded");
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (lib->png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0)
        return Status::Error(std::string("cannot read the PNG: ") + png.message);
    // Only the header has been read so far, so a picture of a refused size is turned away before
    // memory is taken for its pixels. From here on libpng holds state for the read, which an early
    // return must free.
    const Status size = CheckPictureSize(png.width, png.height, settings);
    if (!size.ok()) {
        lib->png_image_free(&png);
        return size;
    }
    // Until it is overwritten below, the format describes the file itself, so whether it is grey
    // and whether it has alpha must be read first.
    const bool grey = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
    if (notes != nullptr) notes->flattened = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    image.width = png.width;
    image.height = png.height;
    image.channels = grey ? 1 : 3;
    // The size follows from the width, height and output format just set: 4 x 2 pixels of RGB take
    // 24 bytes. The row stride of 0 passed below asks for rows packed without padding, which
    // matches.
    image.pixels.assign(PNG_IMAGE_SIZE(png), 0);
    // Transparent pixels are shown over the background.
    const png_color background{settings.background[0], settings.background[1],
                               settings.background[2]};
    if (lib->png_image_finish_read(&png, &background, image.pixels.data(), 0, nullptr) == 0) {
        const std::string message = png.message;
        lib->png_image_free(&png);
        return Status::Error("cannot read the PNG: " + message);
    }
    return Status::Ok();
}
#endif

}  // namespace kvr::tool
