/*
 * Ties window objects to system windows through a table from handle to object. SubclassWindow
 * enters the object there and installs ClassLibraryWindowProc, which looks the object up, notes
 * the message in `current` and calls WindowProc. That runs the mapped handler or passes the
 * message to the window's earlier procedure, which a handler can also reach through Default.
 * WM_NCDESTROY ends the tie.
 */
#include "classlib/wnd.h"

#include <cstdint>
#include <unordered_map>

namespace {

// Which object holds which window, for the class library's window procedure.
std::unordered_map<HWND, CWnd*>& Attached() {
    static std::unordered_map<HWND, CWnd*> attached;
    return attached;
}

// The message being handled, for Default; handlers may nest through sent messages.
struct CurrentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
CurrentMessage current{};

CPoint PointOf(LPARAM lParam) {
    // Coordinates are signed 16-bit values: a low word of 0xFFFF means x = -1, not 65535, as can
    // happen while the mouse is captured outside the window.
    return {static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))),
            static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam)))};
}

}  // namespace

const MessageMap CWnd::messageMap = {&CCmdTarget::messageMap, nullptr, 0};

const MessageMap* CWnd::GetMessageMap() const {
    return &messageMap;
}

CWnd::~CWnd() {
    if (m_hWnd == nullptr) return;
    if (m_pfnSuper != nullptr)
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    // Removes the table entry, which would otherwise point at a destroyed object.
    Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
    const auto found = Attached().find(window);
    return found == Attached().end() ? nullptr : found->second;
}

WNDPROC* CWnd::GetSuperWndProcAddr() {
    return &m_pfnSuper;
}

BOOL CWnd::SubclassWindow(HWND window) {
    if (m_hWnd != nullptr || window == nullptr || !IsWindow(window) ||
        FromHandlePermanent(window) != nullptr) {
        return FALSE;
    }
    // Entered before the procedure is swapped, because ClassLibraryWindowProc finds its object
    // through this table from the first message on.
    Attached()[window] = this;
    m_hWnd = window;
    const LONG_PTR previous = SetWindowLongPtrA(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ClassLibraryWindowProc));
    // Zero means that no earlier procedure was obtained, so the entry and the handle are taken
    // back.
    if (previous == 0) {
        Detach();
        return FALSE;
    }
    *GetSuperWndProcAddr() = reinterpret_cast<WNDPROC>(previous);
    return TRUE;
}

HWND CWnd::Detach() {
    const HWND window = m_hWnd;
    if (window != nullptr) Attached().erase(window);
    m_hWnd = nullptr;
    return window;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC super = *GetSuperWndProcAddr();
    if (super != nullptr) return CallWindowProcA(super, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Uses the arguments saved in `current`, so it has a meaning only while a message is being
    // handled.
    return DefWindowProc(current.message, current.wParam, current.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const MessageMapEntry* entry = FindHandler(message, wParam);
    if (entry == nullptr) return DefWindowProc(message, wParam, lParam);
    // OnMouseMessage entries set only onMouse, the other builders only onVoid, so this test
    // selects the signature to call.
    if (entry->onMouse != nullptr) {
        (this->*(entry->onMouse))(static_cast<UINT>(wParam), PointOf(lParam));
    } else {
        (this->*(entry->onVoid))();
    }
    // Handlers return nothing, so a mapped message yields 0 even when its handler called Default.
    return 0;
}

// The window's last message gives it its own procedure back and unties the object.
void CWnd::OnLastMessage() {
    const WNDPROC super = *GetSuperWndProcAddr();
    // If someone subclassed the window later, their procedure is installed now and must not be
    // overwritten.
    if (super != nullptr && GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC) ==
                                reinterpret_cast<LONG_PTR>(&ClassLibraryWindowProc)) {
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
    }
    // Detaching first means that an override of PostNcDestroy may delete the object: the
    // destructor then finds no window and returns at once.
    Detach();
    PostNcDestroy();
}

LRESULT CALLBACK ClassLibraryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* object = CWnd::FromHandlePermanent(window);
    if (object == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    // A handler may send a message that re-enters this function; without the saved copy, Default
    // would afterwards forward the inner message.
    const CurrentMessage outer = current;
    current = {window, message, wParam, lParam};
    LRESULT result = 0;
    // No exception may unwind into the system's frames (a handler out of memory, say): the
    // message ends as handled.
    try {
        result = object->WindowProc(message, wParam, lParam);
    } catch (...) {
        result = 0;
    }
    // Follows the normal dispatch, so the earlier procedure can still receive this message. The
    // object may be gone afterwards and is not used again.
    if (message == WM_NCDESTROY) object->OnLastMessage();
    current = outer;
    return result;
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    return ::MessageBoxA(m_hWnd, text, caption, type);
}

BOOL CWnd::InvalidateRect(const RECT* rect, BOOL erase) {
    return ::InvalidateRect(m_hWnd, rect, erase);
}

void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}

void CWnd::GetWindowRect(RECT* rect) const {
    ::GetWindowRect(m_hWnd, rect);
}

void CWnd::ClientToScreen(POINT* point) const {
    ::ClientToScreen(m_hWnd, point);
}
