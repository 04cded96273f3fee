// The common save dialog as an object (the open dialog is not provided: `openFileDialog` must
// be FALSE). The filter is given as one string in which each '|' ends a description or a
// pattern.
#pragma once

#include "classlib/cstring.h"
#include "classlib/wnd.h"

class CFileDialog {
  public:
    CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension = nullptr, LPCSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                CWnd* parent = nullptr);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK when the user confirmed a file, IDCANCEL otherwise.
    int DoModal();
    CString GetPathName() const { return CString(fileName_); }

    OPENFILENAMEA m_ofn{};

  private:
    static constexpr DWORD kPathCapacity = 260;

    BOOL open_;
    std::string filter_;
    char fileName_[kPathCapacity] = {};
};
