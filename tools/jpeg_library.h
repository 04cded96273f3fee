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

struct JpegLibrary {
    KVR_JPEG_FUNCTIONS(KVR_LIBRARY_FUNCTION)
};

// Null where libjpeg or one of its functions cannot be had.
inline const JpegLibrary* OpenJpegLibrary() {
#if defined(KVR_JPEG_SONAME)
    return OpenLibraryTable<JpegLibrary>(KVR_JPEG_SONAME, [](void* library, JpegLibrary& table) {
        return true KVR_JPEG_FUNCTIONS(KVR_FIND_FUNCTION);
    });
#else
    static const JpegLibrary jpeg{KVR_JPEG_FUNCTIONS(KVR_LINKED_FUNCTION)};
    return &jpeg;
#endif
}

}  // namespace kvr::tool
