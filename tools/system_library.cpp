/*
 * Wraps the dynamic loader; RTLD_NOW makes a library with unresolved symbols fail on opening, not
 * later.
 */
#include "tools/system_library.h"

#include <dlfcn.h>

namespace kvr::tool {

void* OpenSystemLibrary(const char* soname) {
    return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

void* FindFunction(void* library, const char* name) {
    return dlsym(library, name);
}

}  // namespace kvr::tool
