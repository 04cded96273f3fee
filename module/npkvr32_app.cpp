#include "module/npkvr32_app.h"

#include "module/version_info.h"

const MessageMap Npkvr32App::messageMap = {&CCmdTarget::messageMap, nullptr, 0};

Npkvr32App::Npkvr32App() : CWinApp(NPKVR32_INTERNAL_NAME) {}

const MessageMap* Npkvr32App::GetMessageMap() const {
    return &messageMap;
}

namespace {

// The one application object, made when the library's globals are.
Npkvr32App theApp;

#if !defined(_WIN32)
// Where there is no DllMain, an object made right after the application object starts the
// class library, and is destroyed before it, ending it.
struct LibraryAttachment {
    LibraryAttachment() { StartClassLibrary(nullptr); }
    ~LibraryAttachment() { StopClassLibrary(); }
};
LibraryAttachment attachment;
#endif

}  // namespace

#if defined(_WIN32)
// The runtime's start-up code of the library calls this by its plain name.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID);

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) return StartClassLibrary(instance);
    if (reason == DLL_PROCESS_DETACH) StopClassLibrary();
    return TRUE;
}
#endif
