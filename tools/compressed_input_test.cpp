#include "tools/compressed_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "testing/kvr_file_builder.h"

namespace kvr::tool {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes GreyExample() {
    return test::AssembleFile(test::UniformGreyHeader(), {test::ChannelBlock{}});
}

// A stream of the bytes, as a pipe would give them.
class Stream {
  public:
    explicit Stream(Bytes bytes) : bytes_(std::move(bytes)) {
        file_ = std::tmpfile();
        std::fwrite(bytes_.data(), 1, bytes_.size(), file_);
        std::rewind(file_);
    }
    ~Stream() { std::fclose(file_); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    std::FILE* get() const { return file_; }

  private:
    Bytes bytes_;
    std::FILE* file_;
};

TEST(ReadCompressed, TakesAPictureWholeAndStopsAtWhatNoPictureCouldBe) {
    const Bytes grey = GreyExample();
    Bytes read;
    ASSERT_TRUE(ReadCompressed(Stream(grey).get(), "grey", 16, read).ok());
    EXPECT_EQ(read, grey);

    // Endless zeros are refused at their first piece, as no picture starts with them.
    std::FILE* zeros = std::fopen("/dev/zero", "rb");
    ASSERT_NE(zeros, nullptr);
    read.clear();
    const Status endless = ReadCompressed(zeros, "-", 16, read);
    std::fclose(zeros);
    EXPECT_EQ(endless.message(), "-: This is not a valid image file.");
    EXPECT_LE(read.size(), 65536u);

    // A picture's header followed by more than its pixel limit's worth of data.
    Bytes tooLong = grey;
    tooLong.resize(MostCompressedBytes(16) + 1, 0);
    read.clear();
    EXPECT_EQ(ReadCompressed(Stream(tooLong).get(), "long", 16, read).message(),
              "long: more data than a picture within the pixel limit holds");
    EXPECT_EQ(MostCompressedBytes(UINT64_MAX), UINT64_MAX);
}

}  // namespace
}  // namespace kvr::tool
