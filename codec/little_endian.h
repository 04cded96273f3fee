// Little-endian integers in byte buffers, assembled byte by byte.
#pragma once

#include <cstdint>

namespace kvr {

inline std::uint16_t LoadLE16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t LoadLE32(const std::uint8_t* bytes) {
    // Widened to 32 bits before the shift, as a high half of 0x8000 or more would not fit a signed
    // int.
    return std::uint32_t{LoadLE16(bytes)} | std::uint32_t{LoadLE16(bytes + 2)} << 16;
}

inline void StoreLE16(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void StoreLE32(std::uint8_t* bytes, std::uint32_t value) {
    // StoreLE16 keeps only the low 16 bits of its argument, so no mask is needed.
    StoreLE16(bytes, value);
    StoreLE16(bytes + 2, value >> 16);
}

}  // namespace kvr
