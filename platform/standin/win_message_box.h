// Modal message boxes. The stand-in shows nothing: it records every box in order and hands it
// to an observer, so that tests can read the messages and tools can print them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/standin/win_types.h"

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace standin {

struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
    HCURSOR cursor;  // the cursor shown while the box was up
};

const std::vector<MessageBoxRecord>& MessageBoxLog();
void ClearMessageBoxLog();

// Called for every box as it is shown; an empty function removes the observer.
void SetMessageBoxObserver(std::function<void(const MessageBoxRecord&)> observer);

}  // namespace standin
