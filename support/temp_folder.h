// A folder of its own in the system's temporary folder, removed with everything in it when the
// object goes away: for a test, a fuzzer's scratch files or a host's cache.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvr {

class TempFolder {
  public:
    // Named `prefix` and a random number; the name is taken only if no folder has it yet.
    explicit TempFolder(const std::string& prefix = "kvr-test-");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes the bytes to a file of that name in the folder and returns its full path.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

  private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file);

}  // namespace kvr
