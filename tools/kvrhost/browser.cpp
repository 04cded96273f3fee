/*
 * Plays the browser for a plug-in library: it lays out a page's embeds, gives each an instance and
 * a window, streams their files and carries out scripted actions. Start comes first, since the
 * other steps call through the table it fills; OpenPage then creates and feeds the instances,
 * Perform acts on them, and Close takes them down. A delivery can re-enter the class, because its
 * progress callback runs armed triggers, whose actions may start another stream or destroy the
 * instance. The hooks set by the constructor use delivering_ and clicked_ to tell which embed a
 * drawn level or a message box belongs to.
 */
#include "tools/kvrhost/browser.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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
// The largest side of a window: WM_SIZE carries sizes in 16 bits, and the plug-in keeps them in
// signed 16-bit fields.
constexpr int kMaxWindowSide = 32767;
// The most of a file the host fetches for a stream; a stream's size is told in 32 bits.
constexpr std::size_t kMaxStreamBytes = std::size_t{1} << 28;
// Pictures of the page keep at most as many rows as the page may be wide.
constexpr int kMaxPictureRows = 8192;

// Kept outside the class because the window procedure has no Browser at hand. The constructor sets
// it and the destructor clears it; null means no tracing.
FILE* traceOut = nullptr;

// The host's own procedure of an embed's window: it paints nothing and says what reaches it.
LRESULT CALLBACK EmbedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // CreateWindowFor stores the number after the window exists, so messages sent during creation
    // read 0 here.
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
    // Class names are registered once for the process: a second Browser finds them in place, and
    // registering the same name again would fail.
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

