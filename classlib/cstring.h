// A text string with the few operations the plug-in uses.
#pragma once

#include <string>

#include "platform/win_api.h"

class CString {
  public:
    CString() = default;
    CString(LPCSTR text) : text_(text != nullptr ? text : "") {}  // NOLINT: converts as text does

    operator LPCSTR() const { return text_.c_str(); }
    int GetLength() const { return static_cast<int>(text_.size()); }

    // Lower-cases the string in place with the system's own rules (CharLower).
    void MakeLower();

    // The position of the first occurrence of `part`, or -1.
    int Find(LPCSTR part) const;

  private:
    std::string text_;
};
