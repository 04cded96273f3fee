/*
 * Drives the plug-in through its exported function table as a host would, and records what the
 * host side sees. The constructor initializes the plug-in and creates a frame window; a test then
 * creates an instance, gives it a child window and delivers a file. Posted messages and paints are
 * handled in Pump, which Deliver calls itself, while after other calls the test has to pump.
 */
#include "testing/plugin_harness.h"

#include "tools/kvrhost/host_table.h"

namespace kvr::test {

// Static because the window procedure has no harness to refer to; the constructor clears it for
// the next test.
std::vector<std::string> PluginHarness::hostSaw;

namespace {

// Lives as long as the process, so it outlasts each harness that passes its address to the
// plug-in.
NPNetscapeFuncs hostTable = kvrhost::MakeHostTable();

// Records the message and still passes it on: the default procedure validates the window on
// WM_PAINT, without which the paint would come again and again.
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
    // The size has to be set before the call, as it tells the plug-in how large a table it may
    // fill.
    funcs.size = sizeof funcs;
    NP_GetEntryPoints(&funcs);
    NP_Initialize(&hostTable);
    frame_ = CreateWindowExA(0, "HarnessWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                             nullptr, nullptr, nullptr);
}

PluginHarness::~PluginHarness() {
    // Destroying the frame also destroys its child windows, while the plug-in is still
    // initialized.
    DestroyWindow(frame_);
    NP_Shutdown();
}

NPError PluginHarness::New(NPP_t& instance,
                           const std::vector<std::pair<std::string, std::string>>& parameters) {
    // Owns the name and value arrays passed below, so it must live until newp returns.
    kvrhost::EmbedArguments arguments(parameters);
    char type[] = "image/qmt-kvr";
    return funcs.newp(type, &instance, NP_EMBED, arguments.count(), arguments.names(),
                      arguments.values(), nullptr);
}

NPError PluginHarness::SetWindow(NPP_t& instance, HWND window) {
    NPWindow description{};
    description.window = window;
    return funcs.setwindow(&instance, &description);
}

void PluginHarness::Deliver(NPP_t& instance, const std::vector<std::uint8_t>& file,
                            const kvrhost::StreamPlan& plan) {
    const std::string name = "image.kvr";
    NPStream stream{nullptr, nullptr, name.c_str(), static_cast<std::uint32_t>(file.size()),
                    0,       nullptr};
    char type[] = "image/qmt-kvr";
    kvrhost::DeliverStream(funcs, &instance, stream, type, file, name, plan,
                           [](const char*, long) {});
    Pump();
}

HWND PluginHarness::NewHostWindow(int width, int height) {
    return CreateWindowExA(0, "HarnessWindow", "", WS_CHILD | WS_VISIBLE, 10, 10, width, height,
                           frame_, nullptr, nullptr, nullptr);
}

void PluginHarness::Pump() {
    MSG message;
    // The limit ends the loop even if a window keeps invalidating itself and so keeps producing
    // paints.
    for (int i = 0; i < 10000 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        DispatchMessageA(&message);
    }
}

std::vector<std::string> PluginHarness::TakeMessages() {
    std::vector<std::string> messages;
    for (const auto& box : standin::MessageBoxLog())
        messages.push_back(box.caption + ": " + box.text);
    // Clearing the log makes each message box show up in one call's result.
    standin::ClearMessageBoxLog();
    return messages;
}

}  // namespace kvr::test