// The bytes of an embed's file, as a browser fetches them; false, with the reason, for one that
// cannot be read or is larger than the host fetches.
bool FetchFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why) {
    // With an error_code this call does not throw. A path that cannot be examined counts as no
    // folder, and fopen then supplies the reason.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        why = "a folder, not a file";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> piece(65536);
    for (std::size_t got; (got = std::fread(piece.data(), 1, piece.size(), file)) > 0;) {
        // Checked before the piece is added, so `bytes` never grows past the limit; a file of
        // exactly kMaxStreamBytes still passes.
        if (bytes.size() + got > kMaxStreamBytes) {
            why = "more than " + std::to_string(kMaxStreamBytes) + " bytes";
            break;
        }
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (why.empty() && std::ferror(file)) why = std::strerror(errno);
    std::fclose(file);
    // The reason doubles as the result, so callers must pass `why` empty. After a failure `bytes`
    // may still hold the part read so far.
    return why.empty();
}

// A whole number as a script or a page writes it, held to the range of an int; 0 for none.
int NumberOf(const std::string& text) {
    // Reads the leading digits and ignores the rest: "12px" gives 12, "wide" gives 0, and
    // 99999999999 is held to INT_MAX.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Both sides must lie from 1 to 32767, so zero and negative sizes fail as well as large ones.
bool FitsAWindow(long long width, long long height) {
    return width >= 1 && height >= 1 && width <= kMaxWindowSide && height <= kMaxWindowSide;
}

std::vector<std::string> Words(const std::string& line) {
    // Splits at runs of white space with no quoting, so a file name with a blank in it becomes two
    // words.
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

}  // namespace

// A stream on its way to the plug-in; the host may end it before it is through.
struct Browser::ActiveStream {
    // `stream.url` points at this string's characters, so the string must stay unchanged while the
    // stream is under way.
    std::string url;
    NPStream stream{};
    // Set by Destroy and read by the progress callback in Deliver, which then stops pushing data.
    bool ended = false;
};

// Instances are held by pointer, so their addresses stay the same as the list grows. That matters
// because the address of `npp` is the handle passed in the plug-in calls.
struct Browser::Instance {
    int number = 0;  // from 1, in page order
    Embed embed;
    RECT place{};  // in the frame's client area
    NPP_t npp{};
    bool refused = false;  // its window would be larger than a window can be: it gets none
    bool created = false;
    bool destroyed = false;
    HWND window = nullptr;
    std::unique_ptr<EmbedArguments> arguments;
    std::string type;
    // These point at locals of Deliver, which removes each one before it returns.
    std::vector<ActiveStream*> streams;  // those under way, the latest last
    std::string url;                     // of the latest stream
    // Grows over all the instance's streams and numbers the level pictures; Deliver takes
    // differences to count a single stream's draws.
    int levelDraws = 0;
};

Browser::Browser(PluginLibrary& library, BrowserOptions options)
    : library_(library), options_(std::move(options)), hostTable_(MakeHostTable()) {
    traceOut = options_.trace ? options_.out : nullptr;
    RegisterWindowClasses();
    // Both hooks capture `this`, so the destructor has to take them out again.
    WatchMessageBoxes([this](const ShownMessage& box) {
        messages_.push_back(box.caption + ": " + box.text);
        std::fprintf(options_.out, "%s: %s\n", box.caption.c_str(), box.text.c_str());
        std::fflush(options_.out);
        if (options_.outputDir.empty()) return;
        std::ofstream(OutputPath("messages.txt"), std::ios::app)
            << box.caption << ": " << box.text << "\n";
        // Information boxes are told by their caption and filed under the embed clicked last. This
        // file is rewritten for each box, while messages.txt above is appended to.
        if (box.caption == "Image Information" && clicked_ != nullptr) {
            std::ofstream(OutputPath("info-" + std::to_string(clicked_->number) + ".txt"))
                << box.text;
        }
    });
    WatchLevelDraws(library_.module(), [this](HWND window) {
        // Draws outside a delivery, or into a window other than that of the embed being fed, are
        // not counted.
        if (delivering_ == nullptr || window != delivering_->window) return;
        ++delivering_->levelDraws;
        WriteWindowPicture(*delivering_, "embed" + std::to_string(delivering_->number) + "-level" +
                                             std::to_string(delivering_->levelDraws));
    });
}

Browser::~Browser() {
    // Closing comes before the hooks are removed, so boxes the plug-in shows while it is being
    // destroyed are still recorded.
    Close();
    WatchMessageBoxes({});
    WatchLevelDraws(library_.module(), {});
    traceOut = nullptr;
}

void Browser::Trace(const char* call, const Instance* instance, long result) {
    // Only the printing depends on the option. Callers that pass a plug-in call as `result` have
    // it made either way, since arguments are evaluated first.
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
    // The size is filled in before the call so that the plug-in can see how large a table it has
    // been given.
    pluginTable_.size = sizeof(NPPluginFuncs);
    const NPError entries = library_.getEntryPoints(&pluginTable_);
    Trace("NP_GetEntryPoints", nullptr, entries);
    if (entries != NPERR_NO_ERROR) return false;
    const NPError initialized = library_.initialize(&hostTable_);
    Trace("NP_Initialize", nullptr, initialized);
    // Set only when both calls succeed; Close does nothing without it, so a library that failed to
    // initialize is not shut down.
    started_ = initialized == NPERR_NO_ERROR;
    return started_;
}

bool Browser::OpenPage(const std::string& pagePath) {
    std::vector<std::uint8_t> page;
    std::string why;
    if (!FetchFile(pagePath, page, why)) {
        std::fprintf(stderr, "kvrhost: %s cannot be read: %s\n", pagePath.c_str(), why.c_str());
        return false;
    }
    const std::string html(page.begin(), page.end());
    // The folder against which Deliver resolves relative file names.
    pageFolder_ = std::filesystem::path(pagePath).parent_path().string();

    // The flow: embeds side by side, a new line where the page says so or where they no longer fit.
    int x = kMargin, y = kMargin, lineHeight = 0, line = 0;
    for (Embed& embed : ParseEmbeds(html)) {
        auto instance = std::make_unique<Instance>();
        // Numbers follow page order, and a refused embed still takes its place in the list.
        // InstanceAt relies on this: embed n is at index n - 1.
        instance->number = static_cast<int>(instances_.size()) + 1;
        if (!FitsAWindow(embed.Width(), embed.Height())) {
            std::fprintf(stderr,
                         "kvrhost: embed %d: a window of %d x %d is larger than a window can be "
                         "(%d a side at most); it is left out\n",
                         instance->number, embed.Width(), embed.Height(), kMaxWindowSide);
            instance->refused = true;
            instance->embed = std::move(embed);
            instances_.push_back(std::move(instance));
            continue;
        }
        // On a page 400 wide, an embed of 200 leaves x at 8 + 200 + 8 = 216; a second would end at
        // 416, past 392, and so starts a new line. The test of x lets an embed wider than the page
        // stay on a line that is still empty.
        const bool newLine =
            embed.line != line || (x > kMargin && x + embed.Width() > options_.pageWidth - kMargin);
        // A line without embeds has no height, so breaks before the first embed move nothing, and
        // a jump over several page lines moves down just once.
        if (newLine && lineHeight > 0) {
            x = kMargin;
            y += lineHeight + kMargin;
            lineHeight = 0;
        }
        line = embed.line;
        instance->place = {x, y, x + embed.Width(), y + embed.Height()};
        x += embed.Width() + kMargin;
        lineHeight = std::max(lineHeight, embed.Height());
        // Moved last, because the layout above still reads the embed's size and line.
        instance->embed = std::move(embed);
        instances_.push_back(std::move(instance));
    }
    pageHeight_ = y + lineHeight + kMargin;
    // The page is the frame's client area; the frame is larger by its border and caption.
    RECT frame{0, 0, options_.pageWidth, pageHeight_};
    // The rectangle grows outwards, leaving its left and top negative, so the window's size is
    // taken from the differences.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    frame_ = CreateWindowExA(0, kFrameClass, "kvrhost", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                             frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                             nullptr, nullptr);

    // The plug-in sees each instance created first and then given its window. Files wait for the
    // loop after this one, so a trigger fired by the first delivery can already act on any embed
    // of the page.
    for (auto& instance : instances_) {
        if (instance->refused) continue;
        CreateInstance(*instance);
        CreateWindowFor(*instance);
        SetWindow(*instance, instance->window);
    }
    // Handles the messages queued by creating the windows before any data arrives.
    Pump();
    for (auto& instance : instances_) {
        const std::string src = instance->embed.Attribute("src");
        if (!instance->refused && !src.empty()) Deliver(*instance, src);
    }
    if (!options_.outputDir.empty()) WritePagePicture("page");
    return true;
}

void Browser::CreateInstance(Instance& instance) {
    // Kept in the instance, as is the type, so that the arrays and strings handed to NPP_New
    // outlast the call.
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
    // A null `window` tells the plug-in that its window is taken away; the position and size are
    // still those of its place on the page.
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
    ActiveStream active;
    // Assigned before the stream is filled in below, which keeps a bare pointer into this string.
    active.url = source.string();
    instance.url = active.url;
    std::vector<std::uint8_t> data;
    std::string why;
    const bool fetched = FetchFile(active.url, data, why);
    // The size fits 32 bits because FetchFile stops at 2^28 bytes.
    active.stream = {nullptr, nullptr, active.url.c_str(), static_cast<std::uint32_t>(data.size()),
                     0,       nullptr};
    const int drawsBefore = instance.levelDraws;
    const auto observe = [&](const char* call, long result) {
        // Of the file's delivery the trace tells how many levels were drawn.
        const bool asFile = std::string(call) == "NPP_StreamAsFile";
        Trace(call, &instance, asFile ? instance.levelDraws - drawsBefore : result);
    };
    // Deliveries nest when a trigger starts another stream. The outer one is remembered and put
    // back afterwards, so its later draws are counted again.
    Instance* const outer = delivering_;
    delivering_ = &instance;
    instance.streams.push_back(&active);
    if (fetched) {
        StreamPlan plan{static_cast<std::size_t>(options_.chunkBytes), false, options_.cache};
        // Triggers run before the flag is read, so an action that destroys this instance stops the
        // delivery at the same report.
        plan.progress = [&](std::size_t pushed) {
            RunTriggers(instance, pushed);
            return !active.ended;
        };
        DeliverStream(pluginTable_, &instance.npp, active.stream, instance.type.data(), data,
                      active.url, plan, observe);
    } else {
        // As a browser reports a file it cannot fetch: the stream fails.
        std::fprintf(stderr, "kvrhost: embed %d: %s cannot be read: %s\n", instance.number,
                     active.url.c_str(), why.c_str());
        FailStream(pluginTable_, &instance.npp, active.stream, instance.type.data(), observe);
    }
    // `active` is about to go out of scope; a pointer left in the list would be followed by a
    // later Destroy.
    std::erase(instance.streams, &active);
    delivering_ = outer;
    // Lets pending paints through before the final picture is taken.
    Pump();
    if (!options_.outputDir.empty())
        WriteWindowPicture(instance, "embed" + std::to_string(instance.number) + "-final");
}

void Browser::RunTriggers(const Instance& instance, std::size_t pushed) {
    // An action may deliver, and so come back here, or arm more: the list may grow meanwhile.
    for (std::size_t i = 0; i < triggers_.size(); ++i) {
        // A trigger fires at the first report that reaches its count: one set at 1000 passes over
        // 512 and fires at 1024. Each fires once at most.
        if (triggers_[i].fired || triggers_[i].embed != instance.number ||
            triggers_[i].bytes > pushed)
            continue;
        // Marked before the action runs, because a stream started by that action comes back
        // through this loop and would fire it again.
        triggers_[i].fired = true;
        // Copied because the action may arm another trigger, and the growing list could then move
        // its strings.
        const std::string action = triggers_[i].action;
        if (!Perform(action)) failedActions_.push_back(action);
    }
}

bool Browser::Arm(const std::vector<std::string>& words) {
    // Armed before the page is open: the embed is known by its number alone.
    if (words.size() < 4 || NumberOf(words[1]) < 1) return false;
    const long long bytes = std::strtoll(words[2].c_str(), nullptr, 10);
    // The digit check turns away counts such as "10k", which strtoll would read as 10.
    if (bytes < 0 || words[2].find_first_not_of("0123456789") != std::string::npos) return false;
    // Joined with single blanks; Perform splits the text into the same words again.
    std::string armed = words[3];
    for (std::size_t i = 4; i < words.size(); ++i) armed += " " + words[i];
    triggers_.push_back({NumberOf(words[1]), static_cast<std::size_t>(bytes), armed, false});
    return true;
}

bool Browser::Resize(Instance& instance, int width, int height) {
    if (!FitsAWindow(width, height)) {
        std::fprintf(stderr,
                     "kvrhost: embed %d: a window of %d x %d is larger than a window can be "
                     "(%d a side at most); it keeps its size\n",
                     instance.number, width, height, kMaxWindowSide);
        return false;
    }
    // The place is updated first because SetWindow reports it to the plug-in. Neighbouring embeds
    // are not laid out again, so a grown window may overlap them.
    instance.place.right = instance.place.left + width;
    instance.place.bottom = instance.place.top + height;
    MoveWindow(instance.window, instance.place.left, instance.place.top, width, height, TRUE);
    SetWindow(instance, instance.window);
    Pump();
    return true;
}

void Browser::Destroy(Instance& instance) {
    // Makes a second call harmless: Close goes over all instances, including those a script has
    // already destroyed.
    if (!instance.created || instance.destroyed) return;
    instance.destroyed = true;
    // The streams still under way end first, as the user broke them off.
    for (ActiveStream* active : instance.streams) {
        if (active->ended) continue;
        // Marked before the plug-in is called; a Deliver still on the call stack sees the flag
        // once control returns to it.
        active->ended = true;
        Trace("NPP_DestroyStream", &instance,
              pluginTable_.destroystream(&instance.npp, &active->stream, NPRES_USER_BREAK));
    }
    Trace("NPP_Destroy", &instance, pluginTable_.destroy(&instance.npp, nullptr));
}

void Browser::Click(Instance& instance, bool right, int x, int y) {
    const LPARAM point = MAKELPARAM(x, y);
    // Remembered after the click, so an information box it leads to is filed under this embed.
    clicked_ = &instance;
    // A menu the click opens runs its own loop within the click, taking its answer from the
    // queue: the answer goes first, then the click itself, at once.
    if (right) PrepareMenuAnswer(instance.window);
    SendMessageA(instance.window, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN,
                 right ? MK_RBUTTON : MK_LBUTTON, point);
    // The press above has been fully handled by now, including any menu loop. The release is
    // queued behind it and reaches the window in the Pump below.
    PostMessageA(instance.window, right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, point);
    Pump();
}

void Browser::Print(bool fullPage) {
    if (fullPage) {
        for (auto& instance : instances_) {
            if (instance->refused) continue;
            NPPrint request{};
            request.mode = NP_FULL;
            // Starts at 1, so a plug-in that wants the host to print the page has to clear it.
            request.print.fullPrint.pluginPrinted = 1;
            pluginTable_.print(&instance->npp, &request);
            std::fprintf(options_.out, "print: embed %d %s\n", instance->number,
                         request.print.fullPrint.pluginPrinted ? "printed itself"
                                                               : "left the page to the host");
        }
        return;
    }
    // Rows beyond kMaxPictureRows are cut off: a page 10000 high is printed down to row 8192.
    const PictureDc page(options_.pageWidth, std::min(pageHeight_, kMaxPictureRows));
    PrintInto(page.dc());
    if (!options_.outputDir.empty()) WritePicture(page.Read(), OutputPath("print"));
}

void Browser::PrintInto(HDC printer) {
    for (auto& instance : instances_) {
        if (instance->refused) continue;
        NPPrint request{};
        request.mode = NP_EMBED;
        NPWindow& place = request.print.embedPrint.window;
        place.window = instance->window;
        place.x = instance->place.left;
        place.y = instance->place.top;
        place.width = static_cast<std::uint32_t>(instance->place.right - instance->place.left);
        place.height = static_cast<std::uint32_t>(instance->place.bottom - instance->place.top);
        // All embeds print into the same device context, each told its own place on the page.
        request.print.embedPrint.platformPrint = printer;
        pluginTable_.print(&instance->npp, &request);
    }
}

std::vector<Browser::EmbedState> Browser::Embeds() const {
    std::vector<EmbedState> embeds;
    for (const auto& instance : instances_) {
        // The states are copies taken at the time of the call. Refused embeds are listed too, with
        // a null window and an empty place.
        embeds.push_back({instance->number, instance->window, instance->place, instance->levelDraws,
                          instance->url});
    }
    return embeds;
}

void Browser::Pump() {
    MSG message;
    // Takes what is queued for any window of this thread and returns without waiting. The limit
    // ends the loop even if handling messages keeps producing new ones, as a window that never
    // validates its paint area does.
    for (int i = 0; i < kMaxPumpedMessages && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
         ++i) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void Browser::WritePagePicture(const std::string& name) {
    const PictureDc page(options_.pageWidth, std::min(pageHeight_, kMaxPictureRows));
    for (const auto& instance : instances_) {
        // Skips refused embeds and those whose window was destroyed.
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
    const int n = NumberOf(number);
    if (n < 1 || n > static_cast<int>(instances_.size())) return nullptr;
    return instances_[static_cast<std::size_t>(n - 1)].get();
}

bool Browser::Perform(const std::string& action) {
    const std::vector<std::string> words = Words(action);
    // Blank lines and lines starting with # count as done, so a script may hold both.
    if (words.empty() || words[0][0] == '#') return true;
    const std::string& verb = words[0];
    auto number = [&](std::size_t i, int fallback) {
        return words.size() > i ? NumberOf(words[i]) : fallback;
    };
    // The second word is tried as an embed number for all verbs; for those that take something
    // else there, a null result is no failure.
    Instance* instance = words.size() > 1 ? InstanceAt(words[1]) : nullptr;
    // Handled before the instance is looked at, since a trigger may name an embed that does not
    // exist yet.
    if (verb == "at") return Arm(words);
    if (instance != nullptr && instance->refused) {
        std::fprintf(stderr, "kvrhost: embed %d was left out: '%s' does nothing\n",
                     instance->number, action.c_str());
        return true;
    }
    if (verb == "menu" && words.size() == 2) {
        // The answer is stored for the next menu, so this action must come before the click that
        // opens it; 0 means the menu is cancelled.
        AnswerNextMenu(words[1] == "cancel" ? 0 : NumberOf(words[1]));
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
        // The verbs from here on act on an embed, so a missing or unknown number fails the action.
        return false;
    } else if ((verb == "left" || verb == "right") && (words.size() == 2 || words.size() == 4)) {
        // Without coordinates the click lands at 10, 10.
        Click(*instance, verb == "right", number(2, 10), number(3, 10));
    } else if (verb == "resize" && words.size() == 4) {
        // The result is dropped: a size that does not fit is reported by Resize but does not fail
        // the action.
        Resize(*instance, number(2, 1), number(3, 1));
    } else if (verb == "takewindow" && words.size() == 2) {
        // Only the plug-in is told; the window itself stays open, and "setwindow" can hand it
        // back.
        SetWindow(*instance, nullptr);
    } else if (verb == "givewindow" && words.size() == 2) {
        // The old window goes first, so the embed never has two; the new one takes the embed's
        // current place.
        if (IsWindow(instance->window)) DestroyWindow(instance->window);
        CreateWindowFor(*instance);
        SetWindow(*instance, instance->window);
        Pump();
    } else if (verb == "setwindow" && words.size() == 2) {
        SetWindow(*instance, instance->window);
        Pump();
    } else if (verb == "destroywindow" && words.size() == 2) {
        // The plug-in gets no NPP_SetWindow call here, unlike with "takewindow": the window simply
        // disappears under it.
        DestroyWindow(instance->window);
        // Cleared because Windows may give the same handle value to another window later.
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
    // Instances end while their windows still exist. Destroying the frame then takes the child
    // windows along, and the library shuts down last, after the remaining messages.
    for (auto& instance : instances_) Destroy(*instance);
    if (frame_ != nullptr) DestroyWindow(frame_);
    frame_ = nullptr;
    Pump();
    Trace("NP_Shutdown", nullptr, library_.shutdown());
    // Lets the destructor call Close again without shutting the library down twice.
    started_ = false;
}

std::vector<std::string> Browser::Leaks() const {
    // Reports what is outstanding at this moment, so call it after Close: live instances may still
    // rightly hold memory.
    std::vector<std::string> leaks = PlatformLeaks();
    if (OutstandingAllocations() != 0) {
        leaks.push_back("host allocations: " + std::to_string(OutstandingAllocations()));
    }
    return leaks;
}

}  // namespace kvrhost
