#include "testing/plugin_harness.h"

#include <algorithm>

#include "testing/temp_dir.h"
#include "tools/kvrhost/host_table.h"

namespace kvr::test {

std::vector<std::string> PluginHarness::hostSaw;

namespace {

NPNetscapeFuncs hostTable = kvrhost::MakeHostTable();

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) PluginHarness::hostSaw.push_back("left button down");
    if (message == WM_RBUTTONDOWN) PluginHarness::hostSaw.push_back("right button down");
    if (message == WM_PAINT) PluginHarness::hostSaw.push_back("paint");
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.lpszClassName = "HarnessWindow";
    RegisterClassA(&windowClass);
}

}  // namespace

PluginHarness::PluginHarness() {
    RegisterClasses();
    hostSaw.clear();
    standin::ClearMessageBoxLog();
    funcs.size = sizeof funcs;
    NP_GetEntryPoints(&funcs);
    NP_Initialize(&hostTable);
    frame_ = CreateWindowExA(0, "HarnessWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                             nullptr, nullptr, nullptr);
}

PluginHarness::~PluginHarness() {
    DestroyWindow(frame_);
    NP_Shutdown();
}

NPError PluginHarness::New(NPP_t& instance,
                           const std::vector<std::pair<std::string, std::string>>& parameters) {
    // The plug-in reads the parameters during the call only.
    std::vector<std::string> texts;
    for (const auto& [name, value] : parameters) {
        texts.push_back(name);
        texts.push_back(value);
    }
    std::vector<char*> names;
    std::vector<char*> values;
    for (std::size_t i = 0; i < texts.size(); i += 2) {
        names.push_back(texts[i].data());
        values.push_back(texts[i + 1].data());
    }
    char type[] = "image/qmt-kvr";
    return funcs.newp(type, &instance, NP_EMBED, static_cast<std::int16_t>(names.size()),
                      names.data(), values.data(), nullptr);
}

NPError PluginHarness::SetWindow(NPP_t& instance, HWND window) {
    NPWindow description{};
    description.window = window;
    return funcs.setwindow(&instance, &description);
}

void PluginHarness::Deliver(NPP_t& instance, const std::vector<std::uint8_t>& file) {
    Deliver(instance, file, Stream{});
}

void PluginHarness::Deliver(NPP_t& instance, const std::vector<std::uint8_t>& file,
                            const Stream& how) {
    TempDir cache;
    const std::string name = cache.Write("image.kvr", file);
    NPStream stream{nullptr, nullptr, name.c_str(), static_cast<std::uint32_t>(file.size()),
                    0,       nullptr};
    std::uint16_t type = NP_NORMAL;
    char mime[] = "image/qmt-kvr";
    if (funcs.newstream(&instance, mime, &stream, 0, &type) != NPERR_NO_ERROR) return;
    std::vector<std::uint8_t> bytes = file;
    for (std::size_t at = 0, n = 0; how.piece > 0 && at < bytes.size(); at += how.piece, ++n) {
        if (how.gaps && n % 2 == 1) continue;
        const std::size_t piece = std::min(how.piece, bytes.size() - at);
        funcs.write(&instance, &stream, static_cast<std::int32_t>(at),
                    static_cast<std::int32_t>(piece), bytes.data() + at);
    }
    funcs.asfile(&instance, &stream, how.cacheFile ? name.c_str() : nullptr);
    funcs.destroystream(&instance, &stream, NPRES_DONE);
    Pump();
}

HWND PluginHarness::NewHostWindow(int width, int height) {
    return CreateWindowExA(0, "HarnessWindow", "", WS_CHILD | WS_VISIBLE, 10, 10, width, height,
                           frame_, nullptr, nullptr, nullptr);
}

void PluginHarness::Pump() {
    MSG message;
    for (int i = 0; i < 10000 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        DispatchMessageA(&message);
    }
}

std::vector<std::string> PluginHarness::TakeMessages() {
    std::vector<std::string> messages;
    for (const auto& box : standin::MessageBoxLog())
        messages.push_back(box.caption + ": " + box.text);
    standin::ClearMessageBoxLog();
    return messages;
}

}  // namespace kvr::test
