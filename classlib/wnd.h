// A window object: it takes over an existing window by subclassing it, dispatches the window's
// messages through its message map and passes the rest on to the window's own procedure.
#pragma once

#include "classlib/cmd_target.h"

class CWnd : public CCmdTarget {
  public:
    CWnd() = default;
    // A window still attached is given its own procedure back; it is never destroyed here.
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }

    // Attaches the handle and installs the class library's window procedure, keeping the
    // window's own procedure in the slot that GetSuperWndProcAddr gives. FALSE when the object
    // already has a window, the handle is not a window or another object holds it.
    BOOL SubclassWindow(HWND window);

    // Unties the handle from the object and returns it; the window procedure is not touched.
    HWND Detach();

    // Passes the message being handled on to the window's own procedure.
    LRESULT Default();

    int MessageBox(LPCSTR text, LPCSTR caption, UINT type = MB_OK);
    BOOL InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void UpdateWindow();
    void GetWindowRect(RECT* rect) const;
    void ClientToScreen(POINT* point) const;

    // The object attached to a window handle, or null.
    static CWnd* FromHandlePermanent(HWND window);

    static const MessageMap messageMap;
    const MessageMap* GetMessageMap() const override;

  protected:
    virtual WNDPROC* GetSuperWndProcAddr();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after the window's last message has detached the object.
    virtual void PostNcDestroy() {}

    WNDPROC m_pfnSuper = nullptr;

  private:
    void OnLastMessage();
    friend LRESULT CALLBACK ClassLibraryWindowProc(HWND, UINT, WPARAM, LPARAM);
};

LRESULT CALLBACK ClassLibraryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
