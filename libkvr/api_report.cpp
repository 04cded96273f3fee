// The text of the plug-in's "Image Info " report.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kvr/kvr.h"

namespace kvr {
namespace {

// Appends printf-style text of whatever length the values need.
[[gnu::format(printf, 2, 3)]] void AppendFormatted(std::string& text, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measuring;
    // The text is formatted twice, and the first pass uses up its argument list, so measuring
    // works on a copy.
    va_copy(measuring, arguments);
    // With a null buffer of size 0, vsnprintf writes nothing and returns the length without the
    // terminating zero.
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    // A negative length is a formatting error; then, as with empty text, nothing is appended.
    if (length > 0) {
        // The extra byte is for the terminator that vsnprintf writes; the append below leaves it
        // out.
        std::vector<char> piece(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(piece.data(), piece.size(), format, arguments);
        text.append(piece.data(), static_cast<std::size_t>(length));
    }
    va_end(arguments);
}

// The scaled size: truncated toward zero, then narrowed to 16 bits as the report shows it.
int ScaledSize(double scale, std::int16_t size) {
    const double scaled = scale * size;
    // Converting a double outside the 32-bit range to an integer is undefined, so the value is
    // held within that range first.
    const double limited = scaled < -2147483648.0  ? -2147483648.0
                           : scaled > 2147483647.0 ? 2147483647.0
                                                   : scaled;
    // A scale of 1.5 on 101 gives 151.5 and shows 151. A scale of 2 on 20000 gives 40000, which
    // wraps to -25536 in 16 bits.
    return static_cast<std::int16_t>(static_cast<std::int32_t>(limited));
}

const char* YesNo(bool yes) {
    return yes ? "Yes" : "No";
}

// The sizes are read as the plug-in reads them from its bitmap's header: 16 bits each.
std::string ReportText(const kvr_report& report) {
    // A width of 40000 appears as -25536, and the scaled size is worked out from that narrowed
    // value.
    const auto width = static_cast<std::int16_t>(report.width);
    const auto height = static_cast<std::int16_t>(report.height);
    std::string text;
    AppendFormatted(text, "Plugin Version:\t\t1.7\n\r");
    AppendFormatted(text,
                    "Decomp Time:\t\t%2.2f s\n\rCompression Ratio:\t\t%2.0f:1\n\rOriginal "
                    "Size:\t\t%d x %d\n\r",
                    report.decode_seconds, report.compression_ratio, width, height);
    AppendFormatted(text, "Scaled Size:\t\t%d x %d\n\r", ScaledSize(report.x_scale, width),
                    ScaledSize(report.y_scale, height));
    AppendFormatted(text, "x Scaling factor:\t\t%2.2f\n\ry Scaling factor:\t\t%2.2f\n\r",
                    report.x_scale, report.y_scale);
    // Quantized says Yes only for a low-colour display showing a picture that is not already 8
    // bits per pixel.
    AppendFormatted(text, "File Size:\t\t\t%ld\n\rBitmap Size:\t\t%ld\n\rQuantized:\t\t%s\n\r",
                    static_cast<long>(report.file_size), static_cast<long>(report.bitmap_size),
                    YesNo(report.low_colour_display != 0 && report.bits_per_pixel != 8));
    // Dither likewise needs a low-colour display, whatever the dither flag says. The last line
    // ends without a line break.
    AppendFormatted(text, "Dither:\t\t\t%s\n\rOriginal bpp:\t\t%d\n\rDisplay Incrementally:\t%s",
                    YesNo(report.low_colour_display != 0 && report.dither != 0),
                    report.bits_per_pixel, YesNo(report.incremental != 0));
    return text;
}

}  // namespace
}  // namespace kvr

// Returns the full length without the terminator, even when the copy was cut, so a result of
// capacity or more means the text did not fit. Null text just measures.
extern "C" size_t kvr_format_report(const kvr_report* report, char* text, size_t capacity) {
    if (report == nullptr) return 0;
    const std::string whole = kvr::ReportText(*report);
    if (text != nullptr && capacity > 0) {
        // One byte is kept for the terminator: a capacity of 10 holds at most 9 characters.
        const std::size_t kept = whole.size() < capacity ? whole.size() : capacity - 1;
        std::memcpy(text, whole.data(), kept);
        text[kept] = '\0';
    }
    return whole.size();
}
