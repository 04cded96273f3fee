/*
 * Exercises the window, palette, file dialog and string classes through their public calls. The
 * window tests compare two records: what a TestWindow's own handlers received, and what reached
 * HostProc, the procedure the window had before it was subclassed. That second record is shared
 * between tests, so a test that checks it clears it before creating its window. The dialog test
 * scripts the user's answer and then inspects what the dialog was shown with.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/cstring.h"
#include "classlib/file_dialog.h"
#include "classlib/gdi_classes.h"
#include "classlib/wnd.h"

namespace {

std::vector<std::string> hostSaw;

// Notes only these three messages, so that the many others a window receives while it is created
// and destroyed cannot upset the exact comparisons.
LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN || message == WM_USER || message == WM_NCDESTROY) {
        hostSaw.push_back(std::to_string(message));
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND HostWindow() {
    static bool registered = false;
    // The class is registered on the first call only, since registering the same name again would
    // fail. Each call makes a new window, which the caller must destroy.
    if (!registered) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = HostProc;
        windowClass.lpszClassName = "ClasslibHost";
        RegisterClassA(&windowClass);
        registered = true;
    }
    return CreateWindowExA(0, "ClasslibHost", "", 0, 0, 0, 20, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

class TestWindow : public CWnd {
  public:
    std::vector<std::string> handled;

    void OnLButtonDown(UINT flags, CPoint point) {
        handled.push_back("left " + std::to_string(flags) + " " + std::to_string(point.x) + "," +
                          std::to_string(point.y));
        // Passes the click on to the window's former procedure, so it shows up in hostSaw as well
        // as in handled.
        Default();
    }
    void OnFirstCommand() { handled.push_back("command 7"); }

    static const MessageMap messageMap;
    const MessageMap* GetMessageMap() const override { return &messageMap; }
};

const MessageMapEntry kTestEntries[] = {
    OnMouseMessage(WM_LBUTTONDOWN, &TestWindow::OnLButtonDown),
    OnCommand(7, &TestWindow::OnFirstCommand),
};
// Links to the base class's map, where the search goes on after these entries; the 2 must match
// the length of kTestEntries.
const MessageMap TestWindow::messageMap = {&CWnd::messageMap, kTestEntries, 2};

TEST(ClassLibraryWindow, DispatchesItsMapAndPassesTheRestToTheWindowsOwnProcedure) {
    hostSaw.clear();
    const HWND window = HostWindow();
    TestWindow object;
    ASSERT_TRUE(object.SubclassWindow(window));
    // An object already tied to a window must refuse to be tied again.
    EXPECT_FALSE(object.SubclassWindow(window));
    EXPECT_EQ(CWnd::FromHandlePermanent(window), &object);

    // The x of -3 travels as the 16-bit word 0xFFFD and must be read back with its sign, or it
    // would arrive as 65533. MK_LBUTTON is the 1 in the expected text.
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-3, 9));
    SendMessageA(window, WM_COMMAND, 7, 0);
    SendMessageA(window, WM_COMMAND, 8, 0);  // not in the map
    SendMessageA(window, WM_USER, 0, 0);
    // Command 8 appears in neither list: it has no handler, and HostProc does not note WM_COMMAND.
    EXPECT_EQ(object.handled, (std::vector<std::string>{"left 1 -3,9", "command 7"}));
    // The click came through Default; the unknown command and WM_USER through the map's end.
    EXPECT_EQ(hostSaw,
              (std::vector<std::string>{std::to_string(WM_LBUTTONDOWN), std::to_string(WM_USER)}));

    EXPECT_EQ(object.Detach(), window);
    EXPECT_EQ(object.m_hWnd, nullptr);
    DestroyWindow(window);
}

TEST(ClassLibraryWindow, TheLastMessageGivesTheWindowItsProcedureBackAndUntiesTheObject) {
    hostSaw.clear();
    const HWND window = HostWindow();
    TestWindow object;
    ASSERT_TRUE(object.SubclassWindow(window));
    // The object is deliberately still attached, so the untying has to come from the destruction
    // itself.
    DestroyWindow(window);
    EXPECT_EQ(object.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
    // The final message must reach the former procedure exactly once, even though the object lets
    // go of the window while handling it.
    EXPECT_EQ(hostSaw, (std::vector<std::string>{std::to_string(WM_NCDESTROY)}));
}

TEST(ClassLibraryWindow, AnObjectThatGoesAwayAttachedLeavesTheWindowItsOwnProcedure) {
    const HWND window = HostWindow();
    {
        // The inner scope ends the object's life while the window still exists, so its destructor
        // has to put the procedure back.
        TestWindow object;
        ASSERT_TRUE(object.SubclassWindow(window));
    }
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&HostProc));
    EXPECT_TRUE(IsWindow(window));
    DestroyWindow(window);
}

TEST(ClassLibraryPalette, SelectionReturnsThePaletteObjectItReplaced) {
    const HWND window = HostWindow();
    CDC dc;
    ASSERT_TRUE(dc.Attach(GetDC(window)));
    struct {
        // The structure has room for one colour entry, which is all this palette holds, so no
        // larger buffer is needed.
        LOGPALETTE header{0x300, 1, {{1, 2, 3, 0}}};
    } logical;
    {
        CPalette palette;
        ASSERT_TRUE(palette.CreatePalette(&logical.header));
        CPalette* original = dc.SelectPalette(&palette, FALSE);
        ASSERT_NE(original, nullptr);
        EXPECT_EQ(static_cast<HPALETTE>(*original),
                  static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
        // The original goes back in before the scope ends, so the palette is no longer selected
        // when its destructor runs. The returned pointer must be the very object selected earlier,
        // not a new wrapper around its handle.
        EXPECT_EQ(dc.SelectPalette(original, TRUE), &palette);
        EXPECT_EQ(CPalette::FromHandle(palette), &palette);
    }
    // A device context from GetDC must be released, not deleted, so the handle is taken out of dc
    // before dc's destructor can see it.
    ReleaseDC(window, dc.Detach());
    DestroyWindow(window);
    EXPECT_EQ(standin::LiveGdiObjects(), 0u);
}

TEST(ClassLibraryDialog, TheFilterBarsBecomeStringEnds) {
    standin::ClearShownSaveDialogs();
    // Scripts one answer only; the second DoModal at the end finds none and returns IDCANCEL.
    standin::ScriptSaveDialog("/tmp/Picture.BMP");
    CFileDialog dialog(FALSE, "*.bmp", "brevalon", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       "Bitmaps (*.bmp) | *.bmp | All | * ||");
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_STREQ(dialog.GetPathName(), "/tmp/Picture.BMP");
    const standin::ShownSaveDialog& shown = standin::ShownSaveDialogs().back();
    // Each bar ends one string and the double bar ends the list. The blanks around the bars belong
    // to the strings and are kept.
    EXPECT_EQ(shown.filter,
              (std::vector<std::string>{"Bitmaps (*.bmp) ", " *.bmp ", " All ", " * "}));
    EXPECT_EQ(shown.initialFile, "brevalon");
    EXPECT_EQ(shown.defaultExtension, "*.bmp");
    // OFN_HIDEREADONLY is 4 and OFN_OVERWRITEPROMPT is 2, together 6; the mask leaves any higher
    // flags out of the check.
    EXPECT_EQ(shown.flags & 0xFFFF, 6u);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(ClassLibraryString, LowerCasesAndFinds) {
    CString path = "C:\\Dir.BMP.d\\Photo.KVR";
    path.MakeLower();
    EXPECT_STREQ(path, "c:\\dir.bmp.d\\photo.kvr");
    // Positions count from zero and the first match wins: the six characters of c:\dir come before
    // it.
    EXPECT_EQ(path.Find(".bmp"), 6);
    EXPECT_EQ(path.Find(".png"), -1);
}

}  // namespace
