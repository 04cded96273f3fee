// The plug-in's exported table driven by a host that follows no plan: each input is a program
// of calls on three instances and three host windows, in any order. Null handles, null
// descriptions and streams; windows given, taken away, destroyed by the host and given again;
// streams before windows; second deliveries; destroys at any point; the host's allocator, the
// global heap, palettes and device contexts refusing at any step; clicks, menus, the report,
// saving and printing on whatever the instances hold.
//
// After the program the host destroys every instance it created, as a browser leaving the
// page does. Then nothing may be left: no record, no block, no drawing object or device
// context, no menu, no window, and no current palette.
#include <array>
#include <cstdint>
#include <string>

#include "encoder/image_encoder.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/host_program.h"
#include "host/file_header.h"
#include "host/npapi.h"
#include "host/plugin_instance.h"
#include "platform/win_api.h"
#include "tools/kvrhost/host_table.h"
#include "window/plugin_window.h"

namespace kvr {
namespace {

using fuzz::CountOf;
using fuzz::DeliveredFile;
using fuzz::HostStep;
using fuzz::Refusal;
using fuzz::Require;
using fuzz::WindowGiven;
using fuzz::WindowUse;

constexpr std::uint64_t kFuzzMaxPixels = 1 << 14;
constexpr int kSlots = 3;
constexpr int kMaxSteps = 64;

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

std::vector<std::uint8_t> EncodedPicture(std::uint32_t width, std::uint32_t height, int channels) {
    encoder::SourceImage image{width, height, channels, {}};
    for (std::uint32_t i = 0; i < width * height * static_cast<std::uint32_t>(channels); ++i)
        image.pixels.push_back(static_cast<std::uint8_t>(i * 37 % 251));
    encoder::EncodedImage encoded;
    Require(encoder::EncodeImage(image, {}, encoded).ok(), "the host's pictures encode");
    return encoded.file;
}

// What lives as long as the process: the plug-in, initialised once, a frame for the host's
// windows, a printer and the files a page may deliver.
struct Host {
    NPPluginFuncs funcs{};
    NPNetscapeFuncs table = kvrhost::MakeHostTable();
    HWND frame = nullptr;
    HDC printer = nullptr;
    std::string colourFile;
    std::string greyFile;

    Host() {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = HostWindowProc;
        windowClass.lpszClassName = "FuzzHost";
        RegisterClassA(&windowClass);
        frame = CreateWindowExA(0, "FuzzHost", "", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
        printer = CreateCompatibleDC(nullptr);
        funcs.size = sizeof funcs;
        Require(NP_GetEntryPoints(&funcs) == NPERR_NO_ERROR, "the plug-in gives its table");
        Require(NP_Initialize(&table) == NPERR_NO_ERROR, "the plug-in takes the host's table");
        colourFile = fuzz::WriteScratchFile("colour.kvr", EncodedPicture(24, 16, 3));
        greyFile = fuzz::WriteScratchFile("grey.kvr", EncodedPicture(8, 8, 1));
    }
};

Host& TheHost() {
    static Host host;
    return host;
}

// One page: the instances the host made on it and the windows it gave them.
class Page {
  public:
    Page() {
        for (HWND& window : windows_) window = NewWindow();
    }
    ~Page() {
        for (int slot = 0; slot < kSlots; ++slot) {
            if (created_[slot]) funcs().destroy(&instances_[slot], nullptr);
        }
        for (HWND window : windows_) DestroyWindow(window);
        Pump();
    }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    void Step(fuzz::InputReader& input);

  private:
    static const NPPluginFuncs& funcs() { return TheHost().funcs; }
    static void Pump() {
        MSG message;
        for (int i = 0; i < 1000 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i)
            DispatchMessageA(&message);
    }
    HWND NewWindow() {
        return CreateWindowExA(0, "FuzzHost", "", WS_CHILD | WS_VISIBLE, 8, 8, 64, 48,
                               TheHost().frame, nullptr, nullptr, nullptr);
    }
    // The instance by the input's choice, or null as a careless host passes it.
    NPP InstanceOf(fuzz::InputReader& input) {
        const unsigned slot = input.Below(kSlots + 1);
        return slot == kSlots ? nullptr : &instances_[slot];
    }
    HWND& WindowOf(fuzz::InputReader& input) { return windows_[input.Below(kSlots)]; }
    // Whether the window is taken over by an instance that holds a finished image, so that a
    // command there will show its dialog or menu.
    bool ShowsImage(HWND window) const;

