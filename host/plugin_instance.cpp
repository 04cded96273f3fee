/*
 * Makes an instance's record and applies the page's EMBED parameters to it. NewPluginInstance must
 * run first, because ReadEmbedParameters only switches flags off and relies on them being on.
 */
#include "host/plugin_instance.h"

namespace kvr {

CPalette* currentPalette = nullptr;

namespace {

bool EqualsIgnoringCase(const char* a, const char* b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (lower(*a) != lower(*b)) return false;
    }
    // True only when both strings end together: "dither" and "dithered" part at the terminating
    // null against 'e'.
    return *a == *b;
}

}  // namespace

PluginInstance NewPluginInstance() {
    // The empty braces zero every number and pointer not set below.
    PluginInstance record{};
    record.xScale = 1.0;
    record.yScale = 1.0;
    record.dither = 1;
    record.embedDither = 1;
    record.incremental = 1;
    record.colormap = 1;
    return record;
}

void ReadEmbedParameters(PluginInstance& record, std::int16_t argc, char** argn, char** argv) {
    if (argc <= 0 || argn == nullptr || argv == nullptr) return;
    const struct {
        const char* name;
        std::int32_t PluginInstance::*flag;
    } parameters[] = {
        {"dither", &PluginInstance::embedDither},
        {"incremental", &PluginInstance::incremental},
        {"colormap", &PluginInstance::colormap},
    };
    for (int i = 0; i < argc; ++i) {
        // A null name or value ends the reading; parameters before it still count.
        if (argn[i] == nullptr || argv[i] == nullptr) break;
        if (!EqualsIgnoringCase(argv[i], "false")) continue;
        for (const auto& parameter : parameters) {
            if (EqualsIgnoringCase(argn[i], parameter.name)) record.*parameter.flag = 0;
        }
    }
    record.dither = record.embedDither;
}

}  // namespace kvr
