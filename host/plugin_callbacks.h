// The callbacks of the plug-in's function table.
#pragma once

#include <cstdint>

#include "host/npapi.h"

NPError NPP_New(NPMIMEType type, NPP instance, std::uint16_t mode, std::int16_t argc, char** argn,
                char** argv, NPSavedData* saved);
NPError NPP_Destroy(NPP instance, NPSavedData** saved);
// A description whose window is null makes the record give up its image, streamed bytes and
// window.
NPError NPP_SetWindow(NPP instance, NPWindow* window);
NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                      std::uint16_t* streamType);
NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
// Without a file name, the bytes kept by NPP_Write are decoded, provided they arrived whole.
void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fileName);
std::int32_t NPP_WriteReady(NPP instance, NPStream* stream);
// Returns length even when the piece is dropped.
std::int32_t NPP_Write(NPP instance, NPStream* stream, std::int32_t offset, std::int32_t length,
                       void* buffer);
void NPP_Print(NPP instance, NPPrint* print);
