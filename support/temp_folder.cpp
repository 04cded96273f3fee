/*
 * Keeps a uniquely named scratch folder for the lifetime of an object, and reads and writes whole
 * files as bytes.
 */
#include "support/temp_folder.h"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace kvr {

TempFolder::TempFolder(const std::string& prefix) {
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the folder exists, so another number is drawn; other
    // errors throw.
    do {
        path_ = base / (prefix + std::to_string(seed()));
    } while (!std::filesystem::create_directory(path_));
}

TempFolder::~TempFolder() {
    // The error_code overload reports failure without throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& name,
                              const std::vector<std::uint8_t>& bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return file.string();
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kvr
