// The plug-in library as a browser on Windows uses it, checked end to end in real windows: its
// exports and version resource, its tables, a page of embeds decoded, drawn level by level and
// painted, its messages, its menu and commands, printing, and the window's return to the host.
// Each check prints "ok - ", "FAIL - " or "skip - " and its name; the last line sums them up.
//
//   kvr_e2e DLL EXAMPLES REFERENCES WORK
// REFERENCES holds NAME.bmp, what `kvr decode` of the Linux build makes of examples/NAME.kvr for
// this display's depth; WORK is a folder for pages and saved files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/npapi.h"
#include "render/packed_bitmap.h"
#include "tools/file_info.h"
#include "tools/kvrhost/browser.h"
#include "tools/kvrhost/capture.h"
#include "tools/kvrhost/host_table.h"
#include "tools/kvrhost/plugin_library.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Prints and counts results. One object is passed by reference through all the groups of checks,
// and its totals decide the exit status of the program.
class Checks {
  public:
    void Check(bool passed, const std::string& name) {
        std::printf("%s - %s\n", passed ? "ok" : "FAIL", name.c_str());
        // Flushed line by line, so that the results so far are not lost if a call into the library
        // brings the process down.
        std::fflush(stdout);
        // The conditional picks one of the two counters, and that counter is then increased.
        ++(passed ? passed_ : failed_);
    }
    // A skipped check shows in the summary but does not turn the exit status into a failure.
    void Skip(const std::string& name) {
        std::printf("skip - %s\n", name.c_str());
        ++skipped_;
    }
    // Gives the process exit status: 40 passed, 0 failed and 12 skipped is 0, while a single
    // failure makes it 1.
    int Finish() const {
        std::printf("%d passed, %d failed, %d skipped\n", passed_, failed_, skipped_);
        return failed_ == 0 ? 0 : 1;
    }

  private:
    int passed_ = 0;
    int failed_ = 0;
    int skipped_ = 0;
};

// A file that cannot be opened reads as empty, with no error raised. Samples uses this to find
// missing references. Binary mode keeps line ends and byte counts as they are on disk.
Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fixed once in Main and only read afterwards. displayBits decides how strictly the window's
// pixels are compared, or whether they are compared at all.
struct Setting {
    std::string dll;
    fs::path examples;
    fs::path references;
    fs::path work;
    int displayBits;
};

// The format must use exactly one int. Text(" is export %d", 2) gives " is export 2"; anything
// beyond 255 characters is cut off.
std::string Text(const char* format, int value) {
    char text[256];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// --- The library: exports, version resource, tables ------------------------------------------

std::string VersionString(const Bytes& info, const std::string& key) {
    void* value = nullptr;
    UINT length = 0;
    // The eight hex digits choose a block of strings by language and code page, so a string filed
    // under another pair is not found.
    const std::string query = "\\StringFileInfo\\040904e4\\" + key;
    // A missing string comes back as "", which matches none of the expected values and so fails
    // its check.
    if (!VerQueryValueA(info.data(), query.c_str(), &value, &length) || length == 0) return "";
    // The value points into info; returning a std::string copies it, so that it does not depend on
    // that buffer.
    return static_cast<const char*>(value);
}

// Looks at the version resource twice: its strings by name, and then the fixed binary record,
// which holds the version numbers separately and could disagree with the strings.
void CheckVersionResource(Checks& checks, const std::string& dll) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(dll.c_str(), &ignored);
    Bytes info(size);
    // The size is tested first, so nothing is fetched when the library has no version resource.
    checks.Check(size > 0 && GetFileVersionInfoA(dll.c_str(), 0, size, info.data()),
                 "the library has a version resource");
    const std::pair<const char*, const char*> strings[] = {
        {"MIMEType", "image/qmt-kvr"},        {"FileExtents", "kvr"},
        {"FileOpenName", "Brevalon (*.kvr)"}, {"FileDescription", "NPKVR32 MFC Extension DLL"},
        {"FileVersion", "2, 5, 0, 1"},        {"InternalName", "NPKVR32"},
        {"OriginalFilename", "NPKVR32.DLL"},  {"ProductName", "NPKVR32 Dynamic Link Library"},
        {"ProductVersion", "1, 7, 0, 0"},
    };
    for (const auto& [key, value] : strings) {
        checks.Check(VersionString(info, key) == value,
                     std::string("version string ") + key + " is \"" + value + "\"");
    }
    void* fixed = nullptr;
    UINT length = 0;
    // The root block holds the fixed record. The checks below test hasFixed first, so the record
    // is read only if it was found and is long enough.
    const bool hasFixed =
        VerQueryValueA(info.data(), "\\", &fixed, &length) && length >= sizeof(VS_FIXEDFILEINFO);
    const auto* record = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    // Each half packs two 16-bit numbers: 0x00020005 is 2 and 5, 0x00000001 is 0 and 1, together
    // 2.5.0.1.
    checks.Check(
        hasFixed && record->dwFileVersionMS == 0x00020005 && record->dwFileVersionLS == 0x00000001,
        "file version 2.5.0.1");
    checks.Check(
        hasFixed && record->dwProductVersionMS == 0x00010007 && record->dwProductVersionLS == 0,
        "product version 1.7.0.0");
    checks.Check(hasFixed && record->dwFileType == VFT_DLL && record->dwFileOS == VOS__WINDOWS32,
                 "a 32-bit Windows library");
}

