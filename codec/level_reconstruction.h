// The reconstruction of a decoded picture, one level at a time from the coarsest, with a look
// at each level before the step that refines it.
#pragma once

#include <cstddef>
#include <functional>

#include "codec/decoder_context.h"
#include "codec/inverse_transform.h"
#include "kvr/kvr.h"

namespace kvr {

// Told, before step s of the inverse transform (s = 0 .. levels - 1), that the planes'
// top-left corners hold level s: the coarsest band for s = 0. A status other than KVR_OK
// stops the reconstruction with that status.
using LevelObserver = std::function<kvr_status(int step)>;

// Runs the first `steps` steps on the planes of the picture's channels (Y alone for grey
// pictures), the passes of each step shared among up to `threads` threads, telling the
// observer, when there is one, of each level first, on the calling thread. KVR_OK, or
// KVR_ERROR_OUT_OF_MEMORY when no work buffer can be had, or the observer's status.
[[nodiscard]] kvr_status ReconstructLevels(DecoderContext& context, const LevelObserver& observer,
                                           int threads, int steps);

// The samples of the work buffer that the first `steps` steps need: as many as the level of
// the last one has.
std::size_t StepsWorkSamples(const DecoderContext& context, int steps);

// The first `steps` steps on the plane of one channel alone, with the work buffer given, which
// must have room for them: for channels reconstructed side by side, one after another. KVR_OK,
// or KVR_ERROR_OUT_OF_MEMORY when the buffer is no use.
[[nodiscard]] kvr_status ReconstructChannel(const DecoderContext& context, Channel channel,
                                            int steps, TransformWork& work);

// The last step of the reconstruction, made by the caller in `strips` strips of the picture's
// rows (StripOf over its height), straight into pixels say: make(s, chroma) makes strip s from
// the planes, and is false when it cannot for want of memory. Where I's and Q's last step was
// made before, `chroma` holds their samples, the picture's rows at the planes' stride, which
// only strip s reads of its rows; otherwise it is null.
struct LastStep {
    int strips = 0;
    std::function<bool(int strip, std::int16_t* const* chroma)> make;
};

// Every strip, on up to `threads` threads: KVR_OK, or KVR_ERROR_OUT_OF_MEMORY.
[[nodiscard]] kvr_status MakeLastStep(const LastStep& last, int threads);

}  // namespace kvr
