// Writers of decoded pictures as plain pixels: PPM, PGM, PAM and, where libtiff is at hand,
// TIFF.
#pragma once

#include <cstdio>

#include "encoder/source_image.h"
#include "tools/output_format.h"

namespace kvr::tool {

#if defined(KVR_HAVE_TIFF)
inline constexpr bool kTiffAvailable = true;
#else
inline constexpr bool kTiffAvailable = false;
#endif

// Writes the picture (grey or RGB) as a Ppm, Pgm, Pnm, Pam or Tiff file; false when writing
// fails or the format does not hold it (a colour picture as PGM).
bool WritePicture(const encoder::SourceImage& picture, OutputFormat format, std::FILE* file);

}  // namespace kvr::tool
