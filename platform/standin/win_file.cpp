/*
 * Renames files, refusing an existing destination unless replacement is asked for.
 */
#include "platform/standin/win_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR destination, DWORD flags) {
    if (existing == nullptr || destination == nullptr) return FALSE;
    std::error_code error;
    // Checked beforehand because std::rename may itself replace an existing file.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && std::filesystem::exists(destination, error))
        return FALSE;
    return std::rename(existing, destination) == 0 ? TRUE : FALSE;
}
