/*
 * Names cache folders after the process that makes them, so that a later run can tell which ones
 * were left behind. The sweep reads the number back out of each name in the temporary folder and
 * removes the folder if that process is gone. The platform branches supply the process and owner
 * checks that it relies on.
 */
#include "tools/kvrhost/cache_folders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include "platform/win_api.h"
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kvrhost {

namespace {

constexpr char kPrefix[] = "kvrhost-cache-";

#if defined(_WIN32)
unsigned long ThisProcess() {
    return GetCurrentProcessId();
}

bool ProcessRuns(unsigned long id) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    // A refusal for lack of rights still proves that the process exists; any other failure counts
    // as not running.
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

bool OwnedByUs(const std::filesystem::path&) {
    return true;
}
#else
unsigned long ThisProcess() {
    return static_cast<unsigned long>(getpid());
}

bool ProcessRuns(unsigned long id) {
    // Signal 0 delivers nothing and only tests for existence; EPERM means that the process exists
    // but belongs to someone else.
    return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

bool OwnedByUs(const std::filesystem::path& folder) {
    struct stat facts {};
    return lstat(folder.c_str(), &facts) == 0 && facts.st_uid == getuid();
}
#endif

// The process number in a cache folder's name, or 0 when the name is not one of ours.
unsigned long ProcessOf(const std::string& name) {
    if (name.rfind(kPrefix, 0) != 0) return 0;
    const char* digits = name.c_str() + sizeof kPrefix - 1;
    char* end = nullptr;
    const unsigned long id = std::strtoul(digits, &end, 10);
    // Digits and a closing dash are both required: "kvrhost-cache-123-x" gives 123,
    // "kvrhost-cache-123" gives 0.
    return end != digits && *end == '-' ? id : 0;
}

}  // namespace

std::string CacheFolderPrefix() {
    return kPrefix + std::to_string(ThisProcess()) + "-";
}

void RemoveAbandonedCacheFolders() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return;
    std::filesystem::directory_iterator entries(base, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        const unsigned long id = ProcessOf(entry.path().filename().string());
        std::error_code ignored;
        // is_directory follows links, so links need their own test.
        if (id == 0 || id == ThisProcess() || !entry.is_directory(ignored) ||
            entry.is_symlink(ignored) || !OwnedByUs(entry.path()) || ProcessRuns(id))
            continue;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

}  // namespace kvrhost
