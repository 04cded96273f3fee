// Runs a fuzz target over its seed corpus and its crash files, one test per file, so that the
// ordinary builds keep every input that ever broke the system as a test of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace kvr {
namespace {

using Path = std::filesystem::path;

// The files of fuzz/<folder>/<target>, in name order; none when the folder does not exist.
std::vector<Path> FilesIn(const char* folder) {
    const Path directory = Path(KVR_FUZZ_DIR) / folder / KVR_FUZZ_TARGET;
    std::vector<Path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string TestNameOf(const testing::TestParamInfo<Path>& info) {
    std::string name = info.param.filename().string();
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

class Replay : public testing::TestWithParam<Path> {};

TEST_P(Replay, RunsCleanly) {
    std::ifstream in(GetParam(), std::ios::binary);
    ASSERT_TRUE(in) << GetParam();
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    kvr::fuzz::Initialize();
    // A broken expectation or a sanitizer report ends the process, and with it the test.
    EXPECT_EQ(kvr::fuzz::TestOneInput(bytes.data(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Replay, testing::ValuesIn(FilesIn("corpus")), TestNameOf);
INSTANTIATE_TEST_SUITE_P(Crashes, Replay, testing::ValuesIn(FilesIn("crashes")), TestNameOf);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Replay);

}  // namespace
}  // namespace kvr
