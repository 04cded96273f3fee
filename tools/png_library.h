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

struct PngLibrary {
    KVR_PNG_FUNCTIONS(KVR_LIBRARY_FUNCTION)
};

// Null where libpng or one of its functions cannot be had.
inline const PngLibrary* OpenPngLibrary() {
#if defined(KVR_PNG_SONAME)
    return OpenLibraryTable<PngLibrary>(KVR_PNG_SONAME, [](void* library, PngLibrary& table) {
        return true KVR_PNG_FUNCTIONS(KVR_FIND_FUNCTION);
    });
#else
    static const PngLibrary png{KVR_PNG_FUNCTIONS(KVR_LINKED_FUNCTION)};
    return &png;
#endif
}

}  // namespace kvr::tool
