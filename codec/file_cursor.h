// Little-endian reads of the file in memory at the context's cursor, byte by byte as the format
// is defined. Bytes beyond the file read as 0.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"

namespace kvr {

inline std::uint8_t ReadU8(DecoderContext& context) {
    return FileByte(context, context.cursor++);
}

inline std::uint16_t ReadU16(DecoderContext& context) {
    const unsigned low = ReadU8(context);
    const unsigned high = ReadU8(context);
    return static_cast<std::uint16_t>(low | high << 8);
}

inline std::int16_t ReadS16(DecoderContext& context) {
    return static_cast<std::int16_t>(ReadU16(context));
}

inline std::uint32_t ReadU32(DecoderContext& context) {
    const std::uint32_t low = ReadU16(context);
    const std::uint32_t high = ReadU16(context);
    return low | high << 16;
}

inline std::uint16_t U16At(const DecoderContext& context, std::uint64_t offset) {
    return static_cast<std::uint16_t>(FileByte(context, offset) | FileByte(context, offset + 1)
                                                                      << 8);
}

}  // namespace kvr
