/*
 * Ties format names, file extensions and OutputFormat values together through one table, and hands
 * a decoded bitmap to the writer of the chosen format. ChooseFormat weighs the output's extension
 * against the --format name and refuses a format this build lacks. WriteDecoded then only
 * dispatches on that choice, without asking again whether the format is available.
 */
#include "tools/output_format.h"

#include <array>

#include "render/bitmap_file.h"
#include "render/packed_bitmap.h"
#include "tools/decoded_picture.h"
#include "tools/image_output.h"
#include "tools/picture_output.h"

namespace kvr::tool {

namespace {

struct Named {
    const char* name;
    OutputFormat format;
};

// The order counts: NameOf returns the first entry of a format, so "tiff" must stand before "tif"
// to be the extension given to TIFF files.
constexpr std::array<Named, 8> kNames = {{{"bmp", OutputFormat::Bmp},
                                          {"png", OutputFormat::Png},
                                          {"ppm", OutputFormat::Ppm},
                                          {"pgm", OutputFormat::Pgm},
                                          {"pnm", OutputFormat::Pnm},
                                          {"pam", OutputFormat::Pam},
                                          {"tiff", OutputFormat::Tiff},
                                          {"tif", OutputFormat::Tiff}}};

// Only ASCII letters change, so the result does not depend on the locale.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

const char* NameOf(OutputFormat format) {
    for (const Named& named : kNames) {
        if (named.format == format) return named.name;
    }
    return "";
}

}  // namespace

std::optional<OutputFormat> FormatOfName(const std::string& name) {
    const std::string lower = Lower(name);
    for (const Named& named : kNames) {
        if (lower == named.name) return named.format;
    }
    return std::nullopt;
}

std::optional<OutputFormat> FormatOfExtension(const std::string& fileName) {
    const std::size_t dot = fileName.find_last_of('.');
    const std::size_t slash = fileName.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: in "out.d/picture" the dot is at 3 and the
    // slash at 5, so there is no extension. Both kinds of slash count on every platform.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    return FormatOfName(fileName.substr(dot + 1));
}

std::vector<std::string> FormatNames() {
    std::vector<std::string> names;
    for (const Named& named : kNames) names.emplace_back(named.name);
    return names;
}

bool IsAvailable(OutputFormat format) {
    if (format == OutputFormat::Png) return kPngAvailable;
    if (format == OutputFormat::Tiff) return kTiffAvailable;
    return true;
}

std::string ExtensionFor(OutputFormat format, bool grey) {
    // The one format whose extension depends on the picture; the table alone would give "pnm".
    if (format == OutputFormat::Pnm) return grey ? "pgm" : "ppm";
    return NameOf(format);
}

Status ChooseFormat(const std::string& output, const std::string& format, OutputFormat& chosen) {
    const std::optional<OutputFormat> named = FormatOfName(format);
    const std::optional<OutputFormat> extension = FormatOfExtension(output);
    // Formats are compared, not spellings, so --format tif agrees with a name ending in .TIFF.
    if (extension && named && *extension != *named) {
        return Status::Error("--format " + format + " disagrees with the name '" + output +
                             "': name a ." + NameOf(*named) + " file, or leave --format out");
    }
    // An unknown extension counts as none: "picture.dat" with --format png passes this check and
    // becomes a PNG.
    if (!extension && !named) {
        return Status::Error("cannot tell the output format of '" + output +
                             "': name a .bmp, .png, .ppm, .pgm, .pnm, .pam or .tiff file, or "
                             "give --format");
    }
    // At least one of the two is set by now, and if both are, they are equal.
    chosen = extension ? *extension : *named;
    // The chosen format is already stored when this fails, so callers must go by the status.
    if (!IsAvailable(chosen))
        return Status::Error(std::string("this build writes no ") + NameOf(chosen) + " files");
    return Status::Ok();
}

bool WriteDecoded(std::uint8_t* bitmap, OutputFormat format, int pngLevel, int threads,
                  std::FILE* file) {
    switch (format) {
        case OutputFormat::Bmp:
            return WriteBitmapFile(bitmap, file);
        case OutputFormat::Png:
            return WritePng(bitmap, file, pngLevel, threads);
        // PPM, PGM, PNM, PAM and TIFF take plain samples, so the bitmap is first turned into a
        // picture.
        default:
            return WritePicture(PictureOfBitmap(bitmap), format, file);
    }
}

}  // namespace kvr::tool
