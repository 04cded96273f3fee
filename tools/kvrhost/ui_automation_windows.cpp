// kvrhost's view of the real window system. Message boxes and the save dialog are caught as
// they are activated (a computer-based-training hook on this thread) and answered by posting
// their buttons; a menu's answer is posted as keystrokes before the click that opens it, for the
// menu's own loop to take from the queue; the plug-in's drawing is seen by replacing, in the
// plug-in module's import table, the functions it draws and paints with.
#include <cstring>
#include <deque>
#include <utility>

#include "tools/kvrhost/ui_automation.h"

namespace kvrhost {

namespace {

constexpr int kMessageTextControl = 0xFFFF;
constexpr int kFileNameCombo = 0x047C;  // cmb13, in the Explorer-style dialog
constexpr int kFileNameEdit = 0x0480;   // edt1, in the older one

using StretchDIBitsProc = int(WINAPI*)(HDC, int, int, int, int, int, int, int, int, const void*,
                                       const BITMAPINFO*, UINT, DWORD);
using BeginPaintProc = HDC(WINAPI*)(HWND, PAINTSTRUCT*);
using EndPaintProc = BOOL(WINAPI*)(HWND, const PAINTSTRUCT*);

// The hook and the replacement functions are plain callbacks with no context argument, so what
// they need is kept in this one shared state.
struct Automation {
    std::function<void(const ShownMessage&)> messages;
    std::function<void(HWND)> levelDraws;
    // Answers are queued in the order given, and each menu or dialog takes the one at the front.
    std::deque<int> menuAnswers;
    std::deque<std::optional<std::string>> dialogAnswers;
    HHOOK hook = nullptr;
    // How many BeginPaint calls of the plug-in still wait for their EndPaint; drawing counts as a
    // level draw only at zero.
    int paintDepth = 0;
    // The original functions, which the replacements call to do the real work.
    StretchDIBitsProc stretchDIBits = nullptr;
    BeginPaintProc beginPaint = nullptr;
    EndPaintProc endPaint = nullptr;
};

Automation& Automated() {
    static Automation automation;
    return automation;
}

std::string TextOf(HWND window) {
    // Text beyond 8191 characters is cut off.
    char text[8192] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// "#32770" is the system's window class for dialogs, which message boxes share, so the class alone
// does not tell the two apart.
bool IsDialog(HWND window) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    return std::strcmp(name, "#32770") == 0;
}

// A control found here is also what marks a dialog as a save dialog for AnswerDialog.
HWND FileNameControl(HWND dialog) {
    if (HWND combo = GetDlgItem(dialog, kFileNameCombo)) return combo;
    return GetDlgItem(dialog, kFileNameEdit);
}

void Press(HWND dialog, int button) {
    // Posted, not sent: the dialog is still being activated when this runs, and its own message
    // loop takes the press afterwards.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

void AnswerSaveDialog(HWND dialog, HWND fileName) {
    auto& answers = Automated().dialogAnswers;
    // Stays empty both when no answer is queued and when the queued answer is a cancel, so either
    // way Cancel is pressed.
    std::optional<std::string> answer;
    if (!answers.empty()) {
        answer = std::move(answers.front());
        answers.pop_front();
    }
    if (answer) SetWindowTextA(fileName, answer->c_str());
    Press(dialog, answer ? IDOK : IDCANCEL);
}

// Tells three kinds of dialog apart, in this order: one with a file name control is the save
// dialog, one owned by a save dialog is its question about replacing a file, and the rest are
// message boxes. The question is tested before the message boxes so that the observer does not
// hear of it.
void AnswerDialog(HWND dialog) {
    if (HWND fileName = FileNameControl(dialog)) {
        AnswerSaveDialog(dialog, fileName);
        return;
    }
    const HWND owner = GetWindow(dialog, GW_OWNER);
    // The save dialog asks before it replaces a file: the user said so already.
    if (owner != nullptr && IsDialog(owner) && FileNameControl(owner) != nullptr) {
        Press(dialog, IDYES);
        return;
    }
    if (Automated().messages) {
        Automated().messages(
            {owner, TextOf(dialog), TextOf(GetDlgItem(dialog, kMessageTextControl))});
    }
    Press(dialog, IDOK);
}

LRESULT CALLBACK OnActivation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        // For HCBT_ACTIVATE, wParam is the window about to be activated.
        const auto window = reinterpret_cast<HWND>(wParam);
        if (IsDialog(window)) AnswerDialog(window);
    }
    // The result of the next hook is returned, since a nonzero value would prevent the activation.
    return CallNextHookEx(Automated().hook, code, wParam, lParam);
}

void HookActivations() {
    // One hook serves both message boxes and save dialogs. Both callers ask for it, and the test
    // keeps a second from answering each dialog twice.
    if (Automated().hook == nullptr) {
        Automated().hook = SetWindowsHookExA(WH_CBT, OnActivation, nullptr, GetCurrentThreadId());
    }
}

int WINAPI WatchedStretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight,
                                int xSrc, int ySrc, int srcWidth, int srcHeight, const void* bits,
                                const BITMAPINFO* info, UINT usage, DWORD rop) {
    Automation& automation = Automated();
    // The original draws first, so the observer finds the new picture already in the window.
    const int lines = automation.stretchDIBits(dc, xDest, yDest, destWidth, destHeight, xSrc, ySrc,
                                               srcWidth, srcHeight, bits, info, usage, rop);
    if (automation.paintDepth == 0 && automation.levelDraws) {
        // A memory device context belongs to no window, so drawing into an off-screen bitmap is
        // not reported.
        if (HWND window = WindowFromDC(dc)) automation.levelDraws(window);
    }
    return lines;
}