// Only looks the functions up and calls none of them, so the library is loaded and freed again
// without being initialized.
void CheckExports(Checks& checks, const std::string& dll) {
    const HMODULE module = LoadLibraryA(dll.c_str());
    checks.Check(module != nullptr, "the library loads");
    // Without a module there is nothing to look up, and the failed load has already been counted.
    if (module == nullptr) return;
    const char* names[] = {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown"};
    for (int ordinal = 1; ordinal <= 3; ++ordinal) {
        const FARPROC byName = GetProcAddress(module, names[ordinal - 1]);
        // The ordinal is passed in place of a name pointer. Both lookups must give the same
        // address, so reordering the exports fails here even if all the names are still present.
        const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
        checks.Check(byName != nullptr && byName == byOrdinal,
                     std::string(names[ordinal - 1]) + Text(" is export %d", ordinal));
    }
    FreeLibrary(module);
}

// Tries both sides of the size limits and of the version test, calling the library directly with
// no browser in between. The refused cases come first, so each acceptance follows a refusal of
// nearly the same table.
void CheckTables(Checks& checks, const std::string& dll) {
    std::string error;
    auto library = kvrhost::PluginLibrary::Load(dll, error);
    if (library == nullptr) {
        checks.Check(false, "the plug-in's exports can be called: " + error);
        return;
    }
    NPPluginFuncs table;
    // The pattern makes any write visible: an untouched 16-bit version reads 0xABAB. It also means
    // that the null event pointer below must have been written and was not simply left at zero.
    std::memset(&table, 0xAB, sizeof table);
    table.size = 43;
    checks.Check(
        library->getEntryPoints(&table) == NPERR_INVALID_FUNCTABLE_ERROR && table.version == 0xABAB,
        "a plug-in table of 43 bytes is refused and left as it was");
    // One byte more than the refused size is enough, so 44 is the smallest size accepted.
    table.size = 44;
    checks.Check(library->getEntryPoints(&table) == NPERR_NO_ERROR && table.version == 6 &&
                     table.event == nullptr && table.newp != nullptr && table.print != nullptr,
                 "a plug-in table of 44 bytes is filled");
    NPNetscapeFuncs host = kvrhost::MakeHostTable();
    // 256 is 0x0100: the high byte is the major version, here 1, and the low byte the minor
    // version.
    host.version = 256;
    checks.Check(library->initialize(&host) == NPERR_INCOMPATIBLE_VERSION_ERROR,
                 "a host table of version 256 is refused");
    // The version goes back to one that is accepted, so that only the size can be the cause of the
    // next refusal.
    host.version = 11;
    host.size = 51;
    checks.Check(library->initialize(&host) == NPERR_INVALID_FUNCTABLE_ERROR,
                 "a host table of 51 bytes is refused");
    host.size = 52;
    checks.Check(library->initialize(&host) == NPERR_NO_ERROR,
                 "a host table of 52 bytes is accepted");
    // Shutdown follows the one successful initialize, which completes the pair.
    checks.Check(library->shutdown() == NPERR_NO_ERROR, "NP_Shutdown succeeds");
}

// --- Pages ---------------------------------------------------------------------------------

struct Sample {
    // Also links the files of a sample: NAME.kvr in the examples folder and NAME.bmp in the
    // references.
    std::string name;  // of examples/NAME.kvr
    tool::FileInfo info;
    Bytes reference;  // the reference bitmap file
};

// Keeps just the examples that have a reference and a readable header, so the later checks can
// count on both. The order is that of the folder listing, which is not specified, so which sample
// comes first can differ between machines.
std::vector<Sample> Samples(const Setting& setting) {
    std::vector<Sample> samples;
    for (const auto& entry : fs::directory_iterator(setting.examples)) {
        if (entry.path().extension() != ".kvr") continue;
        Sample sample{entry.path().stem().string(),
                      {},
                      ReadBytes(setting.references / (entry.path().stem().string() + ".bmp"))};
        // An empty reference means a missing one. Examples without one are passed over silently
        // and not counted as failures.
        if (sample.reference.empty() || !tool::ReadFileInfo(entry.path().string(), sample.info))
            continue;
        samples.push_back(std::move(sample));
    }
    return samples;
}

// A page of the samples, each at its own size. Pages stay within the screen, whose pixels
// alone a window can show.
fs::path WritePage(const Setting& setting, const std::vector<Sample>& samples, double scale = 1.0) {
    // The same file is written anew for every page, so a page has to be opened before the next one
    // is written.
    const fs::path page = setting.work / "page.html";
    std::ofstream html(page);
    html << "<html><body>\n";
    for (const Sample& sample : samples) {
        html << "<embed src=\"" << (setting.examples / (sample.name + ".kvr")).generic_string()
             << "\" width=" << static_cast<int>(scale * sample.info.width)
             << " height=" << static_cast<int>(scale * sample.info.height) << ">\n";
    }
    html << "</body></html>\n";
    // The stream closes as the function returns, so the page is complete on disk when the caller
    // opens it.
    return page;
}

// The colour of the bitmap's pixel (x, y), counted from the top.
std::uint32_t BitmapColour(const Bytes& file, int x, int y) {
    const std::uint8_t* block = file.data() + kFileHeaderBytes;
    const int w = BitmapWidth(block);
    const int h = BitmapHeight(block);
    // Places outside the bitmap are moved to its nearest edge, so that LargestDifference may
    // search around a border pixel without reading beyond the data.
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    const bool indexed = BitmapBitCount(block) == 8;
    // Bitmap lines are padded to a multiple of four bytes: 5 pixels take 15 bytes rounded up to 16
    // at 24 bits, and 5 rounded up to 8 at 8 bits.
    const std::size_t rowBytes = (static_cast<std::size_t>(w) * (indexed ? 1 : 3) + 3) / 4 * 4;
    const std::uint8_t* pixels = block + kInfoHeaderBytes + (indexed ? kColourTableBytes : 0);
    // Lines are stored from the bottom up, so the top line of the picture, y = 0, is the last one
    // in the file.
    const std::uint8_t* row = pixels + static_cast<std::size_t>(h - 1 - y) * rowBytes;
    // With 8 bits the pixel is an index into four-byte table entries; with 24 bits the three
    // colour bytes stand in the line itself.
    const std::uint8_t* bgr = indexed ? block + kInfoHeaderBytes + 4 * row[x] : row + 3 * x;
    // Red goes into the high byte and blue into the low one, the order in which captured window
    // pixels are compared.
    return static_cast<std::uint32_t>(bgr[2]) << 16 | static_cast<std::uint32_t>(bgr[1]) << 8 |
           bgr[0];
}

// Compares red, green and blue separately and returns the largest gap: 0x102030 against 0x142038
// differs by 4, 0 and 8, which gives 8.
int ComponentDifference(std::uint32_t a, std::uint32_t b) {
    int largest = 0;
    for (int shift : {0, 8, 16}) {
        largest = std::max(largest, std::abs(static_cast<int>(a >> shift & 0xFF) -
                                             static_cast<int>(b >> shift & 0xFF)));
    }
    return largest;
}

// How far the window is from showing the bitmap stretched over it by repeating or deleting
// lines: for each window pixel, the nearest colour among the bitmap pixels its place maps to,
// give or take `slack` pixels (where display drivers round the mapping their own way); the
// largest such difference.
int LargestDifference(const kvrhost::Picture& window, const Bytes& reference, int slack) {
    const std::uint8_t* block = reference.data() + kFileHeaderBytes;
    // The wide type carries over into the products below, where a pixel position is multiplied by
    // a bitmap size.
    const long long w = BitmapWidth(block);
    const long long h = BitmapHeight(block);
    int largest = 0;
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            const std::uint32_t shown =
                window.pixels[static_cast<std::size_t>(y) * window.width + x];
            // Rounds down: for a 64-pixel line shown in 96 pixels, x = 2 maps to 128 / 96 = 1 and
            // the last pixel, 95, to 63.
            const int sx = static_cast<int>(x * w / window.width);
            const int sy = static_cast<int>(y * h / window.height);
            // Starts at the greatest possible gap, so the first candidate always replaces it or
            // equals it.
            int nearest = 255;
            // A slack of 1 tries a block of 3 x 3 bitmap pixels and a slack of 0 only the mapped
            // one. The best match counts.
            for (int dy = -slack; dy <= slack; ++dy) {
                for (int dx = -slack; dx <= slack; ++dx) {
                    nearest = std::min(
                        nearest,
                        ComponentDifference(shown, BitmapColour(reference, sx + dx, sy + dy)));
                }
            }
            // One wrong pixel is enough to raise the result, since the worst pixel is kept and not
            // an average.
            largest = std::max(largest, nearest);
        }
    }
    return largest;
}

