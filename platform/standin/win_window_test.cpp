/*
 * Exercises windows, menus, save dialogs, message boxes and cursors through their Windows calls.
 * The window tests share a class whose procedure logs the messages it gets, so that delivery order
 * can be compared as text. They empty that log after creating a window, act, compare, then destroy
 * what they made. The menu and dialog tests queue an answer first, make the call, and then read
 * back what was recorded about it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win_api.h"

namespace {

// Global because a window procedure is a plain function that cannot reach the fixture. An entry is
// the window's tag and the message's name, such as "3 paint".
std::vector<std::string> received;

// A message without a name here appears as its decimal number, WM_CLOSE as "16" for example, so an
// unexpected one still shows in a failed comparison.
std::string Name(UINT message) {
    switch (message) {
        case WM_CREATE:
            return "create";
        case WM_DESTROY:
            return "destroy";
        case WM_NCDESTROY:
            return "last";
        case WM_PAINT:
            return "paint";
        case WM_USER:
            return "user";
        case WM_SIZE:
            return "size";
        default:
            return std::to_string(message);
    }
}

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Make stores the tag after CreateWindowExA has returned, so messages sent during creation are
    // logged under tag 0.
    received.push_back(std::to_string(GetWindowLongPtrA(window, GWLP_USERDATA)) + " " +
                       Name(message));
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        // BeginPaint clears the invalid region. Without it the window would keep asking for
        // WM_PAINT and Pump would not end.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Logs nothing and answers WM_USER with 42, which the default procedure would not return, so the
// result tells which procedure ran.
LRESULT CALLBACK Replacement(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_USER ? 42 : 0;
}

class StandinWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        // The class stays registered for the whole process while the fixture is built anew for
        // each test, and registering a name twice fails.
        static bool registered = false;
        if (!registered) {
            WNDCLASSA windowClass{};
            windowClass.lpfnWndProc = RecordingProc;
            windowClass.lpszClassName = "Recording";
            ASSERT_NE(RegisterClassA(&windowClass), 0);
            registered = true;
        }
        received.clear();
    }

    // With a parent, x and y count from its client area; with null, from the screen. The size is
    // fixed at 100 x 50.
    HWND Make(HWND parent, int tag, int x, int y) {
        const HWND window =
            CreateWindowExA(0, "Recording", "", parent ? WS_CHILD : WS_OVERLAPPEDWINDOW, x, y, 100,
                            50, parent, nullptr, nullptr, nullptr);
        SetWindowLongPtrA(window, GWLP_USERDATA, tag);
        return window;
    }

    // Takes messages for any window and returns once the queue is empty and no paint is due.
    void Pump() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
};

TEST_F(StandinWindows, ChildrenLieInTheirParentsClientAreaAndGoBeforeItsLastMessage) {
    const HWND frame = Make(nullptr, 1, 100, 200);
    const HWND child = Make(frame, 2, 10, 20);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(child, &rect));
    // Left is 100 + 10, top is 200 + 20, and right is 110 plus the width of 100.
    EXPECT_EQ(rect.left, 110);
    EXPECT_EQ(rect.top, 220);
    EXPECT_EQ(rect.right, 210);
    POINT point{5, 5};
    ClientToScreen(child, &point);
    EXPECT_EQ(point.x, 115);
    EXPECT_EQ(point.y, 225);

    Pump();
    received.clear();
    DestroyWindow(frame);
    // WM_DESTROY reaches the parent before its child, but the parent's WM_NCDESTROY waits until
    // the child is gone.
    EXPECT_EQ(received, (std::vector<std::string>{"1 destroy", "2 destroy", "2 last", "1 last"}));
    EXPECT_FALSE(IsWindow(child));
    // The count covers the whole process, so this also relies on earlier tests having destroyed
    // their windows.
    EXPECT_EQ(standin::LiveWindows(), 0u);
}

TEST_F(StandinWindows, ProceduresCanBeReplacedAndCalledThrough) {
    const HWND window = Make(nullptr, 7, 0, 0);
    // Setting the procedure returns the one it replaces, which is needed for calling through
    // below.
    const auto original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Replacement)));
    EXPECT_EQ(original, &RecordingProc);
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 42);
    received.clear();
    // Runs the given procedure directly, although Replacement is still the window's own.
    CallWindowProcA(original, window, WM_USER, 0, 0);
    EXPECT_EQ(received, (std::vector<std::string>{"7 user"}));
    DestroyWindow(window);
}

TEST_F(StandinWindows, PostedMessagesComeFirstThenPaintsUntilPainted) {
    const HWND window = Make(nullptr, 3, 0, 0);
    Pump();
    received.clear();
    // Invalidated before the post on purpose: the paint still arrives second, so the order comes
    // from priority and not from the calls.
    InvalidateRect(window, nullptr, FALSE);
    PostMessageA(window, WM_USER, 0, 0);
    Pump();
    EXPECT_EQ(received, (std::vector<std::string>{"3 user", "3 paint"}));
    EXPECT_FALSE(standin::HasInvalidRegion(window));

    received.clear();
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);  // paints at once
    EXPECT_EQ(received, (std::vector<std::string>{"3 paint"}));
    UpdateWindow(window);  // nothing left to paint
    EXPECT_EQ(received.size(), 1u);
    DestroyWindow(window);
}

TEST(StandinUserInterface, MenusTakeTheScriptedChoiceAndPostItsCommand) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "MenuOwner";
    RegisterClassA(&windowClass);
    const HWND owner =
        CreateWindowExA(0, "MenuOwner", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    const HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 1000, "First ");
    AppendMenuA(menu, MF_STRING, 1002, "Second");
    standin::ClearShownMenus();
    // One scripted choice serves one menu. The 2 leads to command 1002, the second item's; the
    // next menu finds no script, yet is still recorded and returns true.
    standin::ScriptMenuChoice(2);
    EXPECT_TRUE(TrackPopupMenu(menu, TPM_RIGHTBUTTON, 30, 40, 0, owner, nullptr));
    EXPECT_TRUE(TrackPopupMenu(menu, TPM_RIGHTBUTTON, 30, 40, 0, owner, nullptr));  // dismissed
    ASSERT_EQ(standin::ShownMenus().size(), 2u);
    EXPECT_EQ(standin::ShownMenus()[0].items[0].text, "First ");
    EXPECT_EQ(standin::ShownMenus()[0].position.y, 40);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, owner, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_COMMAND);
    EXPECT_EQ(message.wParam, 1002u);
    // Another kind of message may be waiting, so only a second WM_COMMAND counts as a failure.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) && message.message == WM_COMMAND);
    DestroyMenu(menu);
    DestroyWindow(owner);
    EXPECT_EQ(standin::LiveMenus(), 0u);
}

TEST(StandinUserInterface, SaveDialogsAnswerAsScriptedAndRecordTheirSettings) {
    char file[16] = "start";
    OPENFILENAMEA settings{};
    // Pairs of description and pattern, each string ended by a null and the list by one more.
    settings.lpstrFilter = "Bitmaps\0*.bmp\0\0";
    settings.lpstrFile = file;
    settings.nMaxFile = sizeof file;
    settings.Flags = OFN_OVERWRITEPROMPT;
    standin::ClearShownSaveDialogs();
    standin::ScriptSaveDialog("/tmp/x.bmp");
    standin::ScriptSaveDialog("/a/path/far/too/long/for/the/buffer.bmp");
    EXPECT_TRUE(GetSaveFileNameA(&settings));
    // The buffer works both ways: it held the suggested name and now holds the chosen one, whose
    // 11 bytes with the null fit into 16.
    EXPECT_STREQ(file, "/tmp/x.bmp");
    EXPECT_FALSE(GetSaveFileNameA(&settings));  // does not fit
    EXPECT_FALSE(GetSaveFileNameA(&settings));  // nothing scripted: cancelled
    ASSERT_EQ(standin::ShownSaveDialogs().size(), 3u);
    EXPECT_EQ(standin::ShownSaveDialogs()[0].filter,
              (std::vector<std::string>{"Bitmaps", "*.bmp"}));
    // The buffer has been overwritten since, so the record must hold its own copy of the name.
    EXPECT_EQ(standin::ShownSaveDialogs()[0].initialFile, "start");
}

TEST(StandinUserInterface, TheCursorShownIsRecordedWithEachMessageBox) {
    const HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    standin::ClearMessageBoxLog();
    MessageBoxA(nullptr, "text", "caption", MB_OK);
    // Restored before the checks, so the log has to show the cursor as it was while the box was
    // up.
    SetCursor(previous);
    EXPECT_EQ(standin::MessageBoxLog().back().cursor, LoadCursorA(nullptr, IDC_WAIT));
    EXPECT_EQ(standin::CurrentCursor(), LoadCursorA(nullptr, IDC_ARROW));
}

}  // namespace
