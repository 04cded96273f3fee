// The functions of libtiff that TIFF output calls, from the library opened on first use where
// the build knows its name (KVR_TIFF_SONAME), so that a decode to any other format never loads
// it; from the library linked in otherwise.
#pragma once

#include <tiffio.h>

namespace kvr::tool {

struct TiffLibrary {
    decltype(&TIFFSetErrorHandler) setErrorHandler;
    decltype(&TIFFSetWarningHandler) setWarningHandler;
    decltype(&TIFFClientOpen) clientOpen;
    decltype(&TIFFSetField) setField;
    decltype(&TIFFDefaultStripSize) defaultStripSize;
    decltype(&TIFFWriteScanline) writeScanline;
    decltype(&TIFFWriteDirectory) writeDirectory;
    decltype(&TIFFClose) close;
};

// Null where the library or one of its functions cannot be had.
const TiffLibrary* OpenTiffLibrary();

}  // namespace kvr::tool
