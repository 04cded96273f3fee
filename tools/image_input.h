// Reading a picture for the encoder from a file or standard input, in any format the tools
// read (PNG, JPEG, BMP, PPM/PGM), told apart by its first bytes.
#pragma once

#include <string>

#include "encoder/source_image.h"
#include "support/status.h"
#include "tools/image_readers.h"

namespace kvr::tool {

Status ReadPicture(const Bytes& bytes, encoder::SourceImage& image,
                   const ReadSettings& settings = {}, ReadNotes* notes = nullptr);

// `name` "-" reads standard input.
Status ReadPictureFile(const std::string& name, encoder::SourceImage& image,
                       const ReadSettings& settings = {}, ReadNotes* notes = nullptr);

}  // namespace kvr::tool
