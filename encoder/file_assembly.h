// Laying out a compressed file: the header, then each channel's block followed by its second
// segment, with the offsets that lead the decoder from one to the next.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/channel_coder.h"
#include "encoder/file_header_writer.h"
#include "support/status.h"

namespace kvr::encoder {

// Fills in the next and restart offsets of `header` and writes the file. A non-zero header
// length must reach past the header (the gap is zeros); an extension block is for version 2.5
// only; a version 2.3 file must keep every offset within its 16-bit fields.
Status AssembleFile(FileHeader header, const std::vector<CodedChannel>& channels,
                    std::vector<std::uint8_t>& file);

}  // namespace kvr::encoder