    void New(fuzz::InputReader& input);
    void SetWindow(fuzz::InputReader& input);
    void Deliver(fuzz::InputReader& input);
    void Print(fuzz::InputReader& input);
    void Refuse(fuzz::InputReader& input);
    void UseWindow(fuzz::InputReader& input);

    std::array<NPP_t, kSlots> instances_{};
    std::array<bool, kSlots> created_{};
    std::array<HWND, kSlots> windows_{};
};

bool Page::ShowsImage(HWND window) const {
    for (const NPP_t& instance : instances_) {
        const auto* record = static_cast<const PluginInstance*>(instance.pdata);
        if (record != nullptr && record->window != nullptr && record->imageComplete &&
            record->window->m_hWnd == window) {
            return true;
        }
    }
    return false;
}

void Page::New(fuzz::InputReader& input) {
    const unsigned slot = input.Below(kSlots);
    if (created_[slot]) return;  // a host makes each instance once
    const std::uint8_t flags = input.Byte();
    std::array<std::string, 6> texts = {"dither",      flags & 1 ? "false" : "true",
                                        "INCREMENTAL", flags & 2 ? "False" : "on",
                                        "colormap",    flags & 4 ? "FALSE" : ""};
    std::array<char*, 3> names{texts[0].data(), texts[2].data(), texts[4].data()};
    std::array<char*, 3> values{texts[1].data(), texts[3].data(), texts[5].data()};
    if (flags & 8) names[1] = nullptr;
    const std::int16_t argc = flags & 16 ? -1 : static_cast<std::int16_t>(flags >> 6);
    char type[] = "image/qmt-kvr";
    funcs().newp(type, &instances_[slot], NP_EMBED, argc, flags & 32 ? nullptr : names.data(),
                 values.data(), nullptr);
    created_[slot] = true;
}

void Page::SetWindow(fuzz::InputReader& input) {
    const NPP instance = InstanceOf(input);
    const auto given = static_cast<WindowGiven>(input.Below(CountOf<WindowGiven>()));
    NPWindow description{};
    description.width = 64;
    description.height = 48;
    if (given == WindowGiven::Window || given == WindowGiven::OtherWindow)
        description.window = WindowOf(input);
    funcs().setwindow(instance, given == WindowGiven::NoDescription ? nullptr : &description);
}

void Page::Deliver(fuzz::InputReader& input) {
    const NPP instance = InstanceOf(input);
    std::string name;
    switch (static_cast<DeliveredFile>(input.Below(CountOf<DeliveredFile>()))) {
        case DeliveredFile::Colour:
            name = TheHost().colourFile;
            break;
        case DeliveredFile::Grey:
            name = TheHost().greyFile;
            break;
        case DeliveredFile::FromInput:
            name = fuzz::WriteScratchFile("page.kvr", input.Bytes(input.U16() % 2048));
            break;
        case DeliveredFile::Missing:
            name = fuzz::ScratchPath("gone.kvr");
            break;
        default:
            break;  // the host kept no file: an empty name
    }
    NPStream stream{nullptr, nullptr, name.c_str(), 0, 0, nullptr};
    std::uint16_t type = NP_NORMAL;
    char mime[] = "image/qmt-kvr";
    funcs().newstream(instance, mime, &stream, 0, input.Flag() ? &type : nullptr);
    if (input.Flag()) funcs().writeready(instance, &stream);
    if (input.Flag()) funcs().write(instance, &stream, 0, 4, stream.pdata);
    funcs().asfile(instance, input.Flag() ? nullptr : &stream, name.c_str());
    funcs().destroystream(instance, &stream, NPRES_DONE);
}

void Page::Print(fuzz::InputReader& input) {
    const NPP instance = InstanceOf(input);
    NPPrint print{};
    print.mode = input.Flag() ? NP_FULL : NP_EMBED;
    if (print.mode == NP_EMBED) {
        print.print.embedPrint.window = {nullptr,      input.Byte(), input.Byte(),
                                         input.Byte(), input.Byte(), {}};
        print.print.embedPrint.platformPrint = input.Flag() ? TheHost().printer : nullptr;
    }
    funcs().print(instance, input.Flag() ? nullptr : &print);
}

// Makes the host's allocator, the global heap, or the creation of palettes and device
// contexts refuse from some step on, or once, or never again.
void Page::Refuse(fuzz::InputReader& input) {
    const int after = static_cast<int>(input.Byte() % 48) - 1;
    switch (static_cast<Refusal>(input.Below(CountOf<Refusal>()))) {
        case Refusal::HostAllocator:
            kvrhost::FailAllocationsAfter(after);
            break;
        case Refusal::GlobalHeap:
            standin::FailGlobalAllocAfter(after);
            break;
        case Refusal::OneGlobalBlock:
            standin::FailOneGlobalAlloc(after);
            break;
        default:
            standin::FailOneGdiCreation(after);
            break;
    }
}

// The user and the host at a window: clicks, the menu and its commands, a paint, a resize, or
// the host destroying the window and making a new one in its place.
void Page::UseWindow(fuzz::InputReader& input) {
    HWND& window = WindowOf(input);
    const bool showsImage = ShowsImage(window);
    static const char* const saveAs[] = {"saved.bmp", "saved.kvr", "saved.txt"};
    switch (static_cast<WindowUse>(input.Below(CountOf<WindowUse>()))) {
        case WindowUse::LeftClick:
            SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
            break;
        case WindowUse::RightClick: {
            // Only a menu that will be shown is given a choice, and only a save that will ask
            // an answer, so that no answer is left over for a later menu or dialog.
            const int item = static_cast<int>(input.Below(3));
            if (showsImage) standin::ScriptMenuChoice(item);
            if (showsImage && item == 2)
                standin::ScriptSaveDialog(fuzz::ScratchPath(saveAs[input.Below(3)]));
            SendMessageA(window, WM_RBUTTONDOWN, MK_RBUTTON, 0x00100010);
            Pump();  // the chosen command
            break;
        }
        case WindowUse::Report:
            SendMessageA(window, WM_COMMAND, ID_IMAGE_INFO, 0);
            break;
        case WindowUse::Save:
            if (showsImage) standin::ScriptSaveDialog(fuzz::ScratchPath(saveAs[input.Below(3)]));
            SendMessageA(window, WM_COMMAND, ID_SAVE_IMAGE, 0);
            break;
        case WindowUse::Paint:
            InvalidateRect(window, nullptr, FALSE);
            UpdateWindow(window);
            break;
        case WindowUse::Resize:
            MoveWindow(window, 0, 0, 1 + input.Byte(), 1 + input.Byte(), TRUE);
            break;
        default:
            DestroyWindow(window);
            window = NewWindow();
            break;
    }
}

void Page::Step(fuzz::InputReader& input) {
    switch (static_cast<HostStep>(input.Below(CountOf<HostStep>()))) {
        case HostStep::New:
            New(input);
            break;
        case HostStep::Destroy: {
            const NPP instance = InstanceOf(input);
            funcs().destroy(instance, nullptr);
            if (instance != nullptr) created_[instance - instances_.data()] = false;
            break;
        }
        case HostStep::SetWindow:
            SetWindow(input);
            break;
        case HostStep::Deliver:
            Deliver(input);
            break;
        case HostStep::Print:
            Print(input);
            break;
        case HostStep::Refuse:
            Refuse(input);
            break;
        case HostStep::Display:
            standin::SetDisplayBitsPerPixel(input.Flag() ? (input.Flag() ? 8 : 12) : 24);
            break;
        case HostStep::UseWindow:
            UseWindow(input);
            break;
        default:
            Pump();
            break;
    }
}

void StopRefusing() {
    kvrhost::FailAllocationsAfter(-1);
    standin::FailGlobalAllocAfter(-1);
    standin::FailOneGdiCreation(-1);
}

}  // namespace

namespace fuzz {

int Initialize() {
    // Pages hand over small pictures, so that a program of many deliveries stays fast.
    SetMaxPixels(kFuzzMaxPixels);
    TheHost();
    return 0;
}

int TestOneInput(const std::uint8_t* data, std::size_t size) {
    TheHost();
    fuzz::InputReader input(data, size);
    const fuzz::LiveObjects before = fuzz::CountLiveObjects();
    {
        Page page;
        for (int step = 0; step < kMaxSteps && !input.AtEnd(); ++step) page.Step(input);
        StopRefusing();
    }
    Require(kvrhost::OutstandingAllocations() == 0, "every record goes back to the host");
    Require(currentPalette == nullptr, "no current palette outlives its instance");
    fuzz::RequireNothingLeft(before);
    standin::SetDisplayBitsPerPixel(24);
    standin::ClearMessageBoxLog();
    standin::ClearShownMenus();
    standin::ClearShownSaveDialogs();
    return 0;
}

}  // namespace fuzz
}  // namespace kvr
