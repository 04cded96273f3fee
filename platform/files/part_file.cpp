#include "platform/new_file.h"

namespace kvr {

namespace {

// Enough for every leftover of interrupted writes; beyond it something is filling the folder.
constexpr int kMaxPartNames = 1000;

}  // namespace

std::FILE* CreatePartFile(const std::string& path, std::string& partName) {
    for (int n = 0; n < kMaxPartNames; ++n) {
        partName = path + "." + std::to_string(n) + ".part";
        std::FILE* file = nullptr;
        const NewFile made = CreateNewFile(partName, file);
        if (made == NewFile::Created) return file;
        if (made == NewFile::Failed) break;
    }
    partName.clear();
    return nullptr;
}

}  // namespace kvr
