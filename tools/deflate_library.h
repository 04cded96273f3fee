// The functions of libdeflate, and of ISA-L's igzip where the build has it, that PNG output
// calls.
#pragma once

#include <libdeflate.h>
#if defined(KVR_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include "tools/system_library.h"

// clang-format off
#define KVR_LIBDEFLATE_FUNCTIONS(F) \
    F(libdeflate_alloc_compressor) \
    F(libdeflate_free_compressor) \
    F(libdeflate_crc32) \
    F(libdeflate_zlib_compress) \
    F(libdeflate_zlib_compress_bound)
#define KVR_ISAL_FUNCTIONS(F) \
    F(isal_deflate_stateless_init) \
    F(isal_deflate_stateless) \
    F(isal_adler32)
// clang-format on

namespace kvr::tool {

struct DeflateLibrary {
    KVR_LIBDEFLATE_FUNCTIONS(KVR_LIBRARY_FUNCTION)
};

// Null where libdeflate or one of its functions cannot be had.
inline const DeflateLibrary* OpenDeflateLibrary() {
#if defined(KVR_LIBDEFLATE_SONAME)
    return OpenLibraryTable<DeflateLibrary>(
        KVR_LIBDEFLATE_SONAME, [](void* library, DeflateLibrary& table) {
            return true KVR_LIBDEFLATE_FUNCTIONS(KVR_FIND_FUNCTION);
        });
#else
    static const DeflateLibrary deflate{KVR_LIBDEFLATE_FUNCTIONS(KVR_LINKED_FUNCTION)};
    return &deflate;
#endif
}

#if defined(KVR_HAVE_ISAL)
struct IsalLibrary {
    KVR_ISAL_FUNCTIONS(KVR_LIBRARY_FUNCTION)
};

// Null where ISA-L or one of its functions cannot be had.
inline const IsalLibrary* OpenIsalLibrary() {
#if defined(KVR_ISAL_SONAME)
    return OpenLibraryTable<IsalLibrary>(KVR_ISAL_SONAME, [](void* library, IsalLibrary& table) {
        return true KVR_ISAL_FUNCTIONS(KVR_FIND_FUNCTION);
    });
#else
    static const IsalLibrary isal{KVR_ISAL_FUNCTIONS(KVR_LINKED_FUNCTION)};
    return &isal;
#endif
}
#endif

}  // namespace kvr::tool
