/*
 * Makes a picture from sine waves or reads one from a PPM, in both cases as triples with blue
 * first, and writes a palette out as a PPM. Reading parses the header, checks that the rest of the
 * file is long enough, reads the pixels in one piece and then swaps red and blue in place; writing
 * does the same swap on a copy. Failures come back as a Status that begins with the path. After a
 * failed read the picture may already hold the new width and height, so a caller must not use it.
 */
#include "bench/bgr_picture.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <numbers>
#include <utility>

namespace kvr {

namespace {

// Images of the format have 16-bit sides; larger PPMs are not what the benchmark is for.
constexpr std::uint32_t kLargestSide = 65535;

std::uint8_t Wave(double turns) {
    return static_cast<std::uint8_t>(
        std::lround(127.5 + 127.5 * std::sin(2 * std::numbers::pi * turns)));
}

// PPM keeps red first, the quantizer's triples blue first.
void SwapRedAndBlue(std::vector<std::uint8_t>& triples) {
    // The bound is written as i + 2 < size, not i < size - 2, because the unsigned subtraction
    // would wrap for an empty vector.
    for (std::size_t i = 0; i + 2 < triples.size(); i += 3) std::swap(triples[i], triples[i + 2]);
}

void SkipBlanksAndComments(std::istream& in) {
    for (;;) {
        const int c = in.peek();
        if (c == '#') {
            // A comment that runs into the end of the file also ends this loop, since the failed
            // get() makes the stream false.
            while (in && in.get() != '\n') {
            }
        } else if (c != EOF && std::isspace(c)) {
            in.get();
        } else {
            return;
        }
    }
}

// A header number: digits only, so that a sign cannot wrap around into a huge size.
bool ReadHeaderNumber(std::istream& in, std::uint32_t& value) {
    SkipBlanksAndComments(in);
    if (!std::isdigit(in.peek())) return false;
    unsigned long number = 0;
    in >> number;
    // Digits that overflow unsigned long set the stream's fail state, so they are refused here
    // too; value is left untouched on failure.
    if (!in || number > kLargestSide) return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

Status ReadPpmHeader(std::istream& in, const std::string& path, BgrPicture& picture) {
    char magic[2] = {};
    std::uint32_t maxValue = 0;
    if (!in.read(magic, 2) || magic[0] != 'P' || magic[1] != '6')
        return Status::Error(path + ": not a binary PPM (P6)");
    if (!ReadHeaderNumber(in, picture.width) || !ReadHeaderNumber(in, picture.height) ||
        !ReadHeaderNumber(in, maxValue) || picture.width == 0 || picture.height == 0)
        return Status::Error(path + ": a bad PPM header (sides must be 1.." +
                             std::to_string(kLargestSide) + ")");
    if (maxValue != 255) return Status::Error(path + ": only 8-bit PPM (maximum 255) is read");
    // Exactly one blank byte separates the header from the pixels. Skipping more would swallow
    // pixels whose value happens to be that of a blank, such as 32 or 10.
    if (!std::isspace(in.get())) return Status::Error(path + ": a bad PPM header");
    return Status::Ok();
}

}  // namespace

BgrPicture SmoothSyntheticPicture(std::uint32_t width, std::uint32_t height) {
    BgrPicture picture{width, height, std::vector<std::uint8_t>(std::size_t{3} * width * height)};
    std::uint8_t* triple = picture.triples.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        const double v = static_cast<double>(y) / height;
        // The pointer runs on from row to row without being reset, which works because rows have
        // no padding.
        for (std::uint32_t x = 0; x < width; ++x, triple += 3) {
            const double u = static_cast<double>(x) / width;
            triple[0] = Wave(1.5 * u + 0.3 * v);
            triple[1] = Wave(1.25 * v + 0.2 + 0.15 * std::sin(2 * std::numbers::pi * u));
            triple[2] = Wave(u + v + 0.5);
        }
    }
    return picture;
}

Status ReadPpmPicture(const std::string& path, BgrPicture& picture) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::Error(path + ": cannot be opened");
    KVR_RETURN_IF_ERROR(ReadPpmHeader(in, path, picture));
    // The pixels must be in the file before memory is spent on them.
    const std::uint64_t bytes = std::uint64_t{3} * picture.width * picture.height;
    const std::streamoff start = in.tellg();
    in.seekg(0, std::ios::end);
    // The byte count can reach 3 x 65535 x 65535, about 12.9 billion, so the comparison is in 64
    // bits. Bytes after the last pixel are accepted.
    if (start < 0 || static_cast<std::uint64_t>(in.tellg() - start) < bytes)
        return Status::Error(path + ": the PPM ends before its last pixel");
    in.seekg(start);
    picture.triples.resize(static_cast<std::size_t>(bytes));
    if (!in.read(reinterpret_cast<char*>(picture.triples.data()),
                 static_cast<std::streamsize>(bytes)))
        return Status::Error(path + ": the PPM cannot be read");
    SwapRedAndBlue(picture.triples);
    return Status::Ok();
}

Status WritePpmPalette(const std::string& path, const std::uint8_t* palette, int entries) {
    std::vector<std::uint8_t> triples(palette, palette + 3 * entries);
    SwapRedAndBlue(triples);
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << entries << " 1\n255\n";
    out.write(reinterpret_cast<const char*>(triples.data()),
              static_cast<std::streamsize>(triples.size()));
    // Flushing here brings a write error to light while it can still be returned; a failed open
    // ends up here as well, because the stream stays in its failed state.
    if (!out.flush()) return Status::Error(path + ": cannot be written");
    return Status::Ok();
}

}  // namespace kvr
