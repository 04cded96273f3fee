/*
 * Keeps a process-wide table of windows and their classes with one message queue, and calls window
 * procedures as the system would. Posted messages wait in the queue until PeekMessageA hands them
 * out and DispatchMessageA passes them to the procedure; sent messages reach it directly. A need
 * to paint is a flag with a rectangle on the window, not a queued message: InvalidateRect sets it,
 * PeekMessageA reports it as WM_PAINT, and BeginPaint or ValidateRect clears it. A class must be
 * registered before its windows can be created.
 */
#include "platform/standin/win_window.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/standin/win_gdi.h"
#include "platform/standin/window_table.h"

namespace standin::detail {

namespace {

// The table owns the window records, so a Window pointer is good only until its handle is erased
// from the map.
struct WindowSystem {
    std::map<std::string, WNDPROC> classes;
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::deque<MSG> queue;
    // Grows by 4 with each window and is never set back, so a destroyed window's handle does not
    // come to mean a later one.
    std::uintptr_t nextHandle = 0x10000;
    bool quitPosted = false;
    int quitCode = 0;
};

WindowSystem& System() {
    static WindowSystem windows;
    return windows;
}

}  // namespace

Window* FindWindowRecord(HWND window) {
    auto& windows = System().windows;
    const auto found = windows.find(window);
    return found == windows.end() ? nullptr : found->second.get();
}

// Each rect is relative to the parent, so the offsets are summed up to the top: a child at (10, 5)
// in a parent at (100, 50) starts at (110, 55). The walk ends at a null parent, which has no
// record.
POINT ScreenOrigin(const Window& window) {
    POINT origin{window.rect.left, window.rect.top};
    for (const Window* parent = FindWindowRecord(window.parent); parent != nullptr;
         parent = FindWindowRecord(parent->parent)) {
        origin.x += parent->rect.left;
        origin.y += parent->rect.top;
    }
    return origin;
}

}  // namespace standin::detail

using standin::detail::FindWindowRecord;
using standin::detail::System;
using standin::detail::Window;

namespace {

LONG Width(const RECT& rect) {
    return rect.right - rect.left;
}
LONG Height(const RECT& rect) {
    return rect.bottom - rect.top;
}

// Windows have no border or caption here: the client area is as large as the window itself.
RECT ClientRect(const Window& window) {
    return {0, 0, Width(window.rect), Height(window.rect)};
}

RECT Union(const RECT& a, const RECT& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Keeps one bounding rectangle and not an exact region: after (0, 0, 10, 10) and (20, 20, 30, 30)
// the window has (0, 0, 30, 30) to paint.
void Invalidate(Window& window, const RECT& rect) {
    const RECT client = ClientRect(window);
    const RECT clipped{std::max(rect.left, client.left), std::max(rect.top, client.top),
                       std::min(rect.right, client.right), std::min(rect.bottom, client.bottom)};
    // Nothing of the rectangle lies inside the window. A window without area thus never asks to be
    // painted.
    if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) return;
    window.invalidRect = window.invalid ? Union(window.invalidRect, clipped) : clipped;
    window.invalid = true;
}

// The first window, in creation order, that waits to be painted.
HWND WindowToPaint(HWND filter) {
    // The map is sorted by handle and handles only grow, which gives the creation order.
    for (const auto& [handle, window] : System().windows) {
        if (window->invalid && (filter == nullptr || handle == filter)) return handle;
    }
    return nullptr;
}

// Takes a window down in a fixed order: WM_DESTROY while its children still exist, then each child
// in the same way, then WM_NCDESTROY, and last the record. The record must outlive both messages,
// since SendMessageA finds the procedure through it.
void DestroyRecord(HWND handle) {
    Window* window = FindWindowRecord(handle);
    if (window == nullptr) return;
    SendMessageA(handle, WM_DESTROY, 0, 0);
    // Children go before their parent's last message.
    const std::vector<HWND> children = window->children;
    // Goes through a copy, because each child strikes itself from its parent's list as it is
    // destroyed.
    for (HWND child : children) DestroyRecord(child);
    SendMessageA(handle, WM_NCDESTROY, 0, 0);
    if (Window* parent = FindWindowRecord(window->parent)) {
        std::erase(parent->children, handle);
    }
    // Messages still queued for the window go with it. This comes after WM_NCDESTROY so that
    // anything posted by the last handlers is dropped as well.
    std::erase_if(System().queue, [handle](const MSG& message) { return message.hwnd == handle; });
    System().windows.erase(handle);
}

}  // namespace

