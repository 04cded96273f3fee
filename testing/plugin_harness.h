// A small in-process browser for tests of the plug-in: the exported table, a host function
// table with a counting allocator, host windows with their own procedure, and the message
// boxes shown, as "caption: text".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/npapi.h"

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
    // Delivers the bytes as a stream and a cache file.
    void Deliver(NPP_t& instance, const std::vector<std::uint8_t>& file);

    // How a stream arrives: its bytes pushed through NPP_Write in pieces of `piece` bytes
    // (none when 0, and every second piece left out with `gaps`), and a cache file or none.
    struct Stream {
        std::size_t piece = 0;
        bool gaps = false;
        bool cacheFile = true;
    };
    void Deliver(NPP_t& instance, const std::vector<std::uint8_t>& file, const Stream& how);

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
