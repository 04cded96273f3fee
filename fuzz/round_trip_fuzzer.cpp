// The encoder and the decoder together: a small picture and encoder settings of the input's
// choosing are encoded, and the file is decoded by the plug-in's own steps. Settings that the
// encoder refuses are refused with a message; any file it writes must decode without a
// message, at the picture's size, to the very picture the encoder measured its error on.
//
// Input: width and height (1 to 40), grey or colour, the quality, the levels (255 for the
// default), the omitted levels of luminance and chrominance, a grey file, the version, the
// restart segments (by default, none or every channel's), the header length, an extension
// block's length, then its bytes and the pixels (repeated to fill the picture).
#include <cmath>
#include <cstdint>

#include "encoder/image_encoder.h"
#include "fuzz/fuzz_support.h"
#include "platform/win_api.h"
#include "tools/decoded_picture.h"

namespace kvr {
namespace {

using fuzz::Require;

struct Case {
    encoder::SourceImage image;
    encoder::EncoderSettings settings;
};

Case CaseOf(fuzz::InputReader& input) {
    Case c;
    c.image.width = 1 + input.Byte() % 40;
    c.image.height = 1 + input.Byte() % 40;
    c.image.channels = input.Flag() ? 3 : 1;
    encoder::EncoderSettings& settings = c.settings;
    settings.quality = 1 + input.Byte() % 100;
    const std::uint8_t levels = input.Byte();
    if (levels != 255) settings.levels = levels % 12;
    settings.lumaOmittedLevels = input.Byte() % 5;
    settings.chromaOmittedLevels = input.Byte() % 5;
    settings.grey = input.Flag();
    settings.minorVersion = static_cast<std::uint8_t>('3' + input.Below(3));
    constexpr encoder::Restarts kRestarts[] = {encoder::Restarts::LargeLuminance,
                                               encoder::Restarts::None, encoder::Restarts::Every};
    settings.restarts = kRestarts[input.Below(3)];
    settings.headerLength = input.Flag() ? input.U16() : 0;
    if (settings.minorVersion == '5') settings.extension = input.Bytes(input.Byte() % 32);
    const std::vector<std::uint8_t> source = input.Rest();
    c.image.pixels.assign(std::size_t{c.image.width} * c.image.height * c.image.channels, 0);
    for (std::size_t i = 0; i < c.image.pixels.size() && !source.empty(); ++i)
        c.image.pixels[i] = source[i % source.size()];
    return c;
}

bool SameError(double measured, double shown) {
    if (std::isinf(measured) || std::isinf(shown)) return measured == shown;
    return std::fabs(measured - shown) <= 1e-9 * std::fabs(measured);
}

void RoundTrip(const Case& c) {
    encoder::EncodedImage encoded;
    const Status status = encoder::EncodeImage(c.image, c.settings, encoded);
    if (!status.ok()) {
        Require(!status.message().empty(), "a refusal says why");
        return;
    }
    encoder::SourceImage decoded;
    Require(tool::DecodeToPicture(encoded.file, decoded).ok(), "an encoded file decodes");
    Require(standin::MessageBoxLog().empty(), "an encoded file decodes without a message");
    Require(decoded.width == c.image.width && decoded.height == c.image.height,
            "the decoded picture has the encoded picture's size");
    Require(SameError(encoded.error.Psnr(), tool::PsnrBetween(c.image, decoded)),
            "the decoder shows the picture the encoder reconstructed");
}

}  // namespace

namespace fuzz {

int Initialize() {
    return 0;
}

int TestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const Case c = CaseOf(input);
    standin::ClearMessageBoxLog();
    const fuzz::LiveObjects before = fuzz::CountLiveObjects();
    RoundTrip(c);
    fuzz::RequireNothingLeft(before);
    standin::ClearMessageBoxLog();
    return 0;
}

}  // namespace fuzz
}  // namespace kvr
