#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "classlib/gdi_classes.h"
#include "codec/little_endian.h"
#include "render/packed_bitmap.h"
#include "support/temp_folder.h"
#include "testing/kvr_file_builder.h"
#include "testing/plugin_harness.h"
#include "window/plugin_window.h"

namespace kvr {

namespace {

using kvr::test::PluginHarness;
using Strings = std::vector<std::string>;

// A colour image whose low-pass bands carry a small ramp of values, so that its pixels differ.
std::vector<std::uint8_t> ColourImage(std::uint16_t width, std::uint16_t height,
                                      std::uint16_t levels) {
    encoder::FileHeader header =
        kvr::test::UnitScaleHeader('5', width, height, levels, kColourTypeColour);
    header.channels[0].sampleOffset = 100;
    // One code per low-pass coefficient: 64 x 32 with 3 levels gives 8 * 4 = 32 codes, and 152 x
    // 52 with 1 level gives 76 * 26 = 1976.
    const int lowPass = (width >> levels) * (height >> levels);
    auto channel = [&](int first) {
        std::vector<int> sequence;
        // The remainder keeps each code within the eight values listed below, so a channel
        // starting at 5 runs 5, 6, 7, 0, 1 and so on.
        for (int i = 0; i < lowPass; ++i) sequence.push_back((first + i) % 8);
        sequence.push_back(kvr::test::kEnd);
        sequence.push_back(kvr::test::kEnd);
        return kvr::test::ChannelBlock{
            {100, 110, 120, 130, 140, 150, 160, 170}, kvr::test::CodeSequence(8, sequence), {}};
    };
    // The three ramps start at different codes, so the channels differ from each other at every
    // place as well as along the line.
    return kvr::test::AssembleFile(header, {channel(0), channel(3), channel(5)});
}

// The smallest picture used here, 4 pixels wide, which lets a test tell it from a ColourImage by
// its width alone.
std::vector<std::uint8_t> GreyExample() {
    return kvr::test::AssembleFile(kvr::test::UniformGreyHeader(), {kvr::test::ChannelBlock{}});
}

// Needs an instance that New has accepted and Destroy has not yet ended, since pdata is followed
// without a check.
PluginInstance& RecordOf(const NPP_t& instance) {
    return *static_cast<PluginInstance*>(instance.pdata);
}

// One instance in a window of its own, at a display depth.
class Embedded : public ::testing::Test {
  protected:
    // The depth is set before New so that the instance meets it from its first call. Messages from
    // the set-up are dropped, which leaves a test only those it causes itself. An ASSERT that
    // fails in here ends this helper, not the test that called it.
    void Open(int display, int width, int height,
              const std::vector<std::pair<std::string, std::string>>& parameters = {}) {
        standin::SetDisplayBitsPerPixel(display);
        ASSERT_EQ(browser_.New(instance_, parameters), NPERR_NO_ERROR);
        window_ = browser_.NewHostWindow(width, height);
        ASSERT_EQ(browser_.SetWindow(instance_, window_), NPERR_NO_ERROR);
        browser_.TakeMessages();
    }
    void TearDown() override {
        // A test that destroys the instance itself must set pdata to null afterwards, or it would
        // be destroyed a second time here.
        if (instance_.pdata != nullptr) browser_.Destroy(instance_);
        standin::SetDisplayBitsPerPixel(24);
        standin::SetWindowDrawObserver({});
    }

    PluginInstance& Record() { return RecordOf(instance_); }