WORD WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr) return 0;
    auto& classes = System().classes;
    // A name can be registered once: a second attempt returns 0 and the first procedure stays.
    if (classes.count(windowClass->lpszClassName) != 0) return 0;
    classes[windowClass->lpszClassName] = windowClass->lpfnWndProc;
    return static_cast<WORD>(classes.size());
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU, HINSTANCE, LPVOID) {
    auto& windowSystem = System();
    const auto windowClass = windowSystem.classes.find(className != nullptr ? className : "");
    if (windowClass == windowSystem.classes.end()) return nullptr;
    if (parent != nullptr && FindWindowRecord(parent) == nullptr) return nullptr;

    auto window = std::make_unique<Window>();
    window->handle = reinterpret_cast<HWND>(windowSystem.nextHandle);
    windowSystem.nextHandle += 4;
    window->className = className;
    window->style = style;
    window->procedure = windowClass->second;
    window->parent = parent;
    // A negative size counts as zero, so right and bottom never come before left and top.
    window->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    window->visible = (style & WS_VISIBLE) != 0;
    window->surface.ResizeToShow(width, height);
    const HWND handle = window->handle;
    // The window enters the table before WM_CREATE is sent, as the message is delivered through
    // the table and the procedure may already use the handle.
    windowSystem.windows.emplace(handle, std::move(window));
    if (Window* parentRecord = FindWindowRecord(parent)) parentRecord->children.push_back(handle);

    // The procedure refuses the window by answering -1. It is then destroyed in the usual way,
    // with both destroy messages, and the caller gets null.
    if (SendMessageA(handle, WM_CREATE, 0, 0) == -1) {
        DestroyRecord(handle);
        return nullptr;
    }
    // A new window starts out wholly invalid, so its first WM_PAINT needs no request from the
    // caller.
    InvalidateRect(handle, nullptr, TRUE);
    return handle;
}

BOOL WINAPI DestroyWindow(HWND window) {
    if (FindWindowRecord(window) == nullptr) return FALSE;
    DestroyRecord(window);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND window) {
    return FindWindowRecord(window) != nullptr;
}

BOOL WINAPI ShowWindow(HWND window, int command) {
    Window* record = FindWindowRecord(window);
    if (record == nullptr) return FALSE;
    const bool wasVisible = record->visible;
    // Any command but 0 shows the window. The result is the state before the call, not success.
    record->visible = command != 0;
    return wasVisible;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    Window* record = FindWindowRecord(window);
    if (record == nullptr) return FALSE;
    record->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    record->surface.ResizeToShow(width, height);
    // Sent once the rectangle and surface have the new size, so that the handler can already
    // measure and draw. It is sent for a move without a change of size too.
    SendMessageA(window, WM_SIZE, 0, MAKELPARAM(width, height));
    if (repaint) InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND window, RECT* rect) {
    const Window* record = FindWindowRecord(window);
    if (record == nullptr || rect == nullptr) return FALSE;
    const POINT origin = standin::detail::ScreenOrigin(*record);
    *rect = {origin.x, origin.y, origin.x + Width(record->rect), origin.y + Height(record->rect)};
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND window, RECT* rect) {
    const Window* record = FindWindowRecord(window);
    if (record == nullptr || rect == nullptr) return FALSE;
    *rect = ClientRect(*record);
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND window, POINT* point) {
    const Window* record = FindWindowRecord(window);
    if (record == nullptr || point == nullptr) return FALSE;
    const POINT origin = standin::detail::ScreenOrigin(*record);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

// With no border to add, the window rectangle for a client area is that same rectangle, so it is
// left as it is.
BOOL WINAPI AdjustWindowRect(RECT* rect, DWORD, BOOL) { return rect != nullptr ? TRUE : FALSE; }

HWND WINAPI GetParent(HWND window) {
    const Window* record = FindWindowRecord(window);
    return record == nullptr ? nullptr : record->parent;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index) {
    const Window* record = FindWindowRecord(window);
    if (record == nullptr) return 0;
    if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(record->procedure);
    return index == GWLP_USERDATA ? record->userData : 0;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    Window* record = FindWindowRecord(window);
    if (record == nullptr) return 0;
    // The new procedure gets the messages from the next one on. A caller that wants to pass
    // messages on keeps the returned one for CallWindowProcA.
    if (index == GWLP_WNDPROC) {
        const LONG_PTR previous = reinterpret_cast<LONG_PTR>(record->procedure);
        record->procedure = reinterpret_cast<WNDPROC>(value);
        return previous;
    }
    if (index != GWLP_USERDATA) return 0;
    const LONG_PTR previous = record->userData;
    record->userData = value;
    return previous;
}

LRESULT WINAPI CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                               LPARAM lParam) {
    return procedure == nullptr ? 0 : procedure(window, message, wParam, lParam);
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_PAINT) {
        // A window that does not paint is taken as painted, or it would be asked forever.
        ValidateRect(window, nullptr);
    }
    return 0;
}

