// The functions of libpng that PNG input and kvrhost's pictures call.
#pragma once

#include <png.h>

#include "tools/system_library.h"

// clang-format off
#define KVR_PNG_FUNCTIONS(F) \
    F(png_image_begin_read_from_memory) \
    F(png_image_finish_read) \
    F(png_image_free) \
    F(png_image_write_to_file)
// clang-format on

namespace kvr::tool {

KVR_SYSTEM_LIBRARY(PngLibrary, OpenPngLibrary, KVR_PNG_FUNCTIONS, KVR_PNG)

}  // namespace kvr::tool