    PluginHarness browser_;
    // Zeroed, so that pdata is null until New fills it; TearDown relies on this when Open was
    // never reached or New failed.
    NPP_t instance_{};
    HWND window_ = nullptr;
};

// Follows one successful delivery from the draws during decoding, through the figures in the
// record, to the pixels that end up in the window.
TEST_F(Embedded, DeliveryDrawsEachLevelThenPaintsTheImageItDecoded) {
    Open(24, 64, 32);
    int levelDraws = 0;
    // Only draws outside a paint cycle are counted; the paint of the finished picture would
    // otherwise add to the three level draws.
    standin::SetWindowDrawObserver(
        [&](HWND, bool paintCycle) { levelDraws += paintCycle ? 0 : 1; });
    const std::vector<std::uint8_t> file = ColourImage(64, 32, 3);
    browser_.Deliver(instance_, file);
    EXPECT_TRUE(browser_.TakeMessages().empty());
    EXPECT_EQ(levelDraws, 3);

    const PluginInstance& record = Record();
    ASSERT_EQ(record.imageComplete, 1);
    EXPECT_EQ(record.fileSize, static_cast<std::int32_t>(file.size()));
    // Three bytes per pixel come to 6144. A line takes 64 * 3 = 192 bytes, already a multiple of
    // four, so there is no padding to count.
    EXPECT_EQ(record.bitmapSize, 64 * 32 * 3);
    // The ratio is bitmap bytes over file bytes, so a larger value means a smaller file.
    EXPECT_DOUBLE_EQ(record.compressionRatio, 6144.0 / static_cast<double>(file.size()));
    // A picture this small may decode in less time than the clock can tell apart, so zero is
    // allowed.
    EXPECT_GE(record.decompTime, 0.0);
    EXPECT_EQ(record.palette, nullptr);
    EXPECT_EQ(record.originalBpp, 24);

    // The window shows the bitmap exactly: blue, green, red pixels, the bottom line first.
    const HDC dc = GetDC(window_);
    // A 24-bit bitmap has no colour table, so its pixels follow the info header directly.
    const std::uint8_t* pixels = record.bitmap + kInfoHeaderBytes;
    // Steps of 5 and 7 take a sample from all over the window without reading every pixel.
    for (int y = 0; y < 32; y += 5) {
        for (int x = 0; x < 64; x += 7) {
            const std::uint8_t* p = pixels + (31 - y) * 64 * 3 + x * 3;
            EXPECT_EQ(GetPixel(dc, x, y), RGB(p[2], p[1], p[0])) << x << ", " << y;
        }
    }
    ReleaseDC(window_, dc);
}

// On an 8-bit display the same picture becomes a bitmap of palette indices, and the record must
// own a palette that is also the current one.
TEST_F(Embedded, AnEightBitImageGetsAPaletteThatBecomesCurrent) {
    Open(8, 64, 32);
    browser_.Deliver(instance_, ColourImage(64, 32, 3));
    const PluginInstance& record = Record();
    ASSERT_EQ(record.imageComplete, 1);
    ASSERT_NE(record.palette, nullptr);
    EXPECT_EQ(currentPalette, record.palette);
    EXPECT_EQ(BitmapBitCount(record.bitmap), 8);
    // The fixed palette is realized, so the window shows the bitmap's own colours.
    const HDC dc = GetDC(window_);
    // With 8 bits the pixels come after the colour table. The first index belongs to the bottom
    // line, which is why it is compared with window pixel (0, 31).
    const std::uint8_t* index = record.bitmap + kInfoHeaderBytes + kColourTableBytes;
    // Table entries are four bytes each, blue, green, red and one unused, so index 10 is found 40
    // bytes into the table.
    const std::uint8_t* colour = record.bitmap + kInfoHeaderBytes + 4 * index[0];
    EXPECT_EQ(GetPixel(dc, 0, 31), RGB(colour[2], colour[1], colour[0]));
    ReleaseDC(window_, dc);
}

// Six calls give seven messages, in the order of the calls. The first four fail on their
// arguments, the fifth on the file's contents, and the last passes the check for a valid image but
// fails in decoding, which shows two messages.
TEST_F(Embedded, DeliveryFailuresAreShownWithTheCursorRestored) {
    Open(24, 64, 32);
    std::vector<std::uint8_t> elevenLevels = GreyExample();
    // The changed byte leaves a file that is still taken for an image, so the failure comes later
    // than it does for plain text.
    elevenLevels[36] = 11;
    TempFolder dir;
    const std::string notImage =
        dir.Write("text.kvr", {'t', 'e', 'x', 't', ' ', 'o', 'n', 'l', 'y'});
    const std::string bad = dir.Write("bad.kvr", elevenLevels);
    NPStream stream{};
    // A null stream is answered with the message about the instance, although the instance itself
    // is good here.
    browser_.funcs.asfile(&instance_, nullptr, bad.c_str());
    NPP_t noRecord{};
    browser_.funcs.asfile(&noRecord, &stream, bad.c_str());
    browser_.funcs.asfile(&instance_, &stream, nullptr);
    // An empty name must be treated just as a null one, hence the same warning twice in the list.
    browser_.funcs.asfile(&instance_, &stream, "");
    browser_.funcs.asfile(&instance_, &stream, notImage.c_str());
    browser_.funcs.asfile(&instance_, &stream, bad.c_str());
    EXPECT_EQ(
        browser_.TakeMessages(),
        (Strings{
            "ERROR: Instance is NULL!", "ERROR: pdata is NULL!!!",
            "Warning: Null File Name, compressed file is likely larger than Netscape Cache size",
            "Warning: Null File Name, compressed file is likely larger than Netscape Cache size",
            "Warning!: This is not a valid image file.", "testing: Image Info failed",
            "Warning!: Decompression failed, possibly low on memory."}));
    // The call to TakeMessages above has emptied the log, so the count further down starts from
    // zero.
    EXPECT_EQ(standin::MessageBoxLog().size(), 0u);
    EXPECT_EQ(Record().imageComplete, 0);
    EXPECT_EQ(Record().bitmap, nullptr);

    // From here the first global allocation fails. The same file now gives the memory warning
    // alone, which shows that the allocation is tried before decoding gets far enough to fail.
    standin::FailGlobalAllocAfter(0);
    browser_.funcs.asfile(&instance_, &stream, bad.c_str());
    // Allocation has to work again before anything else runs, as the setting is not tied to this
    // test.
    standin::FailGlobalAllocAfter(-1);
    ASSERT_EQ(standin::MessageBoxLog().size(), 1u);
    EXPECT_EQ(standin::MessageBoxLog()[0].text,
              "There is not enough free memory to decompress file.");
    EXPECT_EQ(standin::MessageBoxLog()[0].type, MB_OK | MB_ICONWARNING);
    browser_.TakeMessages();
}

// Both boxes of a failed decode are compared by the cursor in force when each was shown: the first
// still has the wait cursor, the second already the arrow.
TEST_F(Embedded, TheWaitCursorIsGoneBeforeADecodingFailureIsShown) {
    Open(24, 64, 32);
    std::vector<std::uint8_t> elevenLevels = GreyExample();
    elevenLevels[36] = 11;
    browser_.Deliver(instance_, elevenLevels);
    // This refers to the live log, so the boxes must be examined before TakeMessages empties it.
    const auto& log = standin::MessageBoxLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].cursor, LoadCursorA(nullptr, IDC_WAIT));  // shown during the load
    EXPECT_EQ(log[1].cursor, LoadCursorA(nullptr, IDC_ARROW));
    browser_.TakeMessages();
}

