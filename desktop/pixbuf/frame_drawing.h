// Showing a level of the reconstruction in a picture of another size, as viewers show a
// picture sharpening while it decodes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desktop/pixbuf/level_fit.h"
#include "kvr/kvr.h"

namespace kvr::desktop {

// Writes the part of `frame` that holds the picture, `shown` pixels, enlarged (each pixel
// repeated) to fill `out`: RGB rows top-down, `stride` bytes apart. Where the two sizes agree
// it is an exact copy. Fails only when no memory is left for the frame's pixels.
kvr_status DrawFrame(const kvr_frame& frame, PictureSize shown, std::uint8_t* out,
                     PictureSize outSize, std::size_t stride);

}  // namespace kvr::desktop
