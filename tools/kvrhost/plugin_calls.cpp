/*
 * Plays the host's side of one plug-in stream: open it, offer pieces for as long as the plug-in
 * takes them, hand over a cache file if the plug-in asked for one, and destroy the stream. The
 * stream type that the plug-in sets on opening decides which of the middle steps happen. The
 * plan's progress callback is asked between steps, and once it answers false no further call is
 * made for that stream. A failed fetch goes straight from opening to destroying.
 */
#include "tools/kvrhost/plugin_calls.h"

#include <algorithm>
#include <filesystem>

#include "support/temp_folder.h"
#include "tools/kvrhost/cache_folders.h"

namespace kvrhost {

namespace {

bool StillOpen(const StreamPlan& plan, std::size_t pushed) {
    return !plan.progress || plan.progress(pushed);
}

// False when the host ended the stream on the way.
bool PushPieces(const NPPluginFuncs& plugin, NPP instance, NPStream& stream,
                const std::vector<std::uint8_t>& data, const StreamPlan& plan) {
    std::size_t offset = 0;
    // Counts pieces, skipped ones included, so that `gaps` can leave out every second one.
    for (int n = 0; plan.pieceBytes > 0 && offset < data.size(); ++n) {
        if (!StillOpen(plan, offset)) return false;
        const std::int32_t ready = plugin.writeready(instance, &stream);
        // A plug-in that takes no more bytes stops only the pushing. The result is still true, so
        // the caller goes on to the file and NPP_DestroyStream.
        if (ready <= 0) return true;
        const std::size_t piece =
            std::min({static_cast<std::size_t>(ready), plan.pieceBytes, data.size() - offset});
        // With 10000 bytes, pieces of 4096 and a plug-in that takes all it is offered, bytes 0 to
        // 4095 are written, 4096 to 8191 skipped and 8192 to 9999 written.
        if (plan.gaps && n % 2 == 1) {
            offset += piece;
            continue;
        }
        const std::int32_t taken = plugin.write(
            instance, &stream, static_cast<std::int32_t>(offset), static_cast<std::int32_t>(piece),
            const_cast<std::uint8_t*>(data.data() + offset));
        if (taken <= 0) return true;
        // Moves on by what was taken, not by what was offered: if 1000 of 4096 bytes are taken,
        // the next piece starts at byte 1000.
        offset += static_cast<std::size_t>(taken);
    }
    return true;
}

void HandOverFile(const NPPluginFuncs& plugin, NPP instance, NPStream& stream,
                  const std::vector<std::uint8_t>& data, const std::string& fileName,
                  CacheMode cache) {
    // The folder lives until this function returns, so the file exists during NPP_StreamAsFile and
    // not afterwards.
    const kvr::TempFolder folder(CacheFolderPrefix());
    std::string cacheName;
    if (cache == CacheMode::File) {
        cacheName = folder.Write(std::filesystem::path(fileName).filename().string(), data);
    }
    plugin.asfile(instance, &stream, cache == CacheMode::None ? nullptr : cacheName.c_str());
}

}  // namespace

EmbedArguments::EmbedArguments(const std::vector<std::pair<std::string, std::string>>& attributes) {
    for (const auto& [name, value] : attributes) {
        names_.push_back(name);
        values_.push_back(value);
    }
    // Pointers are taken only after all the strings are stored. A growing vector moves its
    // strings, and a short string may hold its characters inside itself, so earlier pointers could
    // dangle.
    for (std::size_t i = 0; i < names_.size(); ++i) {
        argn_.push_back(names_[i].data());
        argv_.push_back(values_[i].data());
    }
}

void DeliverStream(const NPPluginFuncs& plugin, NPP instance, NPStream& stream, char* type,
                   const std::vector<std::uint8_t>& data, const std::string& fileName,
                   const StreamPlan& plan, const CallObserver& observe) {
    std::uint16_t streamType = NP_NORMAL;
    const NPError opened = plugin.newstream(instance, type, &stream, 0, &streamType);
    observe("NPP_NewStream", opened);
    if (opened != NPERR_NO_ERROR) return;
    // A false result means that the plug-in has already had its NPP_DestroyStream, so returning
    // here avoids a second one.
    if (streamType != NP_ASFILEONLY && !PushPieces(plugin, instance, stream, data, plan)) return;
    if (!StillOpen(plan, data.size())) return;
    if (streamType == NP_ASFILE || streamType == NP_ASFILEONLY) {
        HandOverFile(plugin, instance, stream, data, fileName, plan.cache);
        observe("NPP_StreamAsFile", 0);
    }
    observe("NPP_DestroyStream", plugin.destroystream(instance, &stream, NPRES_DONE));
}

void FailStream(const NPPluginFuncs& plugin, NPP instance, NPStream& stream, char* type,
                const CallObserver& observe) {
    std::uint16_t streamType = NP_NORMAL;
    const NPError opened = plugin.newstream(instance, type, &stream, 0, &streamType);
    observe("NPP_NewStream", opened);
    if (opened != NPERR_NO_ERROR) return;
    observe("NPP_DestroyStream", plugin.destroystream(instance, &stream, NPRES_NETWORK_ERR));
}

}  // namespace kvrhost
