// The application object: one per library, constructed with the library's globals and started
// and ended with the library.
#pragma once

#include "classlib/cmd_target.h"

class CWinApp : public CCmdTarget {
  public:
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;

    // Default initialisation and clean-up: nothing to do, success.
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }

    HINSTANCE m_hInstance = nullptr;
    LPCSTR m_pszAppName;
};

// The application object of this library, or null before it is constructed.
CWinApp* ClassLibraryApp();

// The class library's start-up when the library is attached to a process, and its clean-up
// when it is detached.
BOOL StartClassLibrary(HINSTANCE instance);
void StopClassLibrary();
