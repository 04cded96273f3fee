/*
 * Makes a new file with the system's own create call, then wraps its handle as a C runtime
 * descriptor and that as a stdio stream. When a wrapping step fails, the new file is closed and
 * deleted again.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "platform/new_file.h"
#include "platform/win_api.h"

namespace kvr {

NewFile CreateNewFile(const std::string& path, std::FILE*& file) {
    file = nullptr;
    // CREATE_NEW fails on any name that exists, a link among them, without following it.
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFile::NameTaken
                                                                           : NewFile::Failed;
    }
    // On success the descriptor owns the handle, so _close releases both from here on; CloseHandle
    // is right only when this call fails.
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
    } else {
        file = _fdopen(descriptor, "wb");
        if (file != nullptr) return NewFile::Created;
        _close(descriptor);
    }
    DeleteFileA(path.c_str());
    return NewFile::Failed;
}

}  // namespace kvr
