/*
 * Loads a plug-in module and looks up the three entry points a host needs, either all of them or
 * none. Four small helpers hide the difference between the Windows loader and dlopen, so that Load
 * and the destructor are the same on both. The object owns the module, so the function pointers it
 * holds are valid only while it lives.
 */
#include "tools/kvrhost/plugin_library.h"

#if defined(_WIN32)
#include "platform/win_api.h"
#else
#include <dlfcn.h>
#endif

namespace kvrhost {

namespace {

#if defined(_WIN32)
void* OpenModule(const std::string& path) {
    return LoadLibraryA(path.c_str());
}
void* Symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void CloseModule(void* module) {
    FreeLibrary(static_cast<HMODULE>(module));
}
std::string LastError() {
    return "error " + std::to_string(GetLastError());
}
#else
void* OpenModule(const std::string& path) {
    // RTLD_NOW resolves the undefined functions at load, so a missing one is reported here and not
    // in the middle of a later call. RTLD_LOCAL keeps the plug-in's symbols from serving libraries
    // loaded later.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* Symbol(void* module, const char* name) {
    return dlsym(module, name);
}
void CloseModule(void* module) {
    dlclose(module);
}
std::string LastError() {
    // dlerror may return null, from which a std::string must not be built.
    const char* error = dlerror();
    return error != nullptr ? error : "unknown error";
}
#endif

template <class Proc>
Proc Export(void* module, const char* name) {
    return reinterpret_cast<Proc>(Symbol(module, name));
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string& error) {
    // The constructor is private, so make_unique cannot be used. From here on the destructor
    // unloads the module on each early return.
    std::unique_ptr<PluginLibrary> library(new PluginLibrary());
    library->module_ = OpenModule(path);
    if (library->module_ == nullptr) {
        error = "cannot load " + path + ": " + LastError();
        return nullptr;
    }
    library->getEntryPoints = Export<NP_GetEntryPointsProc>(library->module_, "NP_GetEntryPoints");
    library->initialize = Export<NP_InitializeProc>(library->module_, "NP_Initialize");
    library->shutdown = Export<NP_ShutdownProc>(library->module_, "NP_Shutdown");
    if (library->getEntryPoints == nullptr || library->initialize == nullptr ||
        library->shutdown == nullptr) {
        error = path + " lacks the plug-in exports";
        return nullptr;
    }
    return library;
}

PluginLibrary::~PluginLibrary() {
    // The module is null when loading failed.
    if (module_ != nullptr) CloseModule(module_);
}

}  // namespace kvrhost
