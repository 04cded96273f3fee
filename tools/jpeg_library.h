// The functions of libjpeg that JPEG input calls.
#pragma once

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "tools/system_library.h"

// jpeg_create_decompress is a macro over jpeg_CreateDecompress.
// clang-format off
#define KVR_JPEG_FUNCTIONS(F) \
    F(jpeg_std_error) \
    F(jpeg_CreateDecompress) \
    F(jpeg_mem_src) \
    F(jpeg_read_header) \
    F(jpeg_start_decompress) \
    F(jpeg_read_scanlines) \
    F(jpeg_finish_decompress) \
    F(jpeg_destroy_decompress)
// clang-format on

namespace kvr::tool {

KVR_SYSTEM_LIBRARY(JpegLibrary, OpenJpegLibrary, KVR_JPEG_FUNCTIONS, KVR_JPEG)

}  // namespace kvr::tool
