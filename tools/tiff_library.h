// The functions of libtiff that TIFF output calls.
#pragma once

#include <tiffio.h>

#include "tools/system_library.h"

// clang-format off
#define KVR_TIFF_FUNCTIONS(F) \
    F(TIFFSetErrorHandler) \
    F(TIFFSetWarningHandler) \
    F(TIFFClientOpen) \
    F(TIFFSetField) \
    F(TIFFDefaultStripSize) \
    F(TIFFWriteScanline) \
    F(TIFFWriteDirectory) \
    F(TIFFClose)
// clang-format on

namespace kvr::tool {

KVR_SYSTEM_LIBRARY(TiffLibrary, OpenTiffLibrary, KVR_TIFF_FUNCTIONS, KVR_TIFF)

}  // namespace kvr::tool
