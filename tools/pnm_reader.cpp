// Portable greymaps and pixmaps: P5 and P6 store their samples as bytes (two, most significant
// first, above a maximum of 255), P2 and P3 as decimal numbers. Samples are scaled to 0..255.
#include <cctype>

#include "tools/image_readers.h"

namespace kvr::tool {

namespace {

// The largest maximum whose samples fit in two bytes.
constexpr std::uint32_t kLargestMaximum = 65535;

// Walks the header and, for P2 and P3, the samples as well. It holds a reference, so the bytes
// must outlive it.
class PnmCursor {
  public:
    explicit PnmCursor(const Bytes& bytes) : bytes_(bytes) {}

    // The next decimal number, skipping white space and comments; false when there is none.
    bool Number(std::uint64_t& value) {
        SkipSpaceAndComments();
        if (position_ >= bytes_.size() || !std::isdigit(bytes_[position_])) return false;
        value = 0;
        while (position_ < bytes_.size() && std::isdigit(bytes_[position_])) {
            value = value * 10 + (bytes_[position_++] - '0');
            // Tested after each digit, so the value is below 2^32 before it is multiplied by ten
            // and cannot overflow 64 bits.
            if (value > 0xFFFFFFFF) return false;
        }
        return true;
    }
    // After the header's last number comes exactly one white space character.
    void SkipOneSpace() { ++position_; }
    std::size_t position() const { return position_; }
    std::size_t remaining() const {
        // SkipOneSpace may step past the end when the file stops after its header; the test keeps
        // the subtraction from wrapping.
        return position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    }

  private:
    void SkipSpaceAndComments() {
        while (position_ < bytes_.size()) {
            // A comment runs up to its newline, which the next turn skips as white space.
            if (bytes_[position_] == '#') {
                while (position_ < bytes_.size() && bytes_[position_] != '\n') ++position_;
            } else if (std::isspace(bytes_[position_])) {
                ++position_;
            } else {
                return;
            }
        }
    }

    const Bytes& bytes_;
    std::size_t position_ = 2;  // after the magic number
};

// Rounds to the nearest value: sample 50 of maximum 100 gives (12750 + 50) / 100 = 128. Samples
// above the maximum are clamped so that the result fits in a byte. The maximum must not be zero,
// which ReadPnm has checked.
std::uint8_t Scaled(std::uint64_t sample, std::uint64_t maximum) {
    if (sample > maximum) sample = maximum;
    return static_cast<std::uint8_t>((sample * 255 + maximum / 2) / maximum);
}

Status ReadBinarySamples(const Bytes& bytes, PnmCursor& cursor, std::uint64_t maximum,
                         encoder::SourceImage& image) {
    const std::size_t width = maximum > 255 ? 2 : 1;
    if (cursor.remaining() / width < image.pixels.size())
        return Status::Error("the picture's samples are cut short");
    const std::uint8_t* in = bytes.data() + cursor.position();
    if (width == 1) {
        // A division a sample would take longer than all the rest of the reading.
        std::uint8_t scaled[256];
        for (std::uint64_t v = 0; v < 256; ++v) scaled[v] = Scaled(v, maximum);
        for (std::uint8_t& sample : image.pixels) sample = scaled[*in++];
        return Status::Ok();
    }
    for (std::uint8_t& sample : image.pixels) {
        sample = Scaled(std::uint64_t{in[0]} << 8 | in[1], maximum);
        in += 2;
    }
    return Status::Ok();
}

Status ReadPlainSamples(PnmCursor& cursor, std::uint64_t maximum, encoder::SourceImage& image) {
    for (std::uint8_t& sample : image.pixels) {
        std::uint64_t value = 0;
        // Numbers vary in length, so only reading them shows whether enough are there.
        if (!cursor.Number(value)) return Status::Error("the picture's samples are cut short");
        sample = Scaled(value, maximum);
    }
    return Status::Ok();
}

}  // namespace

// Needs at least the two bytes of the magic number, and treats any kind other than 2, 3 and 5 as
// P6, so the caller must have recognised the file already.
Status ReadPnm(const Bytes& bytes, encoder::SourceImage& image, const ReadSettings& settings) {
    const char kind = static_cast<char>(bytes[1]);
    PnmCursor cursor(bytes);
    std::uint64_t width = 0, height = 0, maximum = 0;
    if (!cursor.Number(width) || !cursor.Number(height) || !cursor.Number(maximum))
        return Status::Error("the PPM/PGM header is incomplete");
    // Comes before the product of width and height, each of which may be close to 2^32.
    KVR_RETURN_IF_ERROR(CheckPictureSize(width, height, settings));
    if (maximum == 0 || maximum > kLargestMaximum)
        return Status::Error("the PPM/PGM maximum sample value must lie from 1 to 65535");
    const bool plain = kind == '2' || kind == '3';
    const int channels = kind == '2' || kind == '5' ? 1 : 3;
    // Checked before the allocation: every sample takes at least one byte.
    const std::uint64_t samples = width * height * static_cast<std::uint64_t>(channels);
    // For plain samples this is only a lower bound, as it leaves out separators and further
    // digits.
    if (cursor.remaining() < (plain ? samples : samples * (maximum > 255 ? 2 : 1)))
        return Status::Error("the picture's samples are cut short");
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.channels = channels;
    image.pixels.assign(samples, 0);
    if (plain) return ReadPlainSamples(cursor, maximum, image);
    // Just one character is skipped, because the first sample may itself have the value of a space
    // or newline.
    cursor.SkipOneSpace();
    return ReadBinarySamples(bytes, cursor, maximum, image);
}

}  // namespace kvr::tool