HDC WINAPI WatchedBeginPaint(HWND window, PAINTSTRUCT* paint) {
    // Raised before the original call, so that whatever BeginPaint itself sets off already counts
    // as painting.
    ++Automated().paintDepth;
    return Automated().beginPaint(window, paint);
}

BOOL WINAPI WatchedEndPaint(HWND window, const PAINTSTRUCT* paint) {
    --Automated().paintDepth;
    return Automated().endPaint(window, paint);
}

// Replaces the module's import of `function` from `library` and returns the original.
void* ReplaceImport(HMODULE module, const char* library, const char* function, void* replacement) {
    // A loaded module's handle is its base address, and the offsets in its headers are relative to
    // it. The walk goes from the DOS header to the NT headers and on to the import descriptors,
    // one for each library, ending at one without a name.
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* descriptor =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + descriptor->Name), library) != 0)
            continue;
        // Two parallel tables: one keeps the names of the imported functions, the other holds the
        // addresses the loader filled in. The same index in both means the same function, so they
        // advance together.
        auto* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            // A function imported by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            // The table may lie in read-only memory, so it is made writable for the change and
            // then given back its former protection.
            DWORD protection = 0;
            VirtualProtect(&addresses->u1.Function, sizeof(void*), PAGE_READWRITE, &protection);
            void* original = reinterpret_cast<void*>(addresses->u1.Function);
            addresses->u1.Function =
                reinterpret_cast<decltype(addresses->u1.Function)>(replacement);
            VirtualProtect(&addresses->u1.Function, sizeof(void*), protection, &protection);
            return original;
        }
    }
    // The module does not import the function by name from that library, and nothing was changed.
    return nullptr;
}

void WatchModule(HMODULE module) {
    Automation& automation = Automated();
    // The imports are replaced once. A second pass would read the replacement back as the
    // original, and it would then call itself without end.
    if (automation.stretchDIBits != nullptr) return;
    automation.stretchDIBits = reinterpret_cast<StretchDIBitsProc>(ReplaceImport(
        module, "gdi32.dll", "StretchDIBits", reinterpret_cast<void*>(&WatchedStretchDIBits)));
    automation.beginPaint = reinterpret_cast<BeginPaintProc>(ReplaceImport(
        module, "user32.dll", "BeginPaint", reinterpret_cast<void*>(&WatchedBeginPaint)));
    automation.endPaint = reinterpret_cast<EndPaintProc>(
        ReplaceImport(module, "user32.dll", "EndPaint", reinterpret_cast<void*>(&WatchedEndPaint)));
}

void PostKey(HWND window, WPARAM key) {
    PostMessageA(window, WM_KEYDOWN, key, 1);
    PostMessageA(window, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

}  // namespace

void WatchMessageBoxes(std::function<void(const ShownMessage&)> observer) {
    Automated().messages = std::move(observer);
    // The hook is needed even with an empty observer: message boxes are then still answered with
    // OK, only unreported.
    HookActivations();
}

void WatchLevelDraws(void* pluginModule, std::function<void(HWND)> observer) {
    Automated().levelDraws = std::move(observer);
    // A null module changes only the observer and leaves the imports as they are.
    if (pluginModule != nullptr) WatchModule(static_cast<HMODULE>(pluginModule));
}

void AnswerNextMenu(int item) {
    // Only queued here; PrepareMenuAnswer turns it into keystrokes when the click is about to
    // come.
    Automated().menuAnswers.push_back(item);
}

void PrepareMenuAnswer(HWND owner) {
    auto& answers = Automated().menuAnswers;
    const int item = answers.empty() ? 0 : answers.front();
    if (!answers.empty()) answers.pop_front();
    // Both a chosen 0 and an empty queue send Escape, so that the menu's loop ends instead of
    // waiting for a user.
    if (item <= 0) {
        PostKey(owner, VK_ESCAPE);
        return;
    }
    // A menu opens with nothing selected and the first Down selects its first item, so item 2
    // takes Down, Down, Return.
    for (int i = 0; i < item; ++i) PostKey(owner, VK_DOWN);
    PostKey(owner, VK_RETURN);
}

void AnswerNextSaveDialog(std::optional<std::string> path) {
    Automated().dialogAnswers.push_back(std::move(path));
    // Save dialogs are answered through the same hook, which may not be in place yet if no message
    // boxes are watched.
    HookActivations();
}

// The real system keeps no count that a test could trust across a process's life.
std::vector<std::string> PlatformLeaks() {
    return {};
}

}  // namespace kvrhost