// Two different refusals: a window object whose handle is gone, and an instance that was never
// given a window at all.
TEST_F(Embedded, WindowsWithoutAnObjectOrAHandleRefuseTheFile) {
    Open(24, 64, 32);
    DestroyWindow(window_);  // the object stays, without a handle
    NPStream stream{};
    // No file of this name is written by the test. The only messages expected are about the
    // window, so the refusal does not depend on the file.
    browser_.funcs.asfile(&instance_, &stream, "image.kvr");
    NPP_t unwindowed{};
    ASSERT_EQ(browser_.New(unwindowed), NPERR_NO_ERROR);
    browser_.funcs.asfile(&unwindowed, &stream, "image.kvr");
    EXPECT_EQ(browser_.TakeMessages(),
              (Strings{"ERROR: StreamAsFile: Invalid window Handle!, bug in plugin API's",
                       "ERROR: StreamAsFile: Invalid window pointer!, bug in plugin API's"}));
    // This instance is local to the test, so TearDown knows nothing of it.
    browser_.Destroy(unwindowed);
    browser_.TakeMessages();
}

// The counts are taken before Open, so the final comparison covers all that the instance, its
// window and both pictures allocated.
TEST_F(Embedded, ASecondDeliveryReleasesTheFirstImage) {
    const std::size_t blocks = standin::LiveGlobalBlocks();
    const std::size_t objects = standin::LiveGdiObjects();
    Open(8, 64, 32);
    browser_.Deliver(instance_, ColourImage(64, 32, 3));
    const CPalette* first = Record().palette;
    // The first picture must really have had a palette; otherwise the count after the second
    // delivery could not show that one was released.
    ASSERT_NE(first, nullptr);
    browser_.Deliver(instance_, GreyExample());
    EXPECT_EQ(Record().imageComplete, 1);
    EXPECT_EQ(BitmapWidth(Record().bitmap), 4);
    EXPECT_EQ(standin::LiveGdiObjects(), objects + 1);  // one palette: the second image's
    browser_.Destroy(instance_);
    instance_.pdata = nullptr;
    EXPECT_EQ(standin::LiveGlobalBlocks(), blocks);
    EXPECT_EQ(standin::LiveGdiObjects(), objects);
    EXPECT_EQ(currentPalette, nullptr);
}

