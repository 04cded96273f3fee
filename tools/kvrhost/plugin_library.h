// The plug-in library, loaded by path, and its exports.
#pragma once

#include <memory>
#include <string>

#include "host/npapi.h"

namespace kvrhost {

class PluginLibrary {
  public:
    // The library at `path`, or null with the reason in `error`.
    static std::unique_ptr<PluginLibrary> Load(const std::string& path, std::string& error);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    NP_GetEntryPointsProc getEntryPoints = nullptr;
    NP_InitializeProc initialize = nullptr;
    NP_ShutdownProc shutdown = nullptr;

    void* module() const { return module_; }

  private:
    PluginLibrary() = default;
    void* module_ = nullptr;
};

}  // namespace kvrhost
