/*
 * Writes a decoded picture as uncompressed samples. For the Netpbm formats a text header goes out
 * first and the pixel bytes follow in one block, exactly as the picture holds them. TIFF takes
 * another path: libtiff calls back into a shared MemoryFile, and only the finished file reaches
 * the output stream. The stream is neither flushed nor closed here, so an error in bytes still
 * buffered shows only when the caller does that, and a false result may leave part of the output
 * written.
 */
#include "tools/picture_output.h"

#include <string>
#include <vector>

#if defined(KVR_HAVE_TIFF)
#include <cstring>

#include "tools/tiff_library.h"
#endif

namespace kvr::tool {

namespace {

bool WriteAll(const void* data, std::size_t size, std::FILE* file) {
    return std::fwrite(data, 1, size, file) == size;
}

// These formats carry no data length: a reader counts the samples from the header, so the pixels
// must be exactly width * height * channels bytes, one byte each because every header gives 255 as
// the maximum.
bool WriteNetpbm(const encoder::SourceImage& picture, const std::string& header, std::FILE* file) {
    return WriteAll(header.data(), header.size(), file) &&
           WriteAll(picture.pixels.data(), picture.pixels.size(), file);
}

std::string Size(const encoder::SourceImage& picture) {
    return std::to_string(picture.width) + " " + std::to_string(picture.height);
}

bool WritePam(const encoder::SourceImage& picture, std::FILE* file) {
    const bool grey = picture.channels == 1;
    const std::string header = "P7\nWIDTH " + std::to_string(picture.width) + "\nHEIGHT " +
                               std::to_string(picture.height) + "\nDEPTH " +
                               std::to_string(picture.channels) + "\nMAXVAL 255\nTUPLTYPE " +
                               (grey ? "GRAYSCALE" : "RGB") + "\nENDHDR\n";
    return WriteNetpbm(picture, header, file);
}

#if defined(KVR_HAVE_TIFF)
// libtiff seeks in what it writes, which standard output may not allow: the file is made in
// memory and written out whole.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    // Where the next write lands. A seek may put it beyond the end of the bytes; the next write
    // then fills the gap with zeros.
    toff_t at = 0;
};

tsize_t ReadNothing(thandle_t, tdata_t, tsize_t) {
    return 0;
}

tsize_t WriteMemory(thandle_t handle, tdata_t data, tsize_t size) {
    auto* memory = static_cast<MemoryFile*>(handle);
    const auto count = static_cast<std::size_t>(size);
    // Grows the file only when the write ends past its end, so that going back to patch an earlier
    // offset keeps what follows. With 100 bytes, writing 4 at 40 leaves 100, while writing 4 at 98
    // makes 102.
    if (memory->bytes.size() < memory->at + count) memory->bytes.resize(memory->at + count);
    std::memcpy(memory->bytes.data() + memory->at, data, count);
    memory->at += count;
    return size;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* memory = static_cast<MemoryFile*>(handle);
    const toff_t base = whence == SEEK_SET   ? 0
                        : whence == SEEK_CUR ? memory->at
                                             : memory->bytes.size();
    // The offset type is unsigned, so a negative offset arrives wrapped round and the addition
    // wraps it back: from an end of 100, an offset of -4 gives 96.
    memory->at = base + offset;
    return memory->at;
}

// Nothing is released, since the MemoryFile belongs to WriteTiff, which still needs its bytes
// after the close.
int CloseMemory(thandle_t) {
    return 0;
}

toff_t SizeOfMemory(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

bool WriteTiff(const encoder::SourceImage& picture, std::FILE* file) {
    const TiffLibrary* const library = OpenTiffLibrary();
    if (library == nullptr) return false;
    const TiffLibrary& lib = *library;
    MemoryFile memory;
    // These handlers are global to libtiff, so its messages stay silent for later users in the
    // process too; failures here are told by return values alone.
    lib.TIFFSetErrorHandler(nullptr);
    lib.TIFFSetWarningHandler(nullptr);
    TIFF* tiff = lib.TIFFClientOpen("output", "w", &memory, ReadNothing, WriteMemory, SeekMemory,
                                    CloseMemory, SizeOfMemory, nullptr, nullptr);
    if (tiff == nullptr) return false;
    const auto channels = static_cast<std::uint16_t>(picture.channels);
    lib.TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, picture.width);
    lib.TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, picture.height);
    lib.TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    lib.TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    lib.TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    lib.TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    lib.TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                     channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    lib.TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // The default strip size is worked out from the size of a row, so the width, samples per pixel
    // and bits per sample must be set before it.
    lib.TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, lib.TIFFDefaultStripSize(tiff, 0));
    bool written = true;
    for (std::uint32_t y = 0; y < picture.height && written; ++y) {
        auto* row = const_cast<std::uint8_t*>(picture.Row(y));  // libtiff does not write it
        written = lib.TIFFWriteScanline(tiff, row, y, 0) == 1;
    }
    // The call stands before the && so that the directory is written even after a failed row,
    // without turning that failure into success.
    written = lib.TIFFWriteDirectory(tiff) == 1 && written;
    // Closing may still write through the callbacks, so it comes before the bytes are handed on.
    lib.TIFFClose(tiff);
    return written && WriteAll(memory.bytes.data(), memory.bytes.size(), file);
}
#endif

}  // namespace

bool WritePicture(const encoder::SourceImage& picture, OutputFormat format, std::FILE* file) {
    const bool grey = picture.channels == 1;
    const std::string size = Size(picture);
    switch (format) {
        case OutputFormat::Ppm:
            if (grey) {
                // P6 needs three samples a pixel, so each grey value is repeated: pixels 10 and
                // 200 become 10 10 10 200 200 200.
                encoder::SourceImage colour = picture;
                colour.channels = 3;
                colour.pixels.clear();
                for (std::uint8_t v : picture.pixels)
                    colour.pixels.insert(colour.pixels.end(), 3, v);
                return WriteNetpbm(colour, "P6\n" + size + "\n255\n", file);
            }
            return WriteNetpbm(picture, "P6\n" + size + "\n255\n", file);
        case OutputFormat::Pgm:
            // A colour picture fails before any byte is written.
            return grey && WriteNetpbm(picture, "P5\n" + size + "\n255\n", file);
        case OutputFormat::Pnm:
            return WriteNetpbm(picture, (grey ? "P5\n" : "P6\n") + size + "\n255\n", file);
        case OutputFormat::Pam:
            return WritePam(picture, file);
#if defined(KVR_HAVE_TIFF)
        case OutputFormat::Tiff:
            return WriteTiff(picture, file);
#endif
        // Bmp and Png end here, as does Tiff in a build without libtiff.
        default:
            return false;
    }
}

}  // namespace kvr::tool
