// kvrhost's browser: it lays a page's embeds out in a frame window, gives each a child window
// and a plug-in instance, drives the plug-in's lifecycle in the order a browser does, delivers
// each embed's file as a stream, and carries out a script of user and host actions.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/npapi.h"
#include "tools/kvrhost/html_page.h"
#include "tools/kvrhost/plugin_calls.h"
#include "tools/kvrhost/plugin_library.h"

namespace kvrhost {

struct BrowserOptions {
    std::string outputDir;  // where pictures and logs go; empty for none
    int chunkBytes = 4096;  // the largest piece pushed through NPP_Write
    CacheMode cache = CacheMode::File;
    bool trace = false;  // print every call to the plug-in and its result
    int pageWidth = 800;
    std::FILE* out = stdout;
};

class Browser {
  public:
    Browser(PluginLibrary& library, BrowserOptions options);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // NP_GetEntryPoints and NP_Initialize. False when the plug-in refuses.
    bool Start();

    // Lays the page out, creates and shows every embed and delivers its file. False when the
    // page cannot be read.
    bool OpenPage(const std::string& pagePath);

    // One action of a script (see kvrhost --help); false for one that cannot be understood.
    // An `at` action is armed and waits for its stream.
    bool Perform(const std::string& action);

    // The armed actions that ran and could not be understood, in the order they ran.
    const std::vector<std::string>& FailedActions() const { return failedActions_; }

    // Destroys every instance, the windows, and calls NP_Shutdown.
    void Close();

    // Lines that name what the plug-in left allocated; empty when nothing was.
    std::vector<std::string> Leaks() const;

    // What a test of the host's side sees of each embed, in page order.
    struct EmbedState {
        int number;
        HWND window;  // null once the host destroyed it
        RECT place;
        int levelDraws;  // during the last delivery
        std::string src;
    };
    std::vector<EmbedState> Embeds() const;

    // Every message box shown so far, as "caption: text".
    const std::vector<std::string>& Messages() const { return messages_; }

    // NPP_Print of every embed into a printer's device context, at the embeds' places.
    void PrintInto(HDC printer);

  private:
    struct Instance;
    struct ActiveStream;

    // An action to run once, as soon as a stream to the embed has pushed `bytes` bytes.
    struct Trigger {
        int embed;
        std::size_t bytes;
        std::string action;
        bool fired;
    };

    void CreateInstance(Instance& instance);
    void CreateWindowFor(Instance& instance);
    void SetWindow(Instance& instance, HWND window);
    void Deliver(Instance& instance, const std::string& file);
    void RunTriggers(const Instance& instance, std::size_t pushed);
    bool Arm(const std::vector<std::string>& words);
    bool Resize(Instance& instance, int width, int height);
    void Destroy(Instance& instance);
    void Click(Instance& instance, bool right, int x, int y);
    void Print(bool fullPage);
    void Pump();
    void WritePagePicture(const std::string& name);
    void WriteWindowPicture(const Instance& instance, const std::string& name);
    Instance* InstanceAt(const std::string& number);
    std::string OutputPath(const std::string& name) const;
    void Trace(const char* call, const Instance* instance, long result);

    PluginLibrary& library_;
    BrowserOptions options_;
    NPNetscapeFuncs hostTable_;
    NPPluginFuncs pluginTable_{};
    std::string pageFolder_;
    HWND frame_ = nullptr;
    int pageHeight_ = 0;
    std::vector<std::unique_ptr<Instance>> instances_;
    Instance* delivering_ = nullptr;
    Instance* clicked_ = nullptr;  // the instance whose commands run now
    bool started_ = false;
    std::vector<std::string> messages_;
    std::vector<Trigger> triggers_;
    std::vector<std::string> failedActions_;
};

}  // namespace kvrhost