// Sends the browser's output to the log file, so that standard output carries only the results.
// The other options keep their defaults.
kvrhost::BrowserOptions QuietOptions(std::FILE* log) {
    kvrhost::BrowserOptions options;
    options.out = log;
    return options;
}

// Each sample on a page of its own, at its own size and stretched by half as much again.
void CheckPage(Checks& checks, const Setting& setting, const std::vector<Sample>& samples,
               std::FILE* log) {
    std::string error;
    auto library = kvrhost::PluginLibrary::Load(setting.dll, error);
    for (const Sample& sample : samples) {
        // Both scales are exact in binary, so the comparisons of scale with 1.0 below can be
        // relied on.
        for (double scale : {1.0, 1.5}) {
            const std::string name = sample.name + (scale == 1.0 ? "" : " stretched by 1.5");
            kvrhost::BrowserOptions options = QuietOptions(log);
            // The page is made wider than the picture, so that the embed fits across it: a sample
            // 200 wide at 1.5 gives 316.
            options.pageWidth = static_cast<int>(scale * sample.info.width) + 16;
            kvrhost::Browser browser(*library, options);
            browser.Start();
            browser.OpenPage(WritePage(setting, {sample}, scale).string());
            checks.Check(browser.Messages().empty(), name + ": no message");
            const auto embed = browser.Embeds().front();
            // The number of level draws comes from the file's own header and must be the same at
            // both scales.
            checks.Check(embed.levelDraws == sample.info.levels,
                         name + Text(": one level draw per level (%d)", sample.info.levels));
            if (setting.displayBits <= 8) {
                checks.Skip(name +
                            ": the window's pixels (a palette display under Wine shows colours "
                            "only approximately)");
            } else {
                // With 24 bits or more the window can hold each component exactly, so no
                // difference is allowed. With fewer, components lose their low bits, and a gap of
                // up to 8 is accepted.
                const int tolerance = setting.displayBits >= 24 ? 0 : 8;
                // At its own size each window pixel has exactly one source pixel, so no slack is
                // given; stretching allows one pixel either way. The capture needs the window, so
                // it comes before Close.
                const int difference = LargestDifference(kvrhost::CaptureWindow(embed.window),
                                                         sample.reference, scale == 1.0 ? 0 : 1);
                checks.Check(difference <= tolerance,
                             name + Text(": the window shows the bitmap (largest difference %d)",
                                         difference));
            }
            browser.Close();
        }
    }
}

