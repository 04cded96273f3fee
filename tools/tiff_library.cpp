/*
 * Gives TIFF output its libtiff functions as one table of pointers, taken from a library opened at
 * run time when KVR_TIFF_SONAME is defined and from the linked one otherwise. Callers go through
 * OpenTiffLibrary, which returns null if the library or one of the functions can't be found.
 */
#include "tools/tiff_library.h"

#if defined(KVR_TIFF_SONAME)
#include <dlfcn.h>
#endif

namespace kvr::tool {

namespace {

#if defined(KVR_TIFF_SONAME)
template <typename Function>
bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The library stays loaded for the rest of the process, as a linked one would.
const TiffLibrary* Load() {
    static TiffLibrary tiff{};
    // RTLD_NOW makes a library with unresolvable symbols fail here instead of at a later call.
    void* library = dlopen(KVR_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    const bool found = Find(library, "TIFFSetErrorHandler", tiff.setErrorHandler) &&
                       Find(library, "TIFFSetWarningHandler", tiff.setWarningHandler) &&
                       Find(library, "TIFFClientOpen", tiff.clientOpen) &&
                       Find(library, "TIFFSetField", tiff.setField) &&
                       Find(library, "TIFFDefaultStripSize", tiff.defaultStripSize) &&
                       Find(library, "TIFFWriteScanline", tiff.writeScanline) &&
                       Find(library, "TIFFWriteDirectory", tiff.writeDirectory) &&
                       Find(library, "TIFFClose", tiff.close);
    return found ? &tiff : nullptr;
}
#else
const TiffLibrary* Load() {
    static const TiffLibrary tiff{
        TIFFSetErrorHandler,  TIFFSetWarningHandler, TIFFClientOpen,     TIFFSetField,
        TIFFDefaultStripSize, TIFFWriteScanline,     TIFFWriteDirectory, TIFFClose};
    return &tiff;
}
#endif

}  // namespace

const TiffLibrary* OpenTiffLibrary() {
    // Load runs once, on the first call, even with several threads; a null result is kept too, so
    // a failure isn't retried.
    static const TiffLibrary* const tiff = Load();
    return tiff;
}

}  // namespace kvr::tool