// Runs the procedure before returning. An unknown window gives 0, which a caller cannot tell from
// a procedure that answered 0.
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const Window* record = FindWindowRecord(window);
    if (record == nullptr) return 0;
    return CallWindowProcA(record->procedure, window, message, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window is accepted: PeekMessageA hands such a message out when it is called without a
    // window filter, and dispatching it reaches no procedure.
    if (window != nullptr && FindWindowRecord(window) == nullptr) return FALSE;
    System().queue.push_back({window, message, wParam, lParam, 0, {0, 0}});
    return TRUE;
}

// Quitting is a flag and not a queued message, so that messages posted before or after this call
// are still handed out first.
void WINAPI PostQuitMessage(int exitCode) {
    System().quitPosted = true;
    System().quitCode = exitCode;
}

// Looks for posted messages first, then for a quit request, then for a window to paint. The window
// filter applies to the first and last of these, but WM_QUIT is reported whatever the filter; the
// range of message numbers is not looked at.
BOOL WINAPI PeekMessageA(MSG* message, HWND window, UINT, UINT, UINT remove) {
    auto& windowSystem = System();
    const auto posted =
        std::find_if(windowSystem.queue.begin(), windowSystem.queue.end(),
                     [window](const MSG& m) { return window == nullptr || m.hwnd == window; });
    if (posted != windowSystem.queue.end()) {
        *message = *posted;
        if (remove & PM_REMOVE) windowSystem.queue.erase(posted);
        return TRUE;
    }
    if (windowSystem.quitPosted) {
        *message = {nullptr, WM_QUIT, static_cast<WPARAM>(windowSystem.quitCode), 0, 0, {0, 0}};
        // A quit request is reported once when removed; a mere peek leaves it for the next call.
        if (remove & PM_REMOVE) windowSystem.quitPosted = false;
        return TRUE;
    }
    // Paint requests come last, once nothing else is waiting; they stay until painted.
    if (const HWND toPaint = WindowToPaint(window)) {
        *message = {toPaint, WM_PAINT, 0, 0, 0, {0, 0}};
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* message) {
    if (message == nullptr) return 0;
    return SendMessageA(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL) {
    Window* record = FindWindowRecord(window);
    if (record == nullptr) return FALSE;
    // No rectangle means the whole client area.
    Invalidate(*record, rect != nullptr ? *rect : ClientRect(*record));
    return TRUE;
}

// Marks the whole window as painted, whatever rectangle is given.
BOOL WINAPI ValidateRect(HWND window, const RECT*) {
    Window* record = FindWindowRecord(window);
    if (record == nullptr) return FALSE;
    record->invalid = false;
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND window) {
    const Window* record = FindWindowRecord(window);
    if (record == nullptr) return FALSE;
    // Goes straight to the procedure, ahead of whatever is queued, and only if there is something
    // to paint.
    if (record->invalid) SendMessageA(window, WM_PAINT, 0, 0);
    return TRUE;
}

HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT* paint) {
    Window* record = FindWindowRecord(window);
    if (record == nullptr || paint == nullptr) return nullptr;
    *paint = {};
    paint->rcPaint = record->invalid ? record->invalidRect : RECT{};
    paint->fErase = FALSE;
    // Cleared before the drawing starts and after the rectangle is read: an InvalidateRect made
    // while painting sets it again and brings another WM_PAINT.
    record->invalid = false;
    paint->hdc = GetDC(window);
    standin::MarkPaintCycle(paint->hdc);
    return paint->hdc;
}

// Gives back the device context that BeginPaint took, so each successful BeginPaint needs its
// EndPaint. The invalid flag is not touched here.
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr) return FALSE;
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

namespace standin {

std::size_t LiveWindows() {
    return System().windows.size();
}

bool HasInvalidRegion(HWND window) {
    const Window* record = FindWindowRecord(window);
    return record != nullptr && record->invalid;
}

}  // namespace standin