// Opens a good page first and then provokes one failure per case, each in a browser of its own so
// that messages from one case cannot satisfy another.
void CheckFailures(Checks& checks, const Setting& setting, const std::vector<Sample>& samples,
                   std::FILE* log) {
    std::string error;
    auto library = kvrhost::PluginLibrary::Load(setting.dll, error);
    const fs::path bad = setting.work / "bad.kvr";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is delivered.
    std::ofstream(bad, std::ios::binary) << "this is no image";
    struct Case {
        const char* name;
        kvrhost::CacheMode cache;
        std::vector<std::string> actions;
        std::string message;
    };
    const Case cases[] = {
        {"a bad file",
         kvrhost::CacheMode::File,
         {"stream 1 " + bad.generic_string()},
         "Warning!: This is not a valid image file."},
        {"a missing window",
         kvrhost::CacheMode::File,
         {"takewindow 1", "stream 1"},
         "ERROR: StreamAsFile: Invalid window pointer!, bug in plugin API's"},
    };
    for (const Case& c : cases) {
        kvrhost::BrowserOptions options = QuietOptions(log);
        options.cache = c.cache;
        kvrhost::Browser browser(*library, options);
        browser.Start();
        browser.OpenPage(WritePage(setting, {samples.front()}).string());
        // The order matters in the second case: the window has to be gone before the file is
        // delivered again.
        for (const std::string& action : c.actions) browser.Perform(action);
        const auto& messages = browser.Messages();
        // The message may stand anywhere among those shown, so other messages do not fail the
        // check.
        checks.Check(std::find(messages.begin(), messages.end(), c.message) != messages.end(),
                     std::string(c.name) + " shows \"" + c.message + "\"");
        browser.Close();
    }
}

