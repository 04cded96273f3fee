/*
 * Keeps a pointer to the application object, set by its constructor, and forwards the library's
 * start and stop to it.
 */
#include "classlib/win_app.h"

namespace {

CWinApp* theApp = nullptr;

}  // namespace

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName) {
    theApp = this;
}

CWinApp::~CWinApp() {
    if (theApp == this) theApp = nullptr;
}

CWinApp* ClassLibraryApp() {
    return theApp;
}

BOOL StartClassLibrary(HINSTANCE instance) {
    if (theApp == nullptr) return FALSE;
    // Stored first, so that InitInstance can already use it.
    theApp->m_hInstance = instance;
    return theApp->InitInstance();
}

void StopClassLibrary() {
    if (theApp != nullptr) theApp->ExitInstance();
}
