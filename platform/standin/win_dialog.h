// The common save dialog. The stand-in shows nothing: it records the settings it was opened with
// and answers with the path scripted for it, or as if cancelled.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/standin/win_types.h"

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCSTR lpTemplateName;
};

BOOL WINAPI GetSaveFileNameA(OPENFILENAMEA* settings);

namespace standin {

struct ShownSaveDialog {
    HWND owner;
    std::vector<std::string> filter;  // description, pattern, description, pattern...
    std::string initialFile;
    std::string defaultExtension;
    DWORD flags;
};

// The answer to the next save dialog: a full path, or nullopt to cancel. Dialogs with no
// answer scripted are cancelled.
void ScriptSaveDialog(std::optional<std::string> path);

const std::vector<ShownSaveDialog>& ShownSaveDialogs();
void ClearShownSaveDialogs();

}  // namespace standin
