// Modal message boxes. The stand-in shows nothing: it records every box in order and hands it
// to an observer, so that tests can read the messages and tools can print them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/standin/win_types.h"

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr int IDOK = 1;

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace standin {

struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

const std::vector<MessageBoxRecord>& MessageBoxLog();
void ClearMessageBoxLog();

// Called for every box as it is shown; an empty function removes the observer.
void SetMessageBoxObserver(std::function<void(const MessageBoxRecord&)> observer);

}  // namespace standin
