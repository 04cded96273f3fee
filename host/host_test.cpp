/*
 * These tests drive the plug-in as a browser would: through its exported functions, the table they
 * fill, and instances made, given windows, fed files and destroyed. PluginHarness plays the
 * browser and collects the texts the plug-in shows, and TakeMessages hands over what has gathered
 * since it was last asked. Results are read from three places: the returned error code, the record
 * behind the instance's pdata, and the messages. Allocation failures, display depth, the menu log
 * and hostSaw are shared by the whole process, so tests that use them set or clear them first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/entry_points.h"
#include "host/plugin_instance.h"
#include "render/packed_bitmap.h"
#include "testing/kvr_file_builder.h"
#include "testing/plugin_harness.h"
#include "tools/kvrhost/host_table.h"
#include "window/plugin_window.h"

namespace kvr {

namespace {

using kvr::test::PluginHarness;
using Strings = std::vector<std::string>;

// Shown when an instance that has no window attached is destroyed, so a test that never hands one
// over must expect this text at the end.
const std::string kNoWindow = "ERROR: UnSubclass: Invalid window pointer!, bug in plugin API's";

// The record exists from a successful New until Destroy, which leaves pdata null. A pointer or
// reference taken from here must not be used after Destroy.
PluginInstance* RecordOf(const NPP_t& instance) {
    return static_cast<PluginInstance*>(instance.pdata);
}

TEST(EntryPoints, FillThePluginTableOnlyWhenItIsLargeEnough) {
    NPPluginFuncs table;
    // The fill makes untouched fields recognisable: a 16-bit version that was not written reads
    // 0xABAB. It also leaves event non-null, so finding null there later shows that the call wrote
    // it.
    std::memset(&table, 0xAB, sizeof table);
    // One byte too few must be refused before anything is written, because the caller's table may
    // really be that short.
    table.size = kMinimumPluginTableSize - 1;
    EXPECT_EQ(NP_GetEntryPoints(&table), NPERR_INVALID_FUNCTABLE_ERROR);
    EXPECT_EQ(table.version, 0xABAB);
    table.size = kMinimumPluginTableSize;
    EXPECT_EQ(NP_GetEntryPoints(&table), NPERR_NO_ERROR);
    EXPECT_EQ(table.size, kMinimumPluginTableSize);
    EXPECT_EQ(table.version, 6);
    EXPECT_NE(table.newp, nullptr);
    EXPECT_NE(table.print, nullptr);
    EXPECT_EQ(table.event, nullptr);
    EXPECT_EQ(NP_GetEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
}

TEST(EntryPoints, CheckTheHostTablesVersionThenItsSize) {
    NPNetscapeFuncs host = kvrhost::MakeHostTable();
    struct Case {
        std::uint16_t version;
        std::size_t size;
        NPError result;
    };
    // Each refused row has one thing wrong. 256 is 0x0100, so its high byte, the major version, is
    // 1 while 11 has 0; its size is large enough. The second row has an acceptable version and is
    // one byte short.
    const Case cases[] = {
        {256, kMinimumHostTableSize, NPERR_INCOMPATIBLE_VERSION_ERROR},
        {11, kMinimumHostTableSize - 1, NPERR_INVALID_FUNCTABLE_ERROR},
        {11, kMinimumHostTableSize, NPERR_NO_ERROR},
    };
    for (const Case& c : cases) {
        host.version = c.version;
        host.size = static_cast<std::uint16_t>(c.size);
        EXPECT_EQ(NP_Initialize(&host), c.result) << c.version << " " << c.size;
        // The table is kept even when refused.
        EXPECT_EQ(HostFunctionTable(), &host);
    }
    EXPECT_EQ(NP_Initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    // The host table is a local of this test and the plug-in keeps only its address, so shutdown
    // has to drop it before the table goes out of scope.
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(HostFunctionTable(), nullptr);
}

TEST(EntryPoints, ARefusedHostTableLendsNoMemory) {
    NPNetscapeFuncs host = kvrhost::MakeHostTable();
    host.size = 8;
    EXPECT_EQ(NP_Initialize(&host), NPERR_INVALID_FUNCTABLE_ERROR);
    // The refused table is still the one kept, so a null check on the table alone would not give
    // this result. After the shutdown below there is no table, and the answer must be the same.
    EXPECT_EQ(NPN_MemAlloc(16), nullptr);
    NP_Shutdown();
    EXPECT_EQ(NPN_MemAlloc(16), nullptr);
}

TEST(EmbedParameters, OnlyTheValueFalseTurnsAFlagOff) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> parameters;
        std::int32_t dither, incremental, colormap;
    };
    // The last three numbers are dither, incremental and colormap. Each flag starts at 1 and drops
    // to 0 on "false" in upper, lower or mixed case. Nothing raises it again: "false" followed by
    // "true" ends at 0. "no" and an empty value leave it at 1.
    const Case cases[] = {
        {"none", {}, 1, 1, 1},
        {"DITHER=False", {{"DITHER", "False"}}, 0, 1, 1},
        {"dither=no", {{"dither", "no"}}, 1, 1, 1},
        {"false, then true", {{"dither", "false"}, {"dither", "true"}}, 0, 1, 1},
        {"all three", {{"Incremental", "FALSE"}, {"colormap", "false"}, {"src", "x.kvr"}}, 1, 0, 0},
        {"an empty value", {{"colormap", ""}}, 1, 1, 1},
        {"other names", {{"dithering", "false"}, {"width", "false"}}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        PluginHarness browser;
        NPP_t instance{};
        ASSERT_EQ(browser.New(instance, c.parameters), NPERR_NO_ERROR) << c.name;
        const PluginInstance& record = *RecordOf(instance);
        EXPECT_EQ(record.dither, c.dither) << c.name;
        EXPECT_EQ(record.incremental, c.incremental) << c.name;
        EXPECT_EQ(record.colormap, c.colormap) << c.name;
        EXPECT_EQ(record.xScale, 1.0);
        EXPECT_EQ(record.window, nullptr);
        browser.Destroy(instance);
    }

    // A list whose first name is null is not read at all.
    PluginHarness browser;
    NPP_t instance{};
    char dither[] = "dither";
    char no[] = "false";
    char* names[] = {nullptr, dither};
    char* values[] = {no, no};
    char type[] = "image/qmt-kvr";
    ASSERT_EQ(browser.funcs.newp(type, &instance, NP_EMBED, 2, names, values, nullptr),
              NPERR_NO_ERROR);
    // Both values are "false", so a loop that merely skipped the null name would have reached the
    // second entry and set dither to 0.
    EXPECT_EQ(RecordOf(instance)->dither, 1);
    browser.Destroy(instance);
}

TEST(InstanceLifecycle, RefusalsAndTheirMessages) {
    PluginHarness browser;
    EXPECT_EQ(browser.funcs.newp(nullptr, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr),
              NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(browser.funcs.destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(browser.TakeMessages(),
              (Strings{"Warning: invalid instance", "DEBUG: Destroying with NULL instance!!!"}));

    // No record to be had: the warning, then a teardown with nothing to tear down.
    const std::size_t before = kvrhost::OutstandingAllocations();
    // The first member is pdata. It starts as a bogus non-null pointer, so the null found later
    // shows that New overwrote it; left as it was, Destroy would take it for a record.
    NPP_t instance{reinterpret_cast<void*>(1), nullptr};
    kvrhost::FailAllocationsAfter(0);
    EXPECT_EQ(browser.New(instance), NPERR_INVALID_INSTANCE_ERROR);
    // The failure setting belongs to the process, not to this harness, so it is lifted before
    // anything else allocates.
    kvrhost::FailAllocationsAfter(-1);
    EXPECT_EQ(instance.pdata, nullptr);
    EXPECT_EQ(standin::MessageBoxLog().back().type, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(browser.Destroy(instance), NPERR_NO_ERROR);
    EXPECT_EQ(browser.TakeMessages(),
              (Strings{"Warning: Netscape WILL GPF, instance->pdata is NULL, low on Memory?",
                       "DEBUG: Tried to killwindow with NULL data!!!"}));
    EXPECT_EQ(kvrhost::OutstandingAllocations(), before);
}

TEST(InstanceLifecycle, TeardownsInEveryOrderFreeTheRecordOnce) {
    struct Case {
        const char* name;
        bool window;
        bool hostDestroysFirst;
        Strings messages;
    };
    // Teardown succeeds in all three cases and only the messages differ. An instance without a
    // window complains of the pointer; one whose window is already gone complains of the handle
    // and then of the failed detach.
    const Case cases[] = {
        {"never given a window", false, false, {kNoWindow}},
        {"the window attached", true, false, {}},
        {"the host destroyed its window first",
         true,
         true,
         {"ERROR: UnSubclass: Invalid window Handle!, bug in plugin API's",
          "DEBUG: NP_Destroy: couldn't detach window!"}},
    };
    for (const Case& c : cases) {
        PluginHarness browser;
        // Counted before New, so that equality after Destroy covers everything the instance
        // allocated in between.
        const std::size_t before = kvrhost::OutstandingAllocations();
        NPP_t instance{};
        ASSERT_EQ(browser.New(instance), NPERR_NO_ERROR);
        const HWND window = browser.NewHostWindow();
        if (c.window) {
            ASSERT_EQ(browser.SetWindow(instance, window), NPERR_NO_ERROR);
        }
        if (c.hostDestroysFirst) DestroyWindow(window);
        EXPECT_EQ(browser.Destroy(instance), NPERR_NO_ERROR) << c.name;
        EXPECT_EQ(browser.TakeMessages(), c.messages) << c.name;
        EXPECT_EQ(kvrhost::OutstandingAllocations(), before) << c.name;
        EXPECT_EQ(instance.pdata, nullptr);
    }
}

TEST(SetWindow, ResultsOfTheChecks) {
    PluginHarness browser;
    NPP_t instance{};
    NPWindow description{};
    // The instance has no record yet. A missing description and a missing record share the generic
    // error; only a null instance has a code of its own.
    EXPECT_EQ(browser.funcs.setwindow(&instance, nullptr), NPERR_GENERIC_ERROR);
    EXPECT_EQ(browser.funcs.setwindow(nullptr, &description), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(browser.funcs.setwindow(&instance, &description), NPERR_GENERIC_ERROR);  // no record
    ASSERT_EQ(browser.New(instance), NPERR_NO_ERROR);
    EXPECT_EQ(browser.SetWindow(instance, nullptr), NPERR_NO_ERROR);  // nothing to take away
    browser.Destroy(instance);
}

TEST(SetWindow, TheSameHandleTwiceKeepsOneWindowObjectAndPaintsEachTime) {
    PluginHarness browser;
    NPP_t instance{};
    ASSERT_EQ(browser.New(instance), NPERR_NO_ERROR);
    const HWND window = browser.NewHostWindow();
    // Messages left over from creating the window are handled first and the log is cleared after
    // that, so hostSaw holds only what arrives once the plug-in has the window.
    PluginHarness::Pump();
    PluginHarness::hostSaw.clear();
    ASSERT_EQ(browser.SetWindow(instance, window), NPERR_NO_ERROR);
    PluginWindow* object = RecordOf(instance)->window;
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_hWnd, window);
    EXPECT_EQ(object->instance, RecordOf(instance));
    EXPECT_FALSE(standin::HasInvalidRegion(window));
    EXPECT_EQ(browser.SetWindow(instance, window), NPERR_NO_ERROR);
    // The window object must be the same one. Subclassing a window a second time could save the
    // plug-in's own procedure as the one to give back to the host.
    EXPECT_EQ(RecordOf(instance)->window, object);
    EXPECT_FALSE(standin::HasInvalidRegion(window));
    // The plug-in paints the window itself: the host's procedure never sees the paints.
    EXPECT_TRUE(PluginHarness::hostSaw.empty());
    browser.Destroy(instance);
}

TEST(SetWindow, TakingTheWindowAwayReleasesTheImageAndGivesTheHostItsProcedureBack) {
    PluginHarness browser;
    NPP_t instance{};
    ASSERT_EQ(browser.New(instance), NPERR_NO_ERROR);
    const HWND window = browser.NewHostWindow();
    // Read before the plug-in attaches, since afterwards the same call returns the plug-in's
    // procedure. The second window comes from the same harness and is compared with this value
    // too.
    const LONG_PTR hostProcedure = GetWindowLongPtrA(window, GWLP_WNDPROC);
    ASSERT_EQ(browser.SetWindow(instance, window), NPERR_NO_ERROR);
    browser.Deliver(instance, kvr::test::AssembleFile(kvr::test::UniformGreyHeader(),
                                                      {kvr::test::ChannelBlock{}}));
    // The image must really be there first, or the cleared fields checked below would prove
    // nothing.
    ASSERT_EQ(RecordOf(instance)->imageComplete, 1);

    EXPECT_EQ(browser.SetWindow(instance, nullptr), NPERR_NO_ERROR);
    // The record outlives its window: taking the window away releases the image and the window
    // object, but pdata stays valid until Destroy.
    const PluginInstance& record = *RecordOf(instance);
    EXPECT_EQ(record.imageComplete, 0);
    EXPECT_EQ(record.bitmap, nullptr);
    EXPECT_EQ(record.palette, nullptr);
    EXPECT_EQ(record.window, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), hostProcedure);
    // The window belongs to the host, so detaching must not destroy it.
    EXPECT_TRUE(IsWindow(window));

    // A new window is attached, and stays empty: the file is not delivered again.
    const HWND second = browser.NewHostWindow();
    EXPECT_EQ(browser.SetWindow(instance, second), NPERR_NO_ERROR);
    ASSERT_NE(RecordOf(instance)->window, nullptr);
    EXPECT_EQ(RecordOf(instance)->window->m_hWnd, second);
    EXPECT_EQ(RecordOf(instance)->imageComplete, 0);
    browser.Destroy(instance);
    EXPECT_EQ(GetWindowLongPtrA(second, GWLP_WNDPROC), hostProcedure);
    EXPECT_TRUE(browser.TakeMessages().empty());
}

TEST(SetWindow, ClicksReachTheHostsOwnProcedure) {
    PluginHarness browser;
    NPP_t instance{};
    ASSERT_EQ(browser.New(instance), NPERR_NO_ERROR);
    const HWND window = browser.NewHostWindow();
    ASSERT_EQ(browser.SetWindow(instance, window), NPERR_NO_ERROR);
    standin::ClearShownMenus();
    // SendMessageA calls the window procedure directly, so both clicks have been handled by the
    // time the checks run, with no message loop.
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    // Without an image there is no menu.
    EXPECT_TRUE(standin::ShownMenus().empty());
    EXPECT_EQ(PluginHarness::hostSaw, (Strings{"left button down", "right button down"}));
    browser.Destroy(instance);
}

TEST(SetWindow, AFailedTakeoverIsReported) {
    PluginHarness browser;
    NPP_t instance{};
    ASSERT_EQ(browser.New(instance), NPERR_NO_ERROR);
    const HWND window = browser.NewHostWindow();
    DestroyWindow(window);  // a handle that is no longer a window
    EXPECT_EQ(browser.SetWindow(instance, window), NPERR_GENERIC_ERROR);
    EXPECT_EQ(browser.TakeMessages(), (Strings{"Plug-in-test: SubclassWindow Failed"}));
    EXPECT_EQ(browser.Destroy(instance), NPERR_NO_ERROR);
    // The texts are those of a window destroyed while attached, not the one for an instance
    // without a window: a failed takeover still leaves a handle to be detached at Destroy.
    EXPECT_EQ(browser.TakeMessages(),
              (Strings{"ERROR: UnSubclass: Invalid window Handle!, bug in plugin API's",
                       "DEBUG: NP_Destroy: couldn't detach window!"}));
}

// A 300 x 300 blue page with a green brush selected, as a printer's page might be.
class PrinterPage : public ::testing::Test {
  protected:
    void SetUp() override {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 300, -300, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // A 32-bit pixel is stored as 0x00RRGGBB, so 0x0000FF is blue. GetPixel returns a COLORREF
        // with red in the low byte, which is why the checks write the same blue as RGB(0, 0, 255).
        std::fill_n(static_cast<std::uint32_t*>(bits), 300 * 300, 0x0000FFu);
        originalBitmap_ = SelectObject(dc_, bitmap_);
        brush_ = CreateSolidBrush(RGB(0, 255, 0));
        originalBrush_ = SelectObject(dc_, brush_);
        pen_ = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
        originalPen_ = SelectObject(dc_, pen_);
    }
    // The original objects go back in first, because a GDI object must not be deleted while it is
    // selected into a device context.
    void TearDown() override {
        SelectObject(dc_, originalPen_);
        SelectObject(dc_, originalBrush_);
        SelectObject(dc_, originalBitmap_);
        DeleteObject(pen_);
        DeleteObject(brush_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HBRUSH brush_ = nullptr;
    HPEN pen_ = nullptr;
    HGDIOBJ originalBitmap_ = nullptr, originalBrush_ = nullptr, originalPen_ = nullptr;
};

TEST_F(PrinterPage, AnEmbeddedImagePrintsAsAGreyFrameAtItsPlace) {
    PluginHarness browser;
    NPP_t instance{};
    ASSERT_EQ(browser.New(instance), NPERR_NO_ERROR);
    NPPrint request{};
    request.mode = NP_EMBED;
    // The members are the window handle, x, y, width and height. The frame covers columns 100 to
    // 149 (100 + 50 - 1) and rows 200 to 239 (200 + 40 - 1), so (149, 239) is its last corner and
    // (150, 240) is already page.
    request.print.embedPrint.window = {nullptr, 100, 200, 50, 40, {0, 0, 0, 0}};
    request.print.embedPrint.platformPrint = dc_;
    browser.funcs.print(&instance, &request);
    EXPECT_EQ(GetPixel(dc_, 100, 200), RGB(128, 128, 128));
    EXPECT_EQ(GetPixel(dc_, 149, 239), RGB(128, 128, 128));
    EXPECT_EQ(GetPixel(dc_, 125, 220), RGB(0, 255, 0));  // filled with the page's own brush
    EXPECT_EQ(GetPixel(dc_, 150, 240), RGB(0, 0, 255));  // outside the frame
    EXPECT_EQ(GetPixel(dc_, 99, 199), RGB(0, 0, 255));
    EXPECT_EQ(SelectObject(dc_, originalPen_), pen_);  // the page's pen is back
    // The check above took the page's pen out in order to look at it, so it is selected again
    // before the next print.
    SelectObject(dc_, pen_);

    request.mode = NP_FULL;
    // Set to 1 beforehand so that the 0 must have been written by the plug-in; it tells the host
    // to print the page itself.
    request.print.fullPrint.pluginPrinted = 1;
    browser.funcs.print(&instance, &request);
    EXPECT_EQ(request.print.fullPrint.pluginPrinted, 0);
    browser.funcs.print(&instance, nullptr);
    browser.funcs.print(nullptr, &request);
    browser.Destroy(instance);
    EXPECT_EQ(browser.TakeMessages(), (Strings{kNoWindow}));
}

TEST(Streams, AskForAFileAndTakeEveryWrite) {
    PluginHarness browser;
    NPP_t instance{};
    std::uint16_t type = NP_NORMAL;
    char mime[] = "image/qmt-kvr";
    NPStream stream{};
    EXPECT_EQ(browser.funcs.newstream(nullptr, mime, &stream, 0, &type),
              NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(browser.funcs.newstream(&instance, mime, &stream, 0, &type),
              NPERR_INVALID_INSTANCE_ERROR);
    // One text for two refusals: the null instance is turned away silently, and only the missing
    // record is reported.
    EXPECT_EQ(browser.TakeMessages(), (Strings{"ERROR: instance->pdatat is NULL: NewStream"}));
    ASSERT_EQ(browser.New(instance), NPERR_NO_ERROR);
    EXPECT_EQ(browser.funcs.newstream(&instance, mime, &stream, 0, &type), NPERR_NO_ERROR);
    EXPECT_EQ(type, NP_ASFILE);
    EXPECT_EQ(browser.funcs.writeready(nullptr, nullptr), 0x0FFFFFFF);
    char data[10] = {};
    // The whole length is reported as taken even with no instance or stream, since a smaller
    // number would tell the browser that bytes were left over.
    EXPECT_EQ(browser.funcs.write(nullptr, nullptr, 0, 10, data), 10);
    EXPECT_EQ(browser.funcs.destroystream(nullptr, nullptr, NPRES_DONE), NPERR_NO_ERROR);
    browser.Destroy(instance);
}

// The bytes pushed through NPP_Write show the picture when the host keeps no cache file, as the
// cache file would; a stream with pieces missing leaves only the warning.
TEST(Streams, WithoutACacheFileTheStreamedBytesAreDecoded) {
    encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 24, 16, 2, kColourTypeColour);
    const kvr::test::ChannelBlock block{
        {129, 1, 140}, kvr::test::CodeSequence(3, {0, 2, 1, 0, 2, 2, kvr::test::kEnd}), {}};
    const std::vector<std::uint8_t> file = kvr::test::AssembleFile(header, {block, block, block});

    // Each call uses a new browser and instance, so an earlier image cannot pass for this one. An
    // empty result means that no image was completed.
    auto deliver = [&](const kvrhost::StreamPlan& how, Strings& messages) {
        PluginHarness browser;
        NPP_t instance{};
        // Only EXPECT is used in here: a failing ASSERT returns without a value, which does not
        // compile in a lambda that returns one.
        EXPECT_EQ(browser.New(instance), NPERR_NO_ERROR);
        EXPECT_EQ(browser.SetWindow(instance, browser.NewHostWindow()), NPERR_NO_ERROR);
        browser.Deliver(instance, file, how);
        const PluginInstance& record = *RecordOf(instance);
        std::vector<std::uint8_t> bitmap;
        if (record.imageComplete) {
            // A 40-byte header and 24 x 16 pixels of 3 bytes make 1192 bytes. A row of 72 bytes is
            // a multiple of four and needs no padding. The copy is made now because Destroy frees
            // the buffer.
            bitmap.assign(record.bitmap, record.bitmap + 40 + 24 * 16 * 3);
            EXPECT_EQ(std::memcmp(record.compressedData, file.data(), file.size()), 0);
        }
        EXPECT_EQ(record.streamed, nullptr);
        messages = browser.TakeMessages();
        browser.Destroy(instance);
        return bitmap;
    };
    Strings messages;
    const std::vector<std::uint8_t> cached =
        deliver({0, false, kvrhost::CacheMode::File}, messages);
    // Without this, a decoder that produced nothing would pass the comparisons below, empty
    // against empty.
    ASSERT_FALSE(cached.empty());
    // Single bytes, pieces of 100 and one write of the whole file: where the pieces are cut must
    // not show in the picture.
    for (std::size_t piece : {std::size_t{1}, std::size_t{100}, file.size()}) {
        EXPECT_EQ(deliver({piece, false, kvrhost::CacheMode::None}, messages), cached) << piece;
        EXPECT_TRUE(messages.empty()) << piece;
    }
    const Strings warning{
        "Warning: Null File Name, compressed file is likely larger than Netscape Cache size"};
    EXPECT_TRUE(deliver({100, true, kvrhost::CacheMode::None}, messages).empty());
    EXPECT_EQ(messages, warning);
    EXPECT_TRUE(deliver({0, false, kvrhost::CacheMode::None}, messages).empty());
    EXPECT_EQ(messages, warning);
}

// Delivery decides dithering afresh for each image: never for a grey one (the report then says
// "No"), and for the next colour one as the EMBED asked, exactly as on an instance of its own.
TEST(Streams, AGreyImageDoesNotTakeDitheringFromTheImagesAfterIt) {
    encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 24, 16, 2, kColourTypeColour);
    const kvr::test::ChannelBlock block{
        {129, 1, 140}, kvr::test::CodeSequence(3, {0, 2, 1, 0, 2, 2, kvr::test::kEnd}), {}};
    const std::vector<std::uint8_t> colour = kvr::test::AssembleFile(header, {block, block, block});
    header.colourType = kColourTypeGrey;
    const std::vector<std::uint8_t> grey = kvr::test::AssembleFile(header, {block});
    // The display depth is set for the whole process, outside the harness, and is put back at the
    // end of the test.
    standin::SetDisplayBitsPerPixel(8);
    auto pixels = [](const PluginInstance& record) {
        // The length is taken from the bitmap itself, because its depth follows the display and a
        // fixed sum for 24-bit pixels need not hold here.
        return std::vector<std::uint8_t>(record.bitmap,
                                         record.bitmap + BitmapFileBodyBytes(record.bitmap));
    };
    for (const char* embedDither : {"true", "false"}) {
        PluginHarness browser;
        NPP_t alone{}, after{};
        ASSERT_EQ(browser.New(alone, {{"dither", embedDither}}), NPERR_NO_ERROR);
        ASSERT_EQ(browser.New(after, {{"dither", embedDither}}), NPERR_NO_ERROR);
        browser.SetWindow(alone, browser.NewHostWindow(24, 16));
        browser.SetWindow(after, browser.NewHostWindow(24, 16));
        browser.Deliver(alone, colour);
        browser.Deliver(after, grey);
        // Delivery sets dither to 0 for an 8-bit original and otherwise copies embedDither, which
        // it leaves alone. With "true" the flag goes from 1 to 0 for the grey image and back to 1
        // for the colour one; with "false" it stays 0.
        EXPECT_EQ(RecordOf(after)->dither, 0) << embedDither;
        browser.Deliver(after, colour);
        const std::int32_t wanted = std::string(embedDither) == "true" ? 1 : 0;
        EXPECT_EQ(RecordOf(alone)->dither, wanted) << embedDither;
        EXPECT_EQ(RecordOf(after)->dither, wanted) << embedDither;
        ASSERT_TRUE(RecordOf(after)->imageComplete);
        // The flag alone could be right while the decode used something else, so the pixels are
        // compared with those of the instance that never saw a grey image.
        EXPECT_EQ(pixels(*RecordOf(after)), pixels(*RecordOf(alone))) << embedDither;
        EXPECT_TRUE(browser.TakeMessages().empty());
        browser.Destroy(alone);
        browser.Destroy(after);
    }
    standin::SetDisplayBitsPerPixel(24);
}

}  // namespace

}  // namespace kvr