// A host that keeps no cache file still shows the picture, from the bytes the stream pushed.
void CheckStreamedDelivery(Checks& checks, const Setting& setting,
                           const std::vector<Sample>& samples, std::FILE* log) {
    std::string error;
    auto library = kvrhost::PluginLibrary::Load(setting.dll, error);
    kvrhost::BrowserOptions options = QuietOptions(log);
    // The picture can then come only from the bytes written to the stream. It is checked by saving
    // it as a bitmap and comparing that file.
    options.cache = kvrhost::CacheMode::Empty;
    kvrhost::Browser browser(*library, options);
    browser.Start();
    const Sample& sample = samples.front();
    browser.OpenPage(WritePage(setting, {sample}).string());
    const fs::path bitmap = setting.work / "STREAMED.BMP";
    // The menu choice and the dialog's answer are set up in advance, because the right click that
    // follows runs through both.
    browser.Perform("menu 2");
    browser.Perform("dialog " + bitmap.string());
    browser.Perform("right 1");
    const auto& messages = browser.Messages();
    // References are never empty, as Samples drops those, so a bitmap that was not written reads
    // as empty and fails here.
    checks.Check(messages.empty() && ReadBytes(bitmap) == sample.reference,
                 "without a cache file the streamed bytes decode to the Linux build's bitmap");
    browser.Close();
}

