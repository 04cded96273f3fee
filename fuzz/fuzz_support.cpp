/*
 * Gives the fuzz targets an input reader that stops at the end of its data, a scratch folder, and
 * an expectation check that ends the process. A target calls CountLiveObjects before an input's
 * work and hands the result to RequireNothingLeft afterwards, which compares it with a fresh
 * count.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/win_api.h"
#include "support/temp_folder.h"

namespace kvr::fuzz {

namespace {

// The process's folder, made on first use and removed with everything in it at exit.
const std::filesystem::path& Scratch() {
    static const TempFolder folder("kvr-fuzz-");
    return folder.path();
}

}  // namespace

std::uint8_t InputReader::Byte() {
    if (left_ == 0) return 0;
    --left_;
    return *data_++;
}

std::uint16_t InputReader::U16() {
    // Read in its own statement because the operands of | have no fixed evaluation order. Bytes
    // 0x34, 0x12 give 0x1234; a lone 0x34 gives 0x0034.
    const unsigned low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
}

std::vector<std::uint8_t> InputReader::Bytes(std::size_t count) {
    const std::size_t taken = count < left_ ? count : left_;
    std::vector<std::uint8_t> bytes(data_, data_ + taken);
    data_ += taken;
    left_ -= taken;
    return bytes;
}

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken expectation: %s\n", what);
    std::abort();
}

LiveObjects CountLiveObjects() {
    return {standin::LiveGlobalBlocks(), standin::LiveGdiObjects(), standin::LiveDeviceContexts(),
            standin::LiveMenus(), standin::LiveWindows()};
}

void RequireNothingLeft(const LiveObjects& before) {
    // The counts must be equal, so an object meant to outlive inputs has to exist before `before`
    // is taken.
    const LiveObjects after = CountLiveObjects();
    Require(after.globalBlocks == before.globalBlocks, "every global-memory block is freed");
    Require(after.gdiObjects == before.gdiObjects, "every drawing object is deleted");
    Require(after.deviceContexts == before.deviceContexts, "every device context is released");
    Require(after.menus == before.menus, "every menu is destroyed");
    Require(after.windows == before.windows, "no window is left behind");
}

std::string ScratchPath(const std::string& name) {
    return (Scratch() / name).string();
}

std::string WriteScratchFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = ScratchPath(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Require(file != nullptr, "the scratch file can be written");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write, and a
    // failed flush is caught too.
    Require(std::fclose(file) == 0 && written, "the scratch file can be written");
    return path;
}

}  // namespace kvr::fuzz