// A scale is window size over picture size, recorded when a picture is painted: 300 / 152 is about
// 1.97 and 200 / 52 about 3.85.
TEST_F(Embedded, PaintingStretchesToTheWindowAndRecordsTheScales) {
    Open(24, 300, 200);
    browser_.funcs.setwindow(&instance_, nullptr);  // a paint with no image leaves the scales
    // The window was taken away by the null description, so it is handed back with its handle and
    // full size before the delivery.
    NPWindow description{window_, 0, 0, 300, 200, {0, 0, 0, 0}};
    browser_.funcs.setwindow(&instance_, &description);
    EXPECT_EQ(Record().xScale, 1.0);
    browser_.Deliver(instance_, ColourImage(152, 52, 1));
    browser_.TakeMessages();
    EXPECT_EQ(Record().windowWidth, 300);
    EXPECT_EQ(Record().windowHeight, 200);
    EXPECT_DOUBLE_EQ(Record().xScale, 300.0 / 152);
    EXPECT_DOUBLE_EQ(Record().yScale, 200.0 / 52);
}

// With two instances on a palette display the latest delivery owns the current palette, until a
// click in the other window claims it.
TEST(LeftClick, MakesTheInstancesPaletteCurrent) {
    PluginHarness browser;
    standin::SetDisplayBitsPerPixel(8);
    NPP_t first{}, second{};
    for (NPP_t* instance : {&first, &second}) {
        ASSERT_EQ(browser.New(*instance, {{"colormap", "false"}}), NPERR_NO_ERROR);
        ASSERT_EQ(browser.SetWindow(*instance, browser.NewHostWindow(64, 32)), NPERR_NO_ERROR);
    }
    browser.Deliver(first, ColourImage(64, 32, 3));
    browser.Deliver(second, ColourImage(32, 32, 2));
    EXPECT_EQ(currentPalette, RecordOf(second).palette);
    // SendMessageA returns only after the window has handled the click, so the result can be read
    // on the next line.
    SendMessageA(RecordOf(first).window->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(currentPalette, RecordOf(first).palette);
    // The click is also passed on to the host's own window procedure and not swallowed by the
    // plug-in.
    EXPECT_EQ(PluginHarness::hostSaw.back(), "left button down");
    browser.Destroy(first);
    // Destroying the owner of the current palette leaves none current; the second instance's
    // palette does not step in.
    EXPECT_EQ(currentPalette, nullptr);
    browser.Destroy(second);
    // This test has no Embedded fixture behind it, so it puts the depth back itself.
    standin::SetDisplayBitsPerPixel(24);
}

TEST_F(Embedded, ARightClickOffersTheTwoCommands) {
    Open(24, 64, 32);
    browser_.Deliver(instance_, ColourImage(64, 32, 3));
    standin::ClearShownMenus();
    // Choice 0 stands for closing the menu without picking; choice 1 below picks the first item.
    standin::ScriptMenuChoice(0);
    SendMessageA(window_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 6));
    ASSERT_EQ(standin::ShownMenus().size(), 1u);
    const standin::ShownMenu& menu = standin::ShownMenus()[0];
    ASSERT_EQ(menu.items.size(), 2u);
    // The blank at the end is part of the item's text and is compared as well.
    EXPECT_EQ(menu.items[0].text, "Image Info ");
    EXPECT_EQ(menu.items[0].id, ID_IMAGE_INFO);
    EXPECT_EQ(menu.items[0].flags, MF_STRING);
    EXPECT_EQ(menu.items[1].text, "Save Image");
    EXPECT_EQ(menu.items[1].id, ID_SAVE_IMAGE);
    EXPECT_EQ(menu.flags, TPM_RIGHTBUTTON);
    EXPECT_EQ(menu.owner, window_);
    RECT rect;
    GetWindowRect(window_, &rect);
    // The click arrives in the window's own coordinates and the menu opens in screen coordinates:
    // (5, 6) is moved by the window's corner.
    EXPECT_EQ(menu.position.x, rect.left + 5);
    EXPECT_EQ(menu.position.y, rect.top + 6);
    EXPECT_FALSE(menu.excludeRect);
    // The menu must be destroyed once it has closed, whether or not anything was picked.
    EXPECT_EQ(standin::LiveMenus(), 0u);
    PluginHarness::Pump();
    EXPECT_TRUE(browser_.TakeMessages().empty());  // dismissed: nothing runs

    standin::ScriptMenuChoice(1);
    SendMessageA(window_, WM_RBUTTONDOWN, MK_RBUTTON, 0);
    EXPECT_TRUE(browser_.TakeMessages().empty());  // the command comes once the menu has closed
    // The chosen command waits in the message queue, so the report appears only when the queue is
    // run.
    PluginHarness::Pump();
    const Strings shown = browser_.TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    // rfind with position 0 tests for a prefix; the rest of the report varies with timing and file
    // size.
    EXPECT_EQ(shown[0].rfind("Image Information: Plugin Version:", 0), 0u);
}

