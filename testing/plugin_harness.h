// The plug-in in process for its tests, driven with kvrhost's calls and host table: the
// exported table, a host function table with a counting allocator, host windows with their own
// procedure, and the message boxes shown, as "caption: text".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/npapi.h"
#include "tools/kvrhost/plugin_calls.h"

namespace kvr::test {

class PluginHarness {
  public:
    PluginHarness();   // NP_GetEntryPoints and NP_Initialize
    ~PluginHarness();  // NP_Shutdown; every window of the harness destroyed
    PluginHarness(const PluginHarness&) = delete;
    PluginHarness& operator=(const PluginHarness&) = delete;

    NPPluginFuncs funcs{};

    NPError New(NPP_t& instance,
                const std::vector<std::pair<std::string, std::string>>& parameters = {});
    NPError Destroy(NPP_t& instance) { return funcs.destroy(&instance, nullptr); }
    NPError SetWindow(NPP_t& instance, HWND window);
    // Delivers the bytes as kvrhost's browser does: by default as a cache file alone.
    void Deliver(NPP_t& instance, const std::vector<std::uint8_t>& file,
                 const kvrhost::StreamPlan& plan = {0, false, kvrhost::CacheMode::File});

    // A child window of the harness's frame, whose own procedure records what reaches it.
    HWND NewHostWindow(int width = 120, int height = 90);

    // Serves the posted messages and the paints waiting.
    static void Pump();

    // Messages shown since the last call, as "caption: text".
    std::vector<std::string> TakeMessages();

    // Messages that reached the host windows' own procedure, as "button down" or "paint".
    static std::vector<std::string> hostSaw;

  private:
    HWND frame_ = nullptr;
};

}  // namespace kvr::test
