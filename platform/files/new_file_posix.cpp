#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/new_file.h"

#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace kvr {

NewFile CreateNewFile(const std::string& path, std::FILE*& file) {
    file = nullptr;
    // O_EXCL alone already refuses a link, dangling or not; O_NOFOLLOW says so once more.
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) return errno == EEXIST ? NewFile::NameTaken : NewFile::Failed;
    file = fdopen(descriptor, "wb");
    if (file != nullptr) return NewFile::Created;
    close(descriptor);
    unlink(path.c_str());
    return NewFile::Failed;
}

}  // namespace kvr
