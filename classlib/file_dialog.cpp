/*
 * Fills the system's dialog structure in the constructor and shows the save dialog from it; the
 * structure points into the object's own filter and path buffers.
 */
#include "classlib/file_dialog.h"

#include <algorithm>
#include <cstring>

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension, LPCSTR fileName, DWORD flags,
                         LPCSTR filter, CWnd* parent)
    : open_(openFileDialog) {
    // Copies at most one byte less than the capacity, so the zeroed buffer keeps its terminator.
    if (fileName != nullptr) std::strncpy(fileName_, fileName, kPathCapacity - 1);
    if (filter != nullptr) {
        filter_ = filter;
        std::replace(filter_.begin(), filter_.end(), '|', '\0');
        // The list must end in two nulls: after "Text|*.txt" this adds one and c_str supplies the
        // other.
        filter_.push_back('\0');
    }
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.hwndOwner = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
    m_ofn.lpstrFilter = filter_.empty() ? nullptr : filter_.c_str();
    m_ofn.lpstrFile = fileName_;
    m_ofn.nMaxFile = kPathCapacity;
    m_ofn.lpstrDefExt = defaultExtension;
    m_ofn.Flags = flags | OFN_EXPLORER;
}

int CFileDialog::DoModal() {
    return !open_ && GetSaveFileNameA(&m_ofn) ? IDOK : IDCANCEL;
}