TEST_F(Embedded, TheReportDescribesTheImageAndHowItIsShown) {
    Open(8, 32, 24, {{"dither", "false"}});
    // Before any delivery the command must give this notice instead of a report with empty
    // figures.
    SendMessageA(window_, WM_COMMAND, ID_IMAGE_INFO, 0);
    EXPECT_EQ(browser_.TakeMessages(), (Strings{"Image Info: Image not finished loading"}));
    const std::vector<std::uint8_t> file = ColourImage(64, 48, 3);
    browser_.Deliver(instance_, file);
    // Time and ratio are replaced by fixed values to make the text predictable, and to show the
    // rounding: 1.234 becomes 1.23 and 24.6 becomes 25.
    Record().decompTime = 1.234;
    Record().compressionRatio = 24.6;
    SendMessageA(window_, WM_COMMAND, ID_IMAGE_INFO, 0);
    // The 32 x 24 window halves the 64 x 48 picture, hence 0.50 twice. The bitmap size is 64 * 48
    // * 3 = 9216, three bytes per pixel even though the display has 8 bits.
    const std::string expected =
        "Plugin Version:\t\t1.7\n\r"
        "Decomp Time:\t\t1.23 s\n\rCompression Ratio:\t\t25:1\n\rOriginal Size:\t\t64 x 48\n\r"
        "Scaled Size:\t\t32 x 24\n\r"
        "x Scaling factor:\t\t0.50\n\ry Scaling factor:\t\t0.50\n\r"
        "File Size:\t\t\t" +
        std::to_string(file.size()) +
        "\n\rBitmap Size:\t\t9216\n\rQuantized:\t\tYes\n\r"
        "Dither:\t\t\tNo\n\rOriginal bpp:\t\t24\n\rDisplay Incrementally:\tYes";
    ASSERT_EQ(standin::MessageBoxLog().size(), 1u);
    EXPECT_EQ(standin::MessageBoxLog()[0].text, expected);
    EXPECT_EQ(standin::MessageBoxLog()[0].caption, "Image Information");
    EXPECT_EQ(standin::MessageBoxLog()[0].owner, window_);
    browser_.TakeMessages();
}

