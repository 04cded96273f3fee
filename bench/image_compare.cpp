// image_compare REFERENCE PICTURE: the distance between two pictures of the same size (any
// format the tools read), as PSNR over red, green and blue, PSNR of the luminance and SSIM of
// the luminance; prints "psnr_rgb psnr_y ssim_y", a PSNR of equal pictures as 100.
// image_compare --ppm IN OUT: writes IN as a binary PPM (PGM for grey), for the tools that read
// nothing else.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "encoder/reconstruction.h"
#include "tools/decoded_picture.h"
#include "tools/image_input.h"

namespace kvr {
namespace {

using Plane = std::vector<double>;

// Equal pictures have an infinite PSNR; the table averages them as this.
constexpr double kMostPsnr = 100;

Plane Luminance(const encoder::SourceImage& image) {
    Plane plane(std::size_t{image.width} * image.height);
    for (std::size_t i = 0; i < plane.size(); ++i) {
        const std::uint8_t* pixel = image.pixels.data() + i * image.channels;
        plane[i] =
            image.channels == 1 ? pixel[0] : 0.299 * pixel[0] + 0.587 * pixel[1] + 0.114 * pixel[2];
    }
    return plane;
}

double PsnrOf(const Plane& a, const Plane& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum == 0 ? INFINITY
                    : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

// The mean SSIM over 8 x 8 windows stepped by 4 (the usual constants for 8-bit samples).
double Ssim(const Plane& a, const Plane& b, std::uint32_t width, std::uint32_t height) {
    constexpr double c1 = 6.5025, c2 = 58.5225;
    constexpr std::uint32_t window = 8, stride = 4;
    double total = 0;
    std::size_t count = 0;
    for (std::uint32_t y = 0; y + window <= height; y += stride) {
        for (std::uint32_t x = 0; x + window <= width; x += stride) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (std::uint32_t v = y; v < y + window; ++v) {
                for (std::uint32_t u = x; u < x + window; ++u) {
                    const double pa = a[std::size_t{v} * width + u],
                                 pb = b[std::size_t{v} * width + u];
                    sa += pa, sb += pb, saa += pa * pa, sbb += pb * pb, sab += pa * pb;
                }
            }
            const double n = window * window;
            const double ma = sa / n, mb = sb / n;
            const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
            total +=
                (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++count;
        }
    }
    return count == 0 ? 1.0 : total / static_cast<double>(count);
}

int WritePnm(const char* input, const char* output) {
    encoder::SourceImage image;
    const Status status = tool::ReadPictureFile(input, image);
    if (!status.ok()) {
        std::fprintf(stderr, "image_compare: %s: %s\n", input, status.message().c_str());
        return 1;
    }
    std::FILE* out = std::fopen(output, "wb");
    if (out == nullptr) return 1;
    std::fprintf(out, "P%d\n%u %u\n255\n", image.channels == 1 ? 5 : 6, image.width, image.height);
    const bool written =
        std::fwrite(image.pixels.data(), 1, image.pixels.size(), out) == image.pixels.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}

int Main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--ppm") return WritePnm(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: image_compare REFERENCE PICTURE | --ppm IN OUT\n");
        return 2;
    }
    encoder::SourceImage reference, picture;
    for (auto [name, image] : {std::pair{argv[1], &reference}, std::pair{argv[2], &picture}}) {
        const Status status = tool::ReadPictureFile(name, *image);
        if (!status.ok()) {
            std::fprintf(stderr, "image_compare: %s: %s\n", name, status.message().c_str());
            return 1;
        }
    }
    if (reference.width != picture.width || reference.height != picture.height) {
        std::fprintf(stderr, "image_compare: the pictures differ in size\n");
        return 1;
    }
    const Plane a = Luminance(reference), b = Luminance(picture);
    std::printf("%.3f %.3f %.4f\n", std::min(kMostPsnr, tool::PsnrBetween(reference, picture)),
                std::min(kMostPsnr, PsnrOf(a, b)), Ssim(a, b, reference.width, reference.height));
    return 0;
}

}  // namespace
}  // namespace kvr

int main(int argc, char** argv) {
    return kvr::Main(argc, argv);
}