// Runs both menu commands in one browser: first the report, then three saves, as a bitmap, as the
// compressed copy, and over that copy once more.
void CheckCommands(Checks& checks, const Setting& setting, const std::vector<Sample>& samples,
                   std::FILE* log) {
    std::string error;
    auto library = kvrhost::PluginLibrary::Load(setting.dll, error);
    kvrhost::Browser browser(*library, QuietOptions(log));
    browser.Start();
    const Sample& sample = samples.front();
    browser.OpenPage(WritePage(setting, {sample}).string());
    browser.Perform("menu 1");
    browser.Perform("right 1 5 5");
    const auto& messages = browser.Messages();
    // Copied into a string of its own, so the later commands cannot change what is checked. With
    // no message it is empty and the check fails.
    const std::string report = messages.empty() ? "" : messages.back();
    const std::string size = "Original Size:\t\t" + std::to_string(sample.info.width) + " x " +
                             std::to_string(sample.info.height) + "\n\r";
    // The decoding time differs from run to run, so the text is compared up to that figure and the
    // picture size is searched for separately.
    checks.Check(
        report.rfind("Image Information: Plugin Version:\t\t1.7\n\rDecomp Time:\t\t", 0) == 0 &&
            report.find(size) != std::string::npos,
        "\"Image Info \" from the popup menu shows the report");

    const fs::path bitmap = setting.work / "SAVED.BMP";
    const fs::path copy = setting.work / "saved.kvr";
    browser.Perform("menu 2");
    browser.Perform("dialog " + bitmap.string());
    browser.Perform("right 1");
    // The reference was decoded by a different build, so this compares the whole path from file to
    // bitmap and not only the act of saving.
    checks.Check(ReadBytes(bitmap) == sample.reference,
                 "\"Save Image\" writes the bitmap byte for byte as the Linux build decodes it");
    browser.Perform("menu 2");
    // The extension alone changes what is written: the same command now gives back the file as it
    // was delivered.
    browser.Perform("dialog " + copy.string());
    browser.Perform("right 1");
    checks.Check(ReadBytes(copy) == ReadBytes(setting.examples / (sample.name + ".kvr")),
                 "\"Save Image\" writes the compressed copy");
    // A file already under the first part name is no one's to overwrite: the next name is taken.
    const fs::path planted = copy.string() + ".0.part";
    std::ofstream(planted, std::ios::binary) << "planted";
    browser.Perform("menu 2");
    browser.Perform("dialog " + copy.string());
    browser.Perform("right 1");
    // The content is the same as before, so this shows that replacing the file leaves it whole;
    // the next check looks at the part files.
    checks.Check(ReadBytes(copy) == ReadBytes(setting.examples / (sample.name + ".kvr")),
                 "saving over an existing file, after its prompt");
    const Bytes plantedBytes{'p', 'l', 'a', 'n', 't', 'e', 'd'};
    // The planted file must be unchanged, and the next part name must be gone again once the save
    // is done.
    checks.Check(ReadBytes(planted) == plantedBytes && !fs::exists(copy.string() + ".1.part"),
                 "a save leaves a file under its part name alone and uses the next one");
    browser.Close();
}

void CheckPrinting(Checks& checks, const Setting& setting, const std::vector<Sample>& samples,
                   std::FILE* log) {
    std::string error;
    auto library = kvrhost::PluginLibrary::Load(setting.dll, error);
    kvrhost::Browser browser(*library, QuietOptions(log));
    browser.Start();
    browser.OpenPage(WritePage(setting, {samples.front()}).string());
    const RECT place = browser.Embeds().front().place;
    // The page reaches 20 pixels beyond the picture to the right and below, which leaves blank
    // paper on which to look for stray marks.
    const kvrhost::PictureDc page(place.right + 20, place.bottom + 20);
    // A pen of the caller's own makes it possible to notice whether printing puts back what was
    // selected before.
    const HPEN own = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    const HGDIOBJ original = SelectObject(page.dc(), own);
    browser.PrintInto(page.dc());
    // SelectObject returns the pen it replaces, so this both tests what printing left behind and
    // restores the original. The pen must be out of the device context before it is deleted.
    checks.Check(SelectObject(page.dc(), original) == own,
                 "printing leaves the printer's pen selected");
    DeleteObject(own);
    const kvrhost::Picture printed = page.Read();
    auto at = [&](int x, int y) {
        return printed.pixels[static_cast<std::size_t>(y) * printed.width + x];
    };
    // Right and bottom are exclusive, so the last pixel of the frame is one less on each axis. Two
    // opposite corners and the middle of the top edge stand for the whole frame.
    checks.Check(at(place.left, place.top) == 0x808080 &&
                     at(place.right - 1, place.bottom - 1) == 0x808080 &&
                     at((place.left + place.right) / 2, place.top) == 0x808080,
                 "printing draws a grey frame at the image's place");
    // The first pixel diagonally beyond the frame must still be the white of the page.
    checks.Check(at(place.right, place.bottom) == 0xFFFFFF, "nothing is printed outside the frame");
    browser.Close();
}

