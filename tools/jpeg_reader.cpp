// JPEG through libjpeg (libjpeg-turbo). Its errors leave the decompressor by longjmp, so the
// function that sets the jump point holds nothing that needs destroying.
#include "tools/image_readers.h"

#if defined(KVR_HAVE_JPEG)
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#endif

namespace kvr::tool {

#if !defined(KVR_HAVE_JPEG)
Status ReadJpeg(const Bytes&, encoder::SourceImage&) {
    return Status::Error("this build reads no JPEG");
}
#else

namespace {

struct ErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void LeaveOnError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Reads the header and, when the size is acceptable, the pixels; false on a libjpeg error.
bool Decompress(jpeg_decompress_struct& info, const Bytes& bytes, encoder::SourceImage& image,
                Status& sizeStatus) {
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    sizeStatus = CheckPictureSize(info.image_width, info.image_height);
    if (!sizeStatus.ok()) return true;
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    image.width = info.output_width;
    image.height = info.output_height;
    image.channels = info.output_components;
    image.pixels.assign(std::size_t{image.width} * image.height * image.channels, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            image.pixels.data() + std::size_t{info.output_scanline} * image.width * image.channels;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

Status ReadJpeg(const Bytes& bytes, encoder::SourceImage& image) {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = LeaveOnError;
    errors.manager.output_message = [](j_common_ptr) {};  // warnings stay quiet
    Status status = Status::Ok();
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return Status::Error(std::string("cannot read the JPEG: ") + errors.message);
    }
    jpeg_create_decompress(&info);
    Decompress(info, bytes, image, status);
    jpeg_destroy_decompress(&info);
    return status;
}
#endif

}  // namespace kvr::tool
