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

struct TiffLibrary {
    KVR_TIFF_FUNCTIONS(KVR_LIBRARY_FUNCTION)
};

// Null where libtiff or one of its functions cannot be had.
inline const TiffLibrary* OpenTiffLibrary() {
#if defined(KVR_TIFF_SONAME)
    return OpenLibraryTable<TiffLibrary>(KVR_TIFF_SONAME, [](void* library, TiffLibrary& table) {
        return true KVR_TIFF_FUNCTIONS(KVR_FIND_FUNCTION);
    });
#else
    static const TiffLibrary tiff{KVR_TIFF_FUNCTIONS(KVR_LINKED_FUNCTION)};
    return &tiff;
#endif
}

}  // namespace kvr::tool
