/*
 * Gives the host the plug-in's callbacks and keeps a pointer to the host's own table.
 * NP_Initialize has to accept that table before the memory wrappers reach the host's allocator;
 * before that, and again after NP_Shutdown, allocation yields null and freeing does nothing.
 */
#include "host/entry_points.h"

#include "host/plugin_callbacks.h"

namespace {

// The host's table, stored even when it fails the checks; its services are used only when it
// passed them, since a refused table may not even hold them.
NPNetscapeFuncs* hostTable = nullptr;
bool hostTableAccepted = false;

}  // namespace

const NPNetscapeFuncs* HostFunctionTable() {
    return hostTable;
}

void* NPN_MemAlloc(std::uint32_t size) {
    if (!hostTableAccepted || hostTable->memalloc == nullptr) return nullptr;
    return hostTable->memalloc(size);
}

void NPN_MemFree(void* pointer) {
    if (hostTableAccepted && hostTable->memfree != nullptr) hostTable->memfree(pointer);
}

NPError NPP_Initialize() {
    return NPERR_NO_ERROR;
}

void NPP_Shutdown() {}

extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs* table) {
    // The size is read before the first write, so a table declared too short is left untouched.
    if (table == nullptr || table->size < kMinimumPluginTableSize)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    table->version = kPluginTableVersion;
    table->newp = NPP_New;
    table->destroy = NPP_Destroy;
    table->setwindow = NPP_SetWindow;
    table->newstream = NPP_NewStream;
    table->destroystream = NPP_DestroyStream;
    table->asfile = NPP_StreamAsFile;
    table->writeready = NPP_WriteReady;
    table->write = NPP_Write;
    table->print = NPP_Print;
    table->event = nullptr;
    return NPERR_NO_ERROR;
}

extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs* table) {
    if (table == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
    hostTable = table;
    // Cleared before the checks, so that a table refused in a repeated call cannot inherit an
    // earlier acceptance.
    hostTableAccepted = false;
    // The high byte is the major version: 0x001B gives 0 and passes, 0x0100 gives 1 and is
    // refused.
    if ((table->version >> 8) != 0) return NPERR_INCOMPATIBLE_VERSION_ERROR;
    if (table->size < kMinimumHostTableSize) return NPERR_INVALID_FUNCTABLE_ERROR;
    hostTableAccepted = true;
    return NPP_Initialize();
}

extern "C" NPError WINAPI NP_Shutdown() {
    // Runs while the table is still set, so clean-up placed there can still free host memory.
    NPP_Shutdown();
    hostTable = nullptr;
    hostTableAccepted = false;
    return NPERR_NO_ERROR;
}
