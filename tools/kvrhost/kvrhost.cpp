// kvrhost: a small host that plays the browser for the plug-in. It loads the plug-in library,
// opens an HTML page, gives every EMBED a child window and an instance, delivers each embed's
// file as a stream, carries out a script of actions and closes the page, printing every message
// box the plug-in shows as "caption: text".
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kvr/kvr.h"
#include "tools/kvrhost/browser.h"
#include "tools/kvrhost/cache_folders.h"
#include "tools/kvrhost/host_table.h"

namespace kvr {

// Failure covers the plug-in, the page, leftovers and exceptions; usage covers the command line
// and actions that cannot be carried out.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

namespace {

constexpr char kActions[] =
    R"(Actions, one per --do or per line of the --script file (# starts a comment):
  left N [X Y]       a left click in embed N's window (embeds count from 1)
  right N [X Y]      a right click, which opens the popup menu of a finished image
  menu K | cancel    the item the user picks in the next popup menu (from 1), or none
  dialog PATH | cancel   the answer to the next save dialog
  resize N W H       the host resizes embed N's window and calls NPP_SetWindow again
  setwindow N        NPP_SetWindow again with the same window
  takewindow N       NPP_SetWindow with no window
  givewindow N       a new window for embed N, handed over with NPP_SetWindow
  destroywindow N    the host destroys embed N's window itself
  stream N [FILE]    delivers embed N's file (or FILE) again
  print embed | full NPP_Print of every instance, embedded (into the picture "print") or full page
  destroy N          NPP_Destroy of embed N now
  paint              serves the messages and paints waiting
  page NAME          writes a picture of the page named NAME (in --out)
  at N BYTES ACTION  carries out ACTION once, as soon as a stream to embed N has pushed BYTES
                     bytes (before the next NPP_Write, or before NPP_StreamAsFile); armed
                     before the page opens, wherever it stands in the script
Pictures are PNG files where the build has libpng, bitmap files otherwise.)";

// Lines come back as they stand, blank ones and comments included, and are handed to
// Browser::Perform like that. A file that cannot be opened gives no lines.
std::vector<std::string> ScriptLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs in fixed phases: parse the options, load the library, start the browser, arm the "at"
// actions, open the page, perform the other actions, close, then report leaks. Once the page has
// been tried, later problems only set the status, so that closing and the leak report still take
// place.
int Main(int argc, char** argv) {
    CLI::App app{"kvrhost: plays the browser for the NPKVR32 plug-in."};
    app.footer(kActions);
    // Paths such as /tmp/a.kvr are paths, not options, on Windows too.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version",
                         std::string("kvrhost ") + KVR_TOOLS_VERSION + "\nlibkvr " +
                             std::to_string(KVR_VERSION_MAJOR) + "." +
                             std::to_string(KVR_VERSION_MINOR) + "." +
                             std::to_string(KVR_VERSION_PATCH),
                         "Print the version of kvrhost and of the library it was built with");
    std::string pluginPath;
    std::string pagePath;
    std::string scriptPath;
    std::vector<std::string> actions;
    // Held as text so that the parser can check it against the allowed words; it becomes a
    // CacheMode after parsing.
    std::string cache = "file";
    // Left empty unless the option is given, so that the platform's own default is not
    // overwritten.
    std::optional<int> displayBitsPerPixel;
    // Negative means that no allocation is refused.
    int failAllocationsAfter = -1;
    kvrhost::BrowserOptions options;
    // The parser itself checks that the file exists, so a wrong path ends with the usage status
    // before any plug-in code is loaded.
    app.add_option("PLUGIN", pluginPath, "The plug-in library")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("PAGE", pagePath, "The HTML page whose EMBED tags to show")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--out", options.outputDir, "Folder for pictures, the message log and reports");
    app.add_option("--script", scriptPath, "A file of actions, one a line")
        ->check(CLI::ExistingFile);
    app.add_option("--do", actions, "An action (after those of --script); may be repeated");
    app.add_option("--chunk", options.chunkBytes,
                   "Largest piece pushed through NPP_Write (default 4096)")
        ->check(CLI::Range(1, 1 << 30));
    app.add_option("--cache", cache,
                   "What NPP_StreamAsFile is given: the cache file, no name, or an empty one")
        ->check(CLI::IsMember({"file", "none", "empty"}));
    app.add_option("--display-bpp", displayBitsPerPixel,
                   "Bits per pixel of the display (default 24)")
        ->check(CLI::Range(1, 32));
    app.add_option("--fail-alloc", failAllocationsAfter,
                   "Refuse the host's allocations after this many");
    app.add_option("--page-width", options.pageWidth, "Width of the page in pixels (default 800)")
        ->check(CLI::Range(16, 8192));
    app.add_flag("--trace", options.trace, "Print every call to the plug-in and its result");
    try {
        // --help and --version also leave the parser as a ParseError. For them app.exit prints the
        // text and returns 0, which becomes success; other parse errors become the usage status.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
    }

#if !defined(_WIN32)
    if (displayBitsPerPixel) standin::SetDisplayBitsPerPixel(*displayBitsPerPixel);
#endif
    if (!options.outputDir.empty()) std::filesystem::create_directories(options.outputDir);
    options.cache = cache == "none"    ? kvrhost::CacheMode::None
                    : cache == "empty" ? kvrhost::CacheMode::Empty
                                       : kvrhost::CacheMode::File;
    // Script lines come first and --do actions after them, in one list that is walked twice below:
    // once for the "at" actions and once for the rest.
    std::vector<std::string> script =
        scriptPath.empty() ? std::vector<std::string>{} : ScriptLines(scriptPath);
    script.insert(script.end(), actions.begin(), actions.end());

