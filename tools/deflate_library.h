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

KVR_SYSTEM_LIBRARY(DeflateLibrary, OpenDeflateLibrary, KVR_LIBDEFLATE_FUNCTIONS, KVR_LIBDEFLATE)

#if defined(KVR_HAVE_ISAL)
KVR_SYSTEM_LIBRARY(IsalLibrary, OpenIsalLibrary, KVR_ISAL_FUNCTIONS, KVR_ISAL)
#endif

}  // namespace kvr::tool
