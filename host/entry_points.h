// The plug-in's side of the function tables: its callbacks, and the host's services that it
// uses through the table that NP_Initialize handed over.
#pragma once

#include <cstdint>

#include "host/npapi.h"

// Memory from the host's allocator; null when the host's table was refused or is gone.
void* NPN_MemAlloc(std::uint32_t size);
void NPN_MemFree(void* pointer);

NPError NPP_Initialize();
void NPP_Shutdown();

// The host's table as NP_Initialize stored it (null before it and after NP_Shutdown).
const NPNetscapeFuncs* HostFunctionTable();
