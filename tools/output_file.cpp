#include "tools/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kvr::tool {

namespace {

namespace fs = std::filesystem;

Status Failure(const std::string& name, int error) {
    return Status::Error("cannot write '" + name + "'" +
                         (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

// Runs the writer on an open stream and closes it; the error number of what failed, or 0.
bool WriteAndClose(std::FILE* file, const std::function<bool(std::FILE*)>& write, int& error) {
    errno = 0;
    bool written = write(file) && std::fflush(file) == 0;
    error = written ? 0 : errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    return written;
}

// A new file of the caller's alone beside `target`: created exclusively, so that nothing that
// stands at its name (a file, a planted link) is opened instead.
std::FILE* CreateSibling(const std::string& target, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + "." + std::to_string(attempt) + ".part";
#if defined(_WIN32)
        const int fd =
            _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        const int fd =
            open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
        if (fd >= 0) {
            std::FILE* file = fdopen(fd, "wb");
            if (file == nullptr) {
#if defined(_WIN32)
                _close(fd);
#else
                close(fd);
#endif
                std::remove(name.c_str());
            }
            return file;
        }
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

bool RenameOver(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// The file the output stands for: a link's target, when it has one.
std::string TargetOf(const std::string& name) {
    std::error_code error;
    if (!fs::is_symlink(name, error)) return name;
    const fs::path target = fs::canonical(name, error);
    return error ? name : target.string();
}

// Names such as /dev/stdout and /dev/fd/3 stand for a stream the caller has opened, whatever
// file it leads to: they are written in place.
bool IsStreamName(const std::string& name) {
    return name.rfind("/dev/", 0) == 0 || name.rfind("/proc/", 0) == 0;
}

}  // namespace

Status WriteOutputFile(const std::string& name, const std::function<bool(std::FILE*)>& write) {
    int error = 0;
    if (name == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        errno = 0;
        if (!write(stdout) || std::fflush(stdout) != 0) return Failure(name, errno);
        return Status::Ok();
    }
    const std::string target = TargetOf(name);
    std::error_code statusError;
    const fs::file_status status = fs::status(target, statusError);
    if (IsStreamName(name) || (fs::exists(status) && !fs::is_regular_file(status))) {
        std::FILE* file = std::fopen(target.c_str(), "wb");
        if (file == nullptr) return Failure(name, errno);
        return WriteAndClose(file, write, error) ? Status::Ok() : Failure(name, error);
    }
    std::string part;
    std::FILE* file = CreateSibling(target, part);
    if (file == nullptr) return Failure(name, errno);
    if (!WriteAndClose(file, write, error)) {
        std::remove(part.c_str());
        return Failure(name, error);
    }
    if (!RenameOver(part, target)) {
        error = errno;
        std::remove(part.c_str());
        return Failure(name, error);
    }
    return Status::Ok();
}

}  // namespace kvr::tool
