// A file of its own in the system's temporary folder, removed when the object goes away.
#pragma once

#include <cstdio>
#include <string>

namespace kvrtool {

class TempFile {
  public:
    TempFile();
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // False when no such file could be made.
    bool Valid() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // Replaces the file's contents with everything that can be read from `source`.
    bool CopyFrom(std::FILE* source) const;

  private:
    std::string path_;
};

}  // namespace kvrtool
