/*
 * Makes an empty file with a unique name up front, fills it from an open stream on request and
 * deletes it by name at the end. The name in path_ is the only state, and it stays empty when
 * creation fails. CopyFrom reopens the file by that name, so no handle is held between calls.
 */
#include "tools/temp_file.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include "platform/win_api.h"
#else
#include <unistd.h>
#endif

namespace kvrtool {

TempFile::TempFile() {
    std::error_code error;
    const std::string folder = std::filesystem::temp_directory_path(error).string();
    if (error) return;
#if defined(_WIN32)
    char name[MAX_PATH];
    if (GetTempFileNameA(folder.c_str(), "kvr", 0, name) != 0) path_ = name;
#else
    std::string pattern = folder + "/kvr-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkstemp writes the chosen letters over the X's, so it needs a writable, zero-terminated
    // copy.
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) return;
    close(descriptor);
    path_ = name.data();
#endif
}

TempFile::~TempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
}

bool TempFile::CopyFrom(std::FILE* source) const {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr) return false;
    char buffer[1 << 16];
    bool ok = true;
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, source)) > 0;) {
        if (std::fwrite(buffer, 1, got, file) != got) ok = false;
    }
    ok = ok && !std::ferror(source);
    // Closing comes first in the test so that it happens after a failed copy too; its last flush
    // can itself fail.
    return std::fclose(file) == 0 && ok;
}

}  // namespace kvrtool
