// The picture formats that `kvr decode` writes, and how one is chosen: from the output's
// extension, or from --format where there is none (standard output, a batch's folder).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/status.h"

namespace kvr::tool {

enum class OutputFormat {
    Bmp,   // the plug-in's bitmap as a Windows bitmap file, byte for byte as Save Image writes it
    Png,   // true colour, a palette or grey, as the bitmap is
    Ppm,   // binary portable pixmap: red, green, blue
    Pgm,   // binary portable greymap, for grey pictures
    Pnm,   // PPM or PGM, whichever the picture is
    Pam,   // portable arbitrary map, RGB or GRAYSCALE
    Tiff,  // uncompressed RGB or grey
};

// The names --format takes, and the extensions that name a format: .bmp .png .ppm .pgm .pnm
// .pam .tif .tiff, in any case.
std::optional<OutputFormat> FormatOfName(const std::string& name);
std::optional<OutputFormat> FormatOfExtension(const std::string& fileName);
std::vector<std::string> FormatNames();

// Whether this build writes the format (PNG needs libpng or its stand-in, TIFF libtiff).
bool IsAvailable(OutputFormat format);

// The extension of a file of a batch in the format, for a picture of 8-bit grey or colour.
std::string ExtensionFor(OutputFormat format, bool grey);

// The format of `output`: its extension's, which --format (when given) must agree with, or
// --format's for a name without a known extension. A usage error otherwise.
Status ChooseFormat(const std::string& output, const std::string& format, OutputFormat& chosen);

// Writes the decoded packed bitmap in the format; false when writing fails. `pngLevel` is the
// PNG compression level, `threads` those that filter PNG rows (0: as WritePng chooses).
bool WriteDecoded(std::uint8_t* bitmap, OutputFormat format, int pngLevel, int threads,
                  std::FILE* file);

}  // namespace kvr::tool
