/*
 * Builds the compressed input that decoder tests need, from single coded sequences to whole files.
 * CodeSequence makes a coded segment, which a test can put into a ChannelBlock; AssembleFile joins
 * such blocks behind a header and fills in the offsets that depend on their lengths.
 */
#include "testing/kvr_file_builder.h"

#include "encoder/arithmetic_encoder.h"

namespace kvr::test {

std::vector<std::uint8_t> CodeSequence(int characters, const std::vector<int>& sequence) {
    std::vector<std::uint8_t> bytes;
    encoder::SymbolWriter writer(bytes, characters);
    for (int position : sequence) {
        if (position == kEnd) {
            writer.PutEnd();
        } else {
            writer.PutCharacter(position);
        }
    }
    // The coder must be finished before the bytes are complete.
    writer.Finish();
    return bytes;
}

std::vector<std::uint8_t> AssembleFile(encoder::FileHeader header,
                                       const std::vector<ChannelBlock>& blocks) {
    // Written here just for its length; the offsets are filled in below and the header is then
    // written again.
    const std::size_t headerBytes = encoder::WriteFileHeader(header).size();
    std::size_t position = header.headerLength != 0
                               ? kHeaderLengthBase + std::size_t{header.headerLength}
                               : headerBytes;
    std::vector<std::uint8_t> body;  // everything from the Y block on
    const std::size_t bodyStart = position;
    for (std::size_t c = 0; c < blocks.size(); ++c) {
        const ChannelBlock& block = blocks[c];
        // The table's length is stored in one byte, so it can hold up to 255 values.
        body.push_back(static_cast<std::uint8_t>(block.symbolValues.size()));
        body.insert(body.end(), block.symbolValues.begin(), block.symbolValues.end());
        body.insert(body.end(), block.coded.begin(), block.coded.end());
        if (!block.restart.empty()) {
            // Offsets count from the start of the file. With the body at 308, a block of 1 count
            // byte, 3 values and 10 coded bytes puts the restart at 322; 5 restart bytes then put
            // the next channel at 327.
            header.channels[c].restartOffset = static_cast<std::uint32_t>(bodyStart + body.size());
            body.insert(body.end(), block.restart.begin(), block.restart.end());
        }
        position = bodyStart + body.size();
        // The last block has no successor, so its next offset stays as the caller gave it.
        if (c + 1 < blocks.size())
            header.channels[c].nextOffset = static_cast<std::uint32_t>(position);
    }
    std::vector<std::uint8_t> file = encoder::WriteFileHeader(header);
    // Fills the gap with zeros when the header length places the Y block beyond the written
    // header.
    file.resize(bodyStart, 0);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

encoder::FileHeader UniformGreyHeader() {
    encoder::FileHeader header;
    header.width = 4;
    header.height = 4;
    header.colourType = kColourTypeGrey;
    header.levels = 1;
    header.channels[0].sampleOffset = 128;
    return header;
}

encoder::FileHeader UnitScaleHeader(std::uint8_t minorVersion, std::uint16_t width,
                                    std::uint16_t height, std::uint16_t levels,
                                    std::uint16_t colourType) {
    encoder::FileHeader header;
    header.minorVersion = minorVersion;
    header.width = width;
    header.height = height;
    header.levels = levels;
    header.colourType = colourType;
    // The three scale lists need one entry for each band, and the band count follows from the
    // levels.
    const std::size_t bands = static_cast<std::size_t>(BandCount(levels));
    for (encoder::ChannelHeader& channel : header.channels) {
        channel.posScaleNum.assign(bands, 1);
        channel.negScaleNum.assign(bands, -1);
        channel.scaleDen.assign(bands, 1);
    }
    return header;
}

}  // namespace kvr::test
