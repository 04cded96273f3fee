/*
 * Serializes a header by appending little-endian fields in a fixed order, so each field's position
 * follows from what was written before it. The minor version selects the layout, which sets the
 * width of the offset fields and whether an extension block is written. Values are narrowed to
 * their fields without a check, which leaves range checks to the caller.
 */
#include "encoder/file_header_writer.h"

namespace kvr::encoder {

namespace {

class ByteWriter {
  public:
    explicit ByteWriter(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    // Keeps the low 8 bits only, which the wider writers rely on: U16(0x1234) appends 34, then 12.
    void U8(std::uint32_t value) { bytes_.push_back(static_cast<std::uint8_t>(value)); }
    void U16(std::uint32_t value) {
        U8(value);
        U8(value >> 8);
    }
    void U32(std::uint32_t value) {
        U16(value);
        U16(value >> 16);
    }
    // A two-byte field drops the upper half of the value; AssembleFile refuses such offsets before
    // it keeps the bytes.
    void Offset(std::uint32_t value, const HeaderLayout& layout) {
        if (layout.offsetFieldBytes == 2) {
            U16(value);
        } else {
            U32(value);
        }
    }

  private:
    std::vector<std::uint8_t>& bytes_;
};

std::int16_t Entry(const std::vector<std::int16_t>& table, int band) {
    return band < static_cast<int>(table.size()) ? table[band] : 0;
}

}  // namespace

std::vector<std::uint8_t> WriteFileHeader(const FileHeader& header) {
    const HeaderLayout& layout = HeaderLayoutFor(header.minorVersion);
    std::vector<std::uint8_t> bytes;
    ByteWriter out(bytes);
    for (int i = 0; i < 8; ++i) out.U8(static_cast<std::uint8_t>(kSignature[i]));
    // Overwrites bytes of the signature in place, so it must come after the loop that appends
    // them.
    bytes[kOffsetVersionMinor] = header.minorVersion;
    bytes[kOffsetCodingMark] = header.codingMark;

    for (const ChannelHeader& channel : header.channels)
        out.U16(static_cast<std::uint16_t>(channel.omittedLevels));
    out.U16(header.headerLength);
    out.U16(header.width);
    out.U16(header.height);
    out.U16(static_cast<std::uint16_t>(header.reservedWord));
    for (const ChannelHeader& channel : header.channels) out.Offset(channel.nextOffset, layout);
    out.U16(header.colourType);
    out.U16(header.levels);

    // Two levels make 7 bands, and every channel gets its entries even in a grey file, where
    // unused ones are 0.
    const int bands = BandCount(header.levels);
    for (int band = 0; band < bands; ++band) {
        for (const ChannelHeader& channel : header.channels) {
            // The cast keeps the two's complement bits: -2 is written as FE FF.
            out.U16(static_cast<std::uint16_t>(Entry(channel.posScaleNum, band)));
            out.U16(static_cast<std::uint16_t>(Entry(channel.negScaleNum, band)));
        }
    }
    for (const ChannelHeader& channel : header.channels) out.Offset(channel.restartOffset, layout);
    for (const ChannelHeader& channel : header.channels)
        out.U16(static_cast<std::uint16_t>(channel.sampleOffset));
    for (int band = 0; band < bands; ++band) {
        for (const ChannelHeader& channel : header.channels) {
            out.U16(static_cast<std::uint16_t>(Entry(channel.scaleDen, band)));
        }
    }
    if (layout.hasExtension) {
        // Written for an empty extension too, as a count of 0.
        out.U16(static_cast<std::uint16_t>(header.extension.size()));
        bytes.insert(bytes.end(), header.extension.begin(), header.extension.end());
    }
    return bytes;
}

}  // namespace kvr::encoder
