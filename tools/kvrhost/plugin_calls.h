// The calls a host makes of a plug-in to create an embed and deliver its file, shared by
// kvrhost's browser and the test harness that drives the plug-in in process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/npapi.h"

namespace kvrhost {

// The EMBED's attributes as NPP_New takes them, kept for as long as the instance lives.
class EmbedArguments {
  public:
    explicit EmbedArguments(const std::vector<std::pair<std::string, std::string>>& attributes);
    EmbedArguments(const EmbedArguments&) = delete;
    EmbedArguments& operator=(const EmbedArguments&) = delete;

    std::int16_t count() const { return static_cast<std::int16_t>(argn_.size()); }
    char** names() { return argn_.data(); }
    char** values() { return argv_.data(); }

  private:
    std::vector<std::string> names_;
    std::vector<std::string> values_;
    std::vector<char*> argn_;
    std::vector<char*> argv_;
};

// What the cache gives NPP_StreamAsFile: the file, no name, or an empty one.
enum class CacheMode { File, None, Empty };

// Told how many bytes of the stream have been pushed, before each piece and once more before
// the file is handed over; false when the host has ended the stream meanwhile (the plug-in has
// had its NPP_DestroyStream), so that nothing more of it reaches the plug-in.
using StreamProgress = std::function<bool(std::size_t pushed)>;

// How a file reaches the plug-in as a stream.
struct StreamPlan {
    std::size_t pieceBytes = 4096;  // the largest piece pushed through NPP_Write; 0 pushes none
    bool gaps = false;              // every second piece left out, as a broken host would
    CacheMode cache = CacheMode::File;
    StreamProgress progress = {};  // none: the stream always runs to its end
};

// Told of each call of a delivery and its result as it returns.
using CallObserver = std::function<void(const char* call, long result)>;

// Opens the stream of `data`, pushes its bytes as far as the plug-in takes them (unless it asks
// for the file only), hands over the cache file (a copy named `fileName` in a cache folder of
// its own, removed afterwards) and destroys the stream.
void DeliverStream(const NPPluginFuncs& plugin, NPP instance, NPStream& stream, char* type,
                   const std::vector<std::uint8_t>& data, const std::string& fileName,
                   const StreamPlan& plan, const CallObserver& observe);

// A stream whose file could not be fetched: opened, then destroyed with a network error, as a
// browser ends a stream that breaks before its first byte.
void FailStream(const NPPluginFuncs& plugin, NPP instance, NPStream& stream, char* type,
                const CallObserver& observe);

}  // namespace kvrhost
