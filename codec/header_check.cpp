/*
 * Tests run in the order of how many bytes they need: signature letters, version bytes, the fields
 * up to the colour type, then the size limits and the transform's geometry rule. The first one
 * that fails decides the status CheckHeader returns. The context is filled before the size tests,
 * so a refusal for size or geometry leaves those fields set.
 */
#include "codec/header_check.h"

#include "codec/image_geometry.h"
#include "codec/little_endian.h"
#include "codec/pixel_limit.h"

namespace kvr {

namespace {

// A file too short for all the letters passes if the ones it has match, so CheckHeader reports an
// empty file or one holding just "QM" as truncated, not as a foreign format.
bool StartsLikeSignature(const std::uint8_t* bytes, std::uint64_t length) {
    for (std::uint64_t i = 0; i < kSignatureLetters && i < length; ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(kSignature[i])) return false;
    }
    return true;
}

}  // namespace

bool HasReadableSignature(const std::uint8_t* bytes, std::uint64_t length) {
    // The length test must come first: the minor version is byte 5, so at least 6 bytes are needed
    // before the version is read.
    return length > kOffsetVersionMinor && StartsLikeSignature(bytes, length) &&
           IsReadableVersion(bytes[kOffsetVersionMajor], bytes[kOffsetVersionMinor]);
}

bool IsKnownColourType(int colourType) {
    return colourType == kColourTypeColour || colourType == kColourTypeGrey;
}

std::int16_t BitsPerPixelOfColourType(int colourType) {
    return colourType == kColourTypeGrey ? 8 : 24;
}

kvr_status CheckHeader(DecoderContext& context, std::uint64_t maxPixels) {
    const std::uint64_t length = context.fileLength;
    const std::uint8_t* bytes = context.fileData;
    if (!StartsLikeSignature(bytes, length)) return KVR_ERROR_NOT_AN_IMAGE;
    if (length <= kOffsetVersionMinor) return KVR_ERROR_TRUNCATED;
    if (!IsReadableVersion(bytes[kOffsetVersionMajor], bytes[kOffsetVersionMinor]))
        return KVR_ERROR_UNSUPPORTED_VERSION;
    // Up to the colour type a reader cannot tell what picture the file holds; fields after it
    // that the file lacks read as zero, as the coded data beyond its end does.
    const HeaderLayout& layout = HeaderLayoutFor(bytes[kOffsetVersionMinor]);
    // The colour type takes two bytes, so version 2.3 needs 30 bytes and the later ones 36.
    // Passing this also covers the direct loads of width and height below.
    if (length < static_cast<std::uint64_t>(layout.colourTypeOffset) + 2)
        return KVR_ERROR_TRUNCATED;

    context.width = LoadLE16(bytes + kOffsetWidth);
    context.height = LoadLE16(bytes + kOffsetHeight);
    context.colourType = static_cast<std::int16_t>(LoadLE16(bytes + layout.colourTypeOffset));
    // The level count lies just past the length checked above, so it is read byte by byte through
    // FileByte, low byte first.
    context.levels = static_cast<std::uint16_t>(FileByte(context, layout.levelsOffset) |
                                                FileByte(context, layout.levelsOffset + 1) << 8);
    context.bitsPerPixel = BitsPerPixelOfColourType(static_cast<std::uint16_t>(context.colourType));
    if (context.width == 0 || context.width > kMaxDimension || context.height == 0 ||
        context.height > kMaxDimension)
        return KVR_ERROR_BAD_HEADER;
    // The array is measured at 24 bits even for grey, so one bound serves both depths. At 32767 x
    // 32767 it is 3221127168 bytes and is refused, although each side is in range.
    if (!WithinPixelLimit(context.width, context.height, maxPixels) ||
        PixelArrayBytes(context.width, context.height, 24) > kMaxPixelArrayBytes)
        return KVR_ERROR_TOO_MANY_PIXELS;
    return IsSupportedGeometry(context.width, context.height, context.levels)
               ? KVR_OK
               : KVR_ERROR_BAD_HEADER;
}

}  // namespace kvr