// Uses two embeds of the same sample, one to be resized and stripped of its window, the other to
// be destroyed while its window stays.
void CheckWindowChanges(Checks& checks, const Setting& setting, const std::vector<Sample>& samples,
                        std::FILE* log) {
    std::string error;
    auto library = kvrhost::PluginLibrary::Load(setting.dll, error);
    kvrhost::Browser browser(*library, QuietOptions(log));
    browser.Start();
    browser.OpenPage(WritePage(setting, {samples.front(), samples.front()}).string());
    // A copy of the list, taken before any change, so the window handles are still at hand after
    // an instance has been detached or destroyed.
    const auto embeds = browser.Embeds();
    // A window that nobody has subclassed has the procedure of its class, so equality means that
    // the host is in charge again.
    auto ownProcedure = [](HWND window) {
        return GetWindowLongPtrA(window, GWLP_WNDPROC) ==
               static_cast<LONG_PTR>(GetClassLongPtrA(window, GCLP_WNDPROC));
    };
    checks.Check(!ownProcedure(embeds[0].window), "the plug-in has taken the window over");
    // Commands count embeds from 1, while the list counts from 0: embed 1 is embeds[0].
    browser.Perform("resize 1 300 200");
    checks.Check(browser.Messages().empty(), "a resize repaints without a message");
    browser.Perform("takewindow 1");
    checks.Check(ownProcedure(embeds[0].window),
                 "taking the window away gives the host its procedure back");
    browser.Perform("destroy 2");
    // The window must outlive the instance, since it belongs to the host; both its procedure and
    // its existence are checked.
    checks.Check(ownProcedure(embeds[1].window) && IsWindow(embeds[1].window),
                 "destroying the instance leaves the host's window, with its procedure");
    browser.Close();
}

int Main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: kvr_e2e DLL EXAMPLES REFERENCES WORK\n");
        // 2 marks a wrong call, apart from the 1 that Finish returns for failed checks.
        return 2;
    }
    const HDC screen = GetDC(nullptr);
    // Absolute paths: the save dialog moves the current folder.
    const Setting setting{fs::absolute(argv[1]).string(), fs::absolute(argv[2]),
                          fs::absolute(argv[3]), fs::absolute(argv[4]),
                          GetDeviceCaps(screen, BITSPIXEL)};
    ReleaseDC(nullptr, screen);
    std::printf("display: %d bits per pixel\n", setting.displayBits);
    // The WORK folder must exist already, as opening the log creates the file but not its folder.
    std::FILE* log = std::fopen((setting.work / "messages.log").string().c_str(), "w");

    Checks checks;
    // The library's exports and tables come first, as the page checks that follow depend on them.
    CheckExports(checks, setting.dll);
    CheckVersionResource(checks, setting.dll);
    CheckTables(checks, setting.dll);
    const std::vector<Sample> samples = Samples(setting);
    // Finding no samples counts as a failure, so a wrong folder cannot pass for a good run.
    checks.Check(!samples.empty(), "there are samples with references");
    // The checks below take samples.front(), which needs at least one sample.
    if (!samples.empty()) {
        CheckPage(checks, setting, samples, log);
        CheckFailures(checks, setting, samples, log);
        CheckStreamedDelivery(checks, setting, samples, log);
        CheckCommands(checks, setting, samples, log);
        CheckPrinting(checks, setting, samples, log);
        CheckWindowChanges(checks, setting, samples, log);
    }
    // The browsers write to this log, so it is closed only after the last of them is gone.
    std::fclose(log);
    return checks.Finish();
}

}  // namespace
}  // namespace kvr

int main(int argc, char** argv) {
    return kvr::Main(argc, argv);
}