    kvrhost::RemoveAbandonedCacheFolders();
    std::string error;
    auto library = kvrhost::PluginLibrary::Load(pluginPath, error);
    if (library == nullptr) {
        std::fprintf(stderr, "kvrhost: %s\n", error.c_str());
        return kExitFailure;
    }
    int status = kExitSuccess;
    {
        // The inner scope destroys the browser before `library` unloads the module, so the browser
        // never outlives the plug-in code it refers to.
        kvrhost::Browser browser(*library, options);
        if (!browser.Start()) {
            std::fprintf(stderr, "kvrhost: the plug-in refused to start\n");
            return kExitFailure;
        }
        // Set after Start, so allocations made while the plug-in starts do not use up the limit.
        // With --fail-alloc 0 the plug-in still starts, and the first allocation after this point
        // is refused.
        kvrhost::FailAllocationsAfter(failAllocationsAfter);
        // Actions bound to the bytes of a stream wait from the start.
        auto armed = [](const std::string& action) {
            // Reading the first word skips leading blanks, so "  at 1 4096 paint" counts as armed;
            // a blank line leaves the verb empty and does not.
            std::string verb;
            std::istringstream(action) >> verb;
            return verb == "at";
        };
        // This pass must come before OpenPage, because the page's first streams may already reach
        // the byte counts these actions wait for. A failure here returns at once, with no page
        // opened.
        for (const std::string& action : script) {
            if (armed(action) && !browser.Perform(action)) {
                std::fprintf(stderr, "kvrhost: cannot carry out '%s'\n", action.c_str());
                return kExitUsage;
            }
        }
        if (!browser.OpenPage(pagePath)) status = kExitFailure;
        // Actions run in list order and stop at the first that fails. If the page did not open,
        // none of them runs.
        for (const std::string& action : script) {
            if (status != kExitSuccess) break;
            if (!armed(action) && !browser.Perform(action)) {
                std::fprintf(stderr, "kvrhost: cannot carry out '%s'\n", action.c_str());
                status = kExitUsage;
            }
        }
        // These failures set the usage status even where the page had already failed to open.
        for (const std::string& action : browser.FailedActions()) {
            std::fprintf(stderr, "kvrhost: cannot carry out '%s'\n", action.c_str());
            status = kExitUsage;
        }
        // Closing comes before the leak check, so that what the plug-in frees while the page
        // closes is not reported as left behind.
        browser.Close();
        // The limit stays in force while the page closes and is lifted only here.
        kvrhost::FailAllocationsAfter(-1);
        for (const std::string& leak : browser.Leaks()) {
            std::fprintf(stderr, "kvrhost: left behind: %s\n", leak.c_str());
            // A leak changes the status only of a run that had succeeded so far; an earlier
            // failure or usage status is kept.
            if (status == kExitSuccess) status = kExitFailure;
        }
    }
    return status;
}

}  // namespace
}  // namespace kvr

int main(int argc, char** argv) {
    // The last resort: whatever a page or the plug-in does, the host reports it and ends in
    // order, never by an abort.
    try {
        return kvr::Main(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kvrhost: stopped: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "kvrhost: stopped by an unknown error\n");
    }
    // Reached only from the two handlers, since the try block returns.
    return kvr::kExitFailure;
}
