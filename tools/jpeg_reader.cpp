// JPEG through libjpeg (libjpeg-turbo). Its errors leave the decompressor by longjmp, so the
// function that sets the jump point holds nothing that needs destroying.
#include "tools/image_readers.h"

#if defined(KVR_HAVE_JPEG)
#include <csetjmp>

#include "tools/jpeg_library.h"
#endif

namespace kvr::tool {

#if !defined(KVR_HAVE_JPEG)
#if !defined(KVR_HAVE_STB)
Status ReadJpeg(const Bytes&, encoder::SourceImage&, const ReadSettings&) {
    return Status::Error("this build reads no JPEG");
}
#endif
#else

namespace {

struct ErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool endedEarly;  // libjpeg found the data cut short and made up the rest
};

// Warnings stay quiet, but a file cut short is remembered: libjpeg decodes it to the end with
// grey in place of what is missing, which would be encoded as if it were the picture.
void NoteWarning(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) errors->endedEarly = true;
}

// Colour spaces of four channels, for print: the encoder takes light, not ink.
bool IsInk(J_COLOR_SPACE space) {
    return space == JCS_CMYK || space == JCS_YCCK;
}

void LeaveOnError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Reads the header and, when the picture is one the encoder takes, the pixels; false on a
// libjpeg error. `refusal` tells why a picture is not taken.
bool Decompress(const JpegLibrary& lib, jpeg_decompress_struct& info, const Bytes& bytes,
                const ReadSettings& settings, encoder::SourceImage& image, Status& refusal) {
    lib.jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    lib.jpeg_read_header(&info, TRUE);
    if (IsInk(info.jpeg_color_space)) {
        refusal = Status::Error(
            "a CMYK JPEG (four channels of printing ink), which the encoder does not take: "
            "convert it to RGB first");
        return true;
    }
    refusal = CheckPictureSize(info.image_width, info.image_height, settings);
    if (!refusal.ok()) return true;
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    lib.jpeg_start_decompress(&info);
    image.width = info.output_width;
    image.height = info.output_height;
    image.channels = info.output_components;
    image.pixels.assign(std::size_t{image.width} * image.height * image.channels, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            image.pixels.data() + std::size_t{info.output_scanline} * image.width * image.channels;
        lib.jpeg_read_scanlines(&info, &row, 1);
    }
    lib.jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

Status ReadJpeg(const Bytes& bytes, encoder::SourceImage& image, const ReadSettings& settings) {
    const JpegLibrary* const lib = OpenJpegLibrary();
    if (lib == nullptr) return Status::Error("cannot read the JPEG: libjpeg cannot be loaded");
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = lib->jpeg_std_error(&errors.manager);
    errors.manager.error_exit = LeaveOnError;
    errors.manager.emit_message = NoteWarning;
    Status status = Status::Ok();
    if (setjmp(errors.jump) != 0) {
        lib->jpeg_destroy_decompress(&info);
        return Status::Error(std::string("cannot read the JPEG: ") + errors.message);
    }
    lib->jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
    Decompress(*lib, info, bytes, settings, image, status);
    lib->jpeg_destroy_decompress(&info);
    if (status.ok() && errors.endedEarly) {
        return Status::Error(
            "the JPEG ends early (libjpeg: Premature end of JPEG file): its missing rows would "
            "be made up, so it is refused");
    }
    return status;
}
#endif

}  // namespace kvr::tool
