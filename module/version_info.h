// What the library says of itself: the MIME type it handles and the strings of its version
// resource, kept in one place for the resource script and for the other platforms' exports.
#pragma once

#define NPKVR32_MIME_TYPE "image/qmt-kvr"
#define NPKVR32_FILE_EXTENTS "kvr"
#define NPKVR32_FILE_OPEN_NAME "Brevalon (*.kvr)"

#define NPKVR32_FILE_DESCRIPTION "NPKVR32 MFC Extension DLL"
#define NPKVR32_FILE_VERSION_TEXT "2, 5, 0, 1"
#define NPKVR32_INTERNAL_NAME "NPKVR32"
#define NPKVR32_ORIGINAL_FILENAME "NPKVR32.DLL"
#define NPKVR32_PRODUCT_NAME "NPKVR32 Dynamic Link Library"
#define NPKVR32_PRODUCT_VERSION_TEXT "1, 7, 0, 0"

#define NPKVR32_FILE_VERSION 2, 5, 0, 1
#define NPKVR32_PRODUCT_VERSION 1, 7, 0, 0

// US English, code page 1252.
#define NPKVR32_STRING_BLOCK "040904e4"
