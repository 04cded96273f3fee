// The Netscape Plugin API as the plug-in and its hosts speak it: handles, records, error codes
// and the two function tables, laid out as the API defines them for Windows (32-bit pointers
// there; on other platforms the pointer members simply have their native width).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_api.h"

using NPError = std::int16_t;
using NPReason = std::int16_t;
using NPBool = unsigned char;
using NPMIMEType = char*;

inline constexpr NPError NPERR_NO_ERROR = 0;
inline constexpr NPError NPERR_GENERIC_ERROR = 1;
inline constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
inline constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
inline constexpr NPError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;

inline constexpr std::uint16_t NP_NORMAL = 1;
inline constexpr std::uint16_t NP_SEEK = 2;
inline constexpr std::uint16_t NP_ASFILE = 3;
inline constexpr std::uint16_t NP_ASFILEONLY = 4;

inline constexpr std::uint16_t NP_EMBED = 1;
inline constexpr std::uint16_t NP_FULL = 2;

inline constexpr NPReason NPRES_DONE = 0;
inline constexpr NPReason NPRES_NETWORK_ERR = 1;
inline constexpr NPReason NPRES_USER_BREAK = 2;

// Major version 0 in the high byte, minor version 6 in the low byte.
inline constexpr std::uint16_t kPluginTableVersion = 6;

struct NPP_t {
    void* pdata;  // the plug-in's record
    void* ndata;  // the host's
};
using NPP = NPP_t*;

struct NPRect {
    std::uint16_t top;
    std::uint16_t left;
    std::uint16_t bottom;
    std::uint16_t right;
};

struct NPWindow {
    void* window;  // the window handle
    std::int32_t x;
    std::int32_t y;
    std::uint32_t width;
    std::uint32_t height;
    NPRect clipRect;
};

struct NPStream {
    void* pdata;
    void* ndata;
    const char* url;
    std::uint32_t end;
    std::uint32_t lastmodified;
    void* notifyData;
};

struct NPSavedData {
    std::int32_t len;
    void* buf;
};

struct NPFullPrint {
    NPBool pluginPrinted;
    NPBool printOne;
    void* platformPrint;
};

struct NPEmbedPrint {
    NPWindow window;
    void* platformPrint;  // the printer's device context
};

struct NPPrint {
    std::uint16_t mode;
    union {
        NPFullPrint fullPrint;
        NPEmbedPrint embedPrint;
    } print;
};

using NPP_NewProc = NPError (*)(NPMIMEType, NPP, std::uint16_t, std::int16_t, char**, char**,
                                NPSavedData*);
using NPP_DestroyProc = NPError (*)(NPP, NPSavedData**);
using NPP_SetWindowProc = NPError (*)(NPP, NPWindow*);
using NPP_NewStreamProc = NPError (*)(NPP, NPMIMEType, NPStream*, NPBool, std::uint16_t*);
using NPP_DestroyStreamProc = NPError (*)(NPP, NPStream*, NPReason);
using NPP_StreamAsFileProc = void (*)(NPP, NPStream*, const char*);
using NPP_WriteReadyProc = std::int32_t (*)(NPP, NPStream*);
using NPP_WriteProc = std::int32_t (*)(NPP, NPStream*, std::int32_t, std::int32_t, void*);
using NPP_PrintProc = void (*)(NPP, NPPrint*);
using NPP_HandleEventProc = std::int16_t (*)(NPP, void*);

// The plug-in's table, filled by NP_GetEntryPoints up to and including `event`.
struct NPPluginFuncs {
    std::uint16_t size;
    std::uint16_t version;
    NPP_NewProc newp;
    NPP_DestroyProc destroy;
    NPP_SetWindowProc setwindow;
    NPP_NewStreamProc newstream;
    NPP_DestroyStreamProc destroystream;
    NPP_StreamAsFileProc asfile;
    NPP_WriteReadyProc writeready;
    NPP_WriteProc write;
    NPP_PrintProc print;
    NPP_HandleEventProc event;
};

// The host's table. The plug-in uses only memalloc and memfree, but asks that the table reach
// as far as reloadplugins, as the API's hosts of this version provide it.
struct NPNetscapeFuncs {
    std::uint16_t size;
    std::uint16_t version;
    void* geturl;
    void* posturl;
    void* requestread;
    void* newstream;
    void* write;
    void* destroystream;
    void* status;
    void* uagent;
    void* (*memalloc)(std::uint32_t size);
    void (*memfree)(void* pointer);
    void* memflush;
    void* reloadplugins;
};

// The smallest tables the plug-in accepts: 44 and 52 bytes on 32-bit Windows.
inline constexpr std::size_t kMinimumPluginTableSize =
    offsetof(NPPluginFuncs, event) + sizeof(void*);
inline constexpr std::size_t kMinimumHostTableSize = sizeof(NPNetscapeFuncs);

#if defined(_WIN32) && !defined(_WIN64)
static_assert(kMinimumPluginTableSize == 44 && kMinimumHostTableSize == 52);
static_assert(offsetof(NPNetscapeFuncs, memalloc) == 36 &&
              offsetof(NPNetscapeFuncs, memfree) == 40);
static_assert(offsetof(NPPrint, print.embedPrint.platformPrint) == 32 && sizeof(NPWindow) == 28);
#endif

// The three exports use the Windows API's calling convention; the callbacks of the tables use
// the one in which the caller removes the arguments.
extern "C" {
NPError WINAPI NP_GetEntryPoints(NPPluginFuncs* table);
NPError WINAPI NP_Initialize(NPNetscapeFuncs* hostTable);
NPError WINAPI NP_Shutdown();
#if !defined(_WIN32)
// Elsewhere than on Windows, what the plug-in handles: "type:extensions:description".
const char* NP_GetMIMEDescription();
#endif
}

using NP_GetEntryPointsProc = NPError(WINAPI*)(NPPluginFuncs*);
using NP_InitializeProc = NPError(WINAPI*)(NPNetscapeFuncs*);
using NP_ShutdownProc = NPError(WINAPI*)();