// Goes through combinations of depth, colour and the incremental parameter. Only a colour picture
// on the 8-bit display is reported as quantized and dithered; the last column simply follows the
// parameter.
TEST(Report, QuantizedAndDitherFollowTheDisplayAndTheImage) {
    struct Case {
        int display;
        bool grey;
        const char* incremental;
        const char* quantized;
        const char* dither;
        const char* shownIncrementally;
    };
    const Case cases[] = {
        {8, true, "true", "No", "No", "Yes"},  // delivery turned dithering off for grey
        {8, false, "true", "Yes", "Yes", "Yes"}, {24, false, "false", "No", "No", "No"},
        {12, false, "true", "No", "No", "Yes"},  // 12 bits are not a palette display here
        {12, true, "false", "No", "No", "No"},
    };
    for (const Case& c : cases) {
        PluginHarness browser;
        standin::SetDisplayBitsPerPixel(c.display);
        NPP_t instance{};
        ASSERT_EQ(browser.New(instance, {{"incremental", c.incremental}}), NPERR_NO_ERROR);
        const HWND window = browser.NewHostWindow(64, 32);
        ASSERT_EQ(browser.SetWindow(instance, window), NPERR_NO_ERROR);
        browser.Deliver(instance, c.grey ? GreyExample() : ColourImage(64, 32, 3));
        browser.TakeMessages();
        SendMessageA(window, WM_COMMAND, ID_IMAGE_INFO, 0);
        // at() throws when no box was shown, which fails the test instead of reading past an empty
        // log.
        const std::string text = standin::MessageBoxLog().at(0).text;
        // The line end is part of the search, so that the whole value has to match and not just
        // its beginning.
        EXPECT_NE(text.find(std::string("Quantized:\t\t") + c.quantized + "\n\r"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string("Dither:\t\t\t") + c.dither + "\n\r"), std::string::npos)
            << text;
        // This is the last line of the report and has no line end to search for.
        EXPECT_NE(text.find(std::string("Display Incrementally:\t") + c.shownIncrementally),
                  std::string::npos);
        browser.TakeMessages();
        browser.Destroy(instance);
        standin::SetDisplayBitsPerPixel(24);
    }
}

// Starts each test with a decoded picture on an 8-bit display, so that saved bitmaps carry a
// colour table, and with no messages or save dialogs on record.
class Saving : public Embedded {
  protected:
    void SetUp() override {
        Open(8, 64, 32);
        // The delivered bytes are kept because saving under a .kvr name must give back exactly
        // these.
        file_ = ColourImage(64, 32, 3);
        browser_.Deliver(instance_, file_);
        browser_.TakeMessages();
        standin::ClearShownSaveDialogs();
    }

    // Saves through the command with the dialog answered by `path`; the messages it showed.
    Strings Save(const std::optional<std::string>& path) {
        // The answer has to be in place first: the dialog opens and closes while SendMessageA is
        // still running.
        standin::ScriptSaveDialog(path);
        SendMessageA(window_, WM_COMMAND, ID_SAVE_IMAGE, 0);
        return browser_.TakeMessages();
    }

    // Builds the expected file from the record's memory: the file header, then the packed bitmap
    // with its info header, colour table and pixels.
    std::vector<std::uint8_t> BitmapFile() {
        std::vector<std::uint8_t> expected(kFileHeaderBytes, 0);
        const auto header = BitmapFileHeader(Record().bitmap);
        std::copy(header.begin(), header.end(), expected.begin());
        expected.insert(expected.end(), Record().bitmap,
                        Record().bitmap + BitmapFileBodyBytes(Record().bitmap));
        return expected;
    }

    TempFolder dir_;
    std::vector<std::uint8_t> file_;
};

