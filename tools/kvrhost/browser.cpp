#include "tools/kvrhost/browser.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "tools/kvrhost/capture.h"
#include "tools/kvrhost/host_table.h"
#include "tools/kvrhost/ui_automation.h"

namespace kvrhost {

namespace {

constexpr char kFrameClass[] = "KvrHostFrame";
constexpr char kEmbedClass[] = "KvrHostEmbed";
constexpr char kDefaultType[] = "image/qmt-kvr";
constexpr int kMargin = 8;
constexpr int kMaxPumpedMessages = 100000;

FILE* traceOut = nullptr;

// The host's own procedure of an embed's window: it paints nothing and says what reaches it.
LRESULT CALLBACK EmbedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const long number = static_cast<long>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (traceOut != nullptr && (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN)) {
        std::fprintf(traceOut, "host window %ld: %s button down\n", number,
                     message == WM_LBUTTONDOWN ? "left" : "right");
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK FrameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterWindowClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    WNDCLASSA frame{};
    frame.lpfnWndProc = FrameWindowProc;
    frame.lpszClassName = kFrameClass;
    RegisterClassA(&frame);
    WNDCLASSA embed{};
    embed.lpfnWndProc = EmbedWindowProc;
    embed.lpszClassName = kEmbedClass;
    RegisterClassA(&embed);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

}  // namespace

struct Browser::Instance {
    int number = 0;  // from 1, in page order
    Embed embed;
    RECT place{};  // in the frame's client area
    NPP_t npp{};
    bool created = false;
    bool destroyed = false;
    HWND window = nullptr;
    std::unique_ptr<EmbedArguments> arguments;
    std::string type;
    NPStream stream{};
    std::string url;
    int levelDraws = 0;
};

Browser::Browser(PluginLibrary& library, BrowserOptions options)
    : library_(library), options_(std::move(options)), hostTable_(MakeHostTable()) {
    traceOut = options_.trace ? options_.out : nullptr;
    RegisterWindowClasses();
    WatchMessageBoxes([this](const ShownMessage& box) {
        messages_.push_back(box.caption + ": " + box.text);
        std::fprintf(options_.out, "%s: %s\n", box.caption.c_str(), box.text.c_str());
        std::fflush(options_.out);
        if (options_.outputDir.empty()) return;
        std::ofstream(OutputPath("messages.txt"), std::ios::app)
            << box.caption << ": " << box.text << "\n";
        if (box.caption == "Image Information" && clicked_ != nullptr) {
            std::ofstream(OutputPath("info-" + std::to_string(clicked_->number) + ".txt"))
                << box.text;
        }
    });
    WatchLevelDraws(library_.module(), [this](HWND window) {
        if (delivering_ == nullptr || window != delivering_->window) return;
        ++delivering_->levelDraws;
        WriteWindowPicture(*delivering_, "embed" + std::to_string(delivering_->number) + "-level" +
                                             std::to_string(delivering_->levelDraws));
    });
}

Browser::~Browser() {
    Close();
    WatchMessageBoxes({});
    WatchLevelDraws(library_.module(), {});
    traceOut = nullptr;
}

void Browser::Trace(const char* call, const Instance* instance, long result) {
    if (!options_.trace) return;
    if (instance != nullptr) {
        std::fprintf(options_.out, "> %s(%d) = %ld\n", call, instance->number, result);
    } else {
        std::fprintf(options_.out, "> %s = %ld\n", call, result);
    }
}

std::string Browser::OutputPath(const std::string& name) const {
    return (std::filesystem::path(options_.outputDir) / name).string();
}

bool Browser::Start() {
    pluginTable_.size = sizeof(NPPluginFuncs);
    const NPError entries = library_.getEntryPoints(&pluginTable_);
    Trace("NP_GetEntryPoints", nullptr, entries);
    if (entries != NPERR_NO_ERROR) return false;
    const NPError initialized = library_.initialize(&hostTable_);
    Trace("NP_Initialize", nullptr, initialized);
    started_ = initialized == NPERR_NO_ERROR;
    return started_;
}

void Browser::OpenPage(const std::string& pagePath) {
    std::ifstream in(pagePath, std::ios::binary);
    const std::string html{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    pageFolder_ = std::filesystem::path(pagePath).parent_path().string();

    // The flow: embeds side by side, a new line where the page says so or where they no longer fit.
    int x = kMargin, y = kMargin, lineHeight = 0, line = 0;
    for (Embed& embed : ParseEmbeds(html)) {
        auto instance = std::make_unique<Instance>();
        instance->number = static_cast<int>(instances_.size()) + 1;
        const bool newLine =
            embed.line != line || (x > kMargin && x + embed.Width() > options_.pageWidth - kMargin);
        if (newLine && lineHeight > 0) {
            x = kMargin;
            y += lineHeight + kMargin;
            lineHeight = 0;
        }
        line = embed.line;
        instance->place = {x, y, x + embed.Width(), y + embed.Height()};
        x += embed.Width() + kMargin;
        lineHeight = std::max(lineHeight, embed.Height());
        instance->embed = std::move(embed);
        instances_.push_back(std::move(instance));
    }
    pageHeight_ = y + lineHeight + kMargin;
    // The page is the frame's client area; the frame is larger by its border and caption.
    RECT frame{0, 0, options_.pageWidth, pageHeight_};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    frame_ = CreateWindowExA(0, kFrameClass, "kvrhost", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                             frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                             nullptr, nullptr);

    for (auto& instance : instances_) {
        CreateInstance(*instance);
        CreateWindowFor(*instance);
        SetWindow(*instance, instance->window);
    }
    Pump();
    for (auto& instance : instances_) {
        const std::string src = instance->embed.Attribute("src");
        if (!src.empty()) Deliver(*instance, src);
    }
    if (!options_.outputDir.empty()) WritePagePicture("page");
}

void Browser::CreateInstance(Instance& instance) {
    instance.arguments = std::make_unique<EmbedArguments>(instance.embed.attributes);
    instance.type = instance.embed.Attribute("type", kDefaultType);
    EmbedArguments& arguments = *instance.arguments;
    const NPError result =
        pluginTable_.newp(instance.type.data(), &instance.npp, NP_EMBED, arguments.count(),
                          arguments.names(), arguments.values(), nullptr);
    instance.created = true;
    Trace("NPP_New", &instance, result);
}

void Browser::CreateWindowFor(Instance& instance) {
    const RECT& place = instance.place;
    instance.window = CreateWindowExA(0, kEmbedClass, "", WS_CHILD | WS_VISIBLE, place.left,
                                      place.top, place.right - place.left, place.bottom - place.top,
                                      frame_, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(instance.window, GWLP_USERDATA, instance.number);
}

void Browser::SetWindow(Instance& instance, HWND window) {
    NPWindow description{};
    description.window = window;
    description.x = instance.place.left;
    description.y = instance.place.top;
    description.width = static_cast<std::uint32_t>(instance.place.right - instance.place.left);
    description.height = static_cast<std::uint32_t>(instance.place.bottom - instance.place.top);
    const NPError result = pluginTable_.setwindow(&instance.npp, &description);
    Trace("NPP_SetWindow", &instance, result);
}

void Browser::Deliver(Instance& instance, const std::string& file) {
    const std::filesystem::path source = std::filesystem::path(file).is_absolute()
                                             ? std::filesystem::path(file)
                                             : std::filesystem::path(pageFolder_) / file;
    const std::vector<std::uint8_t> data = ReadBytes(source.string());
    instance.url = source.string();
    instance.stream = {
        nullptr, nullptr, instance.url.c_str(), static_cast<std::uint32_t>(data.size()),
        0,       nullptr};
    const StreamPlan plan{static_cast<std::size_t>(options_.chunkBytes), false, options_.cache};
    const int drawsBefore = instance.levelDraws;
    delivering_ = &instance;
    DeliverStream(pluginTable_, &instance.npp, instance.stream, instance.type.data(), data,
                  source.string(), plan, [&](const char* call, long result) {
                      // Of the file's delivery the trace tells how many levels were drawn.
                      const bool asFile = std::string(call) == "NPP_StreamAsFile";
                      Trace(call, &instance, asFile ? instance.levelDraws - drawsBefore : result);
                  });
    delivering_ = nullptr;
    Pump();
    if (!options_.outputDir.empty())
        WriteWindowPicture(instance, "embed" + std::to_string(instance.number) + "-final");
}

void Browser::Destroy(Instance& instance) {
    if (!instance.created || instance.destroyed) return;
    instance.destroyed = true;
    Trace("NPP_Destroy", &instance, pluginTable_.destroy(&instance.npp, nullptr));
}

void Browser::Click(Instance& instance, bool right, int x, int y) {
    const LPARAM point = MAKELPARAM(x, y);
    clicked_ = &instance;
    // A menu the click opens runs its own loop within the click, taking its answer from the
    // queue: the answer goes first, then the click itself, at once.
    if (right) PrepareMenuAnswer(instance.window);
    SendMessageA(instance.window, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN,
                 right ? MK_RBUTTON : MK_LBUTTON, point);
    PostMessageA(instance.window, right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, point);
    Pump();
}

void Browser::Print(bool fullPage) {
    if (fullPage) {
        for (auto& instance : instances_) {
            NPPrint request{};
            request.mode = NP_FULL;
            request.print.fullPrint.pluginPrinted = 1;
            pluginTable_.print(&instance->npp, &request);
            std::fprintf(options_.out, "print: embed %d %s\n", instance->number,
                         request.print.fullPrint.pluginPrinted ? "printed itself"
                                                               : "left the page to the host");
        }
        return;
    }
    const PictureDc page(options_.pageWidth, pageHeight_);
    PrintInto(page.dc());
    if (!options_.outputDir.empty()) WritePicture(page.Read(), OutputPath("print"));
}

void Browser::PrintInto(HDC printer) {
    for (auto& instance : instances_) {
        NPPrint request{};
        request.mode = NP_EMBED;
        NPWindow& place = request.print.embedPrint.window;
        place.window = instance->window;
        place.x = instance->place.left;
        place.y = instance->place.top;
        place.width = static_cast<std::uint32_t>(instance->place.right - instance->place.left);
        place.height = static_cast<std::uint32_t>(instance->place.bottom - instance->place.top);
        request.print.embedPrint.platformPrint = printer;
        pluginTable_.print(&instance->npp, &request);
    }
}

std::vector<Browser::EmbedState> Browser::Embeds() const {
    std::vector<EmbedState> embeds;
    for (const auto& instance : instances_) {
        embeds.push_back({instance->number, instance->window, instance->place, instance->levelDraws,
                          instance->url});
    }
    return embeds;
}

void Browser::Pump() {
    MSG message;
    for (int i = 0; i < kMaxPumpedMessages && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
         ++i) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void Browser::WritePagePicture(const std::string& name) {
    const PictureDc page(options_.pageWidth, pageHeight_);
    for (const auto& instance : instances_) {
        if (IsWindow(instance->window))
            DrawWindowInto(instance->window, page, instance->place.left, instance->place.top);
    }
    WritePicture(page.Read(), OutputPath(name));
}

void Browser::WriteWindowPicture(const Instance& instance, const std::string& name) {
    if (options_.outputDir.empty() || !IsWindow(instance.window)) return;
    WritePicture(CaptureWindow(instance.window), OutputPath(name));
}

Browser::Instance* Browser::InstanceAt(const std::string& number) {
    const int n = std::atoi(number.c_str());
    if (n < 1 || n > static_cast<int>(instances_.size())) return nullptr;
    return instances_[static_cast<std::size_t>(n - 1)].get();
}

bool Browser::Perform(const std::string& action) {
    const std::vector<std::string> words = Words(action);
    if (words.empty() || words[0][0] == '#') return true;
    const std::string& verb = words[0];
    auto number = [&](std::size_t i, int fallback) {
        return words.size() > i ? std::atoi(words[i].c_str()) : fallback;
    };
    Instance* instance = words.size() > 1 ? InstanceAt(words[1]) : nullptr;
    if (verb == "menu" && words.size() == 2) {
        AnswerNextMenu(words[1] == "cancel" ? 0 : std::atoi(words[1].c_str()));
    } else if (verb == "dialog" && words.size() == 2) {
        AnswerNextSaveDialog(words[1] == "cancel" ? std::nullopt
                                                  : std::optional<std::string>(words[1]));
    } else if (verb == "paint" && words.size() == 1) {
        Pump();
    } else if (verb == "print" && words.size() == 2 &&
               (words[1] == "embed" || words[1] == "full")) {
        Print(words[1] == "full");
    } else if (verb == "page" && words.size() == 2) {
        WritePagePicture(words[1]);
    } else if (instance == nullptr) {
        return false;
    } else if ((verb == "left" || verb == "right") && (words.size() == 2 || words.size() == 4)) {
        Click(*instance, verb == "right", number(2, 10), number(3, 10));
    } else if (verb == "resize" && words.size() == 4) {
        instance->place.right = instance->place.left + number(2, 1);
        instance->place.bottom = instance->place.top + number(3, 1);
        MoveWindow(instance->window, instance->place.left, instance->place.top, number(2, 1),
                   number(3, 1), TRUE);
        SetWindow(*instance, instance->window);
        Pump();
    } else if (verb == "takewindow" && words.size() == 2) {
        SetWindow(*instance, nullptr);
    } else if (verb == "givewindow" && words.size() == 2) {
        if (IsWindow(instance->window)) DestroyWindow(instance->window);
        CreateWindowFor(*instance);
        SetWindow(*instance, instance->window);
        Pump();
    } else if (verb == "setwindow" && words.size() == 2) {
        SetWindow(*instance, instance->window);
        Pump();
    } else if (verb == "destroywindow" && words.size() == 2) {
        DestroyWindow(instance->window);
        instance->window = nullptr;
    } else if (verb == "stream" && (words.size() == 2 || words.size() == 3)) {
        Deliver(*instance, words.size() == 3 ? words[2] : instance->embed.Attribute("src"));
    } else if (verb == "destroy" && words.size() == 2) {
        Destroy(*instance);
    } else {
        return false;
    }
    return true;
}

void Browser::Close() {
    if (!started_) return;
    for (auto& instance : instances_) Destroy(*instance);
    if (frame_ != nullptr) DestroyWindow(frame_);
    frame_ = nullptr;
    Pump();
    Trace("NP_Shutdown", nullptr, library_.shutdown());
    started_ = false;
}

std::vector<std::string> Browser::Leaks() const {
    std::vector<std::string> leaks = PlatformLeaks();
    if (OutstandingAllocations() != 0) {
        leaks.push_back("host allocations: " + std::to_string(OutstandingAllocations()));
    }
    return leaks;
}

}  // namespace kvrhost