TEST_F(Saving, TheDialogOffersBothForms) {
    EXPECT_TRUE(Save(std::nullopt).empty());  // cancelled: nothing written, nothing shown
    ASSERT_EQ(standin::ShownSaveDialogs().size(), 1u);
    const standin::ShownSaveDialog& dialog = standin::ShownSaveDialogs()[0];
    EXPECT_EQ(dialog.filter,
              (Strings{"Windows Bitmap (*.bmp) ", " *.bmp ", " Brevalon (*.kvr) ", " *.kvr "}));
    EXPECT_EQ(dialog.defaultExtension, "*.bmp");
    EXPECT_EQ(dialog.initialFile, "brevalon");
    // Hide-read-only is 4 and overwrite-prompt is 2, so 6 means that both are set and the
    // read-only flag, 1, is clear.
    EXPECT_EQ(dialog.flags & (OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_READONLY), 6u);
    EXPECT_EQ(dialog.owner, nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(Saving, TheNameChoosesTheForm) {
    // The extension is recognised in capitals too.
    const std::string capitals = (dir_.path() / "PICTURE.BMP").string();
    EXPECT_TRUE(Save(capitals).empty());
    EXPECT_EQ(ReadFileBytes(capitals), BitmapFile());
    EXPECT_EQ(LoadLE32(Record().bitmap + kInfoColoursUsed), 256u);

    std::filesystem::create_directory(dir_.path() / "x.bmp.d");
    // The folder's name contains .bmp while the file ends in .kvr, and a bitmap is expected: .bmp
    // anywhere in the path wins.
    const std::string both = (dir_.path() / "x.bmp.d" / "photo.kvr").string();
    EXPECT_TRUE(Save(both).empty());
    EXPECT_EQ(ReadFileBytes(both), BitmapFile());

    const std::string copy = (dir_.path() / "copy.kvr").string();
    EXPECT_TRUE(Save(copy).empty());
    EXPECT_EQ(ReadFileBytes(copy), file_);

    const std::string neither = (dir_.path() / "picture.png").string();
    // A name with neither extension gives an error, and the last check makes sure that no file was
    // created for it.
    EXPECT_EQ(Save(neither), (Strings{neither + ": File error!"}));
    const std::string nowhere = (dir_.path() / "no" / "such.bmp").string();
    EXPECT_EQ(Save(nowhere), (Strings{"Error opening file!: " + nowhere}));
    EXPECT_FALSE(std::filesystem::exists(neither));
}

// The write is made to fail halfway by a limit on file size. The old file must survive whole, and
// no partial file may stay beside it.
TEST_F(Saving, AFailedWriteLeavesTheOldFileAndNoPartOfTheNewOne) {
    const std::string path = (dir_.path() / "kept.bmp").string();
    std::ofstream(path) << "the old file";
    // Files may grow to no more than 100 bytes for the length of the save.
    rlimit original{};
    getrlimit(RLIMIT_FSIZE, &original);
    // 100 bytes is far below the 2048 index bytes of the bitmap. Only the soft limit is lowered,
    // since the hard limit could not be raised again without privileges.
    const rlimit small{100, original.rlim_max};
    // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write returns an error that the save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const Strings shown = Save(path);
    // Limit and handler go back before any check, so that files written by the test program itself
    // are not cut short.
    setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(shown, (Strings{"WARNING: File write error!"}));
    EXPECT_EQ(ReadFileBytes(path), (std::vector<std::uint8_t>{'t', 'h', 'e', ' ', 'o', 'l', 'd',
                                                              ' ', 'f', 'i', 'l', 'e'}));
    // One entry in the folder means the old file and nothing else, so a leftover part file would
    // be counted here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Both first part names are taken by links, so the save has to pass them over: writing through
// either would create one file or overwrite the other.
TEST_F(Saving, ALinkPlantedUnderThePartNameIsNeverWrittenThrough) {
    // A link to nothing, and one to a file of someone else's, under the first names tried.
    const auto elsewhere = dir_.path() / "elsewhere";
    const auto victim = dir_.path() / "victim";
    std::ofstream(victim) << "not yours";
    const std::string path = (dir_.path() / "pic.bmp").string();
    std::filesystem::create_symlink(elsewhere, path + ".0.part");
    std::filesystem::create_symlink(victim, path + ".1.part");

    EXPECT_TRUE(Save(path).empty());
    // The result must be a file of its own, not one of the links moved to the final name.
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadFileBytes(path), BitmapFile());
    // symlink_status does not follow links, so this asks whether anything at all came into being
    // under that name.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(elsewhere)));
    EXPECT_EQ(ReadFileBytes(victim),
              (std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'y', 'o', 'u', 'r', 's'}));
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".0.part"));
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".1.part"));
}

// After the window is taken away and a new one attached, the earlier picture no longer counts:
// saving gives the same notice as before a first delivery, and no dialog opens.
TEST_F(Saving, CommandsWaitForAFinishedImage) {
    browser_.SetWindow(instance_, nullptr);
    const HWND window = browser_.NewHostWindow(64, 32);
    browser_.SetWindow(instance_, window);
    browser_.TakeMessages();
    SendMessageA(window, WM_COMMAND, ID_SAVE_IMAGE, 0);
    EXPECT_EQ(browser_.TakeMessages(), (Strings{"Image Info: Image not finished loading"}));
    EXPECT_TRUE(standin::ShownSaveDialogs().empty());
}

}  // namespace

}  // namespace kvr
