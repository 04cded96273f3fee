/*
 * Drives the inverse transform over a picture's planes. ReconstructLevels advances all channels
 * together with one shared buffer, while ReconstructChannel takes a single channel through its
 * steps with the caller's buffer. MakeLastStep runs the strips of a final step that the caller
 * supplies.
 */
#include "codec/level_reconstruction.h"

#include <atomic>

#include "platform/parallel.h"

namespace kvr {

// Each step doubles both dimensions, so every step left out divides the area by 4: a 64 x 64 plane
// with 3 levels needs 4096 >> 2 = 1024 samples for 2 steps. steps must not exceed the level count,
// or the shift turns negative.
std::size_t StepsWorkSamples(const DecoderContext& context, int steps) {
    const int shift = 2 * (context.levels - steps);
    return static_cast<std::size_t>(context.paddedArea) >> shift;
}

kvr_status ReconstructLevels(DecoderContext& context, const LevelObserver& observer, int threads,
                             int steps) {
    const int channels = context.colourType == kColourTypeGrey ? 1 : kChannelCount;
    if (steps <= 0) return KVR_OK;
    // One buffer, its passes shared among the threads, rather than one for each channel.
    TransformWork work(context, threads, StepsWorkSamples(context, steps));
    if (!work.Valid()) return KVR_ERROR_OUT_OF_MEMORY;
    // Steps form the outer loop so that every channel holds the same level when the observer is
    // called.
    for (int step = 0; step < steps; ++step) {
        if (observer) {
            const kvr_status seen = observer(step);
            if (seen != KVR_OK) return seen;
        }
        for (int c = 0; c < channels; ++c) {
            const Channel channel = kChannels[c];
            if (!SynthesizeLevel(context, ChannelPlane(context, channel), channel, step, work))
                return KVR_ERROR_OUT_OF_MEMORY;
        }
    }
    return KVR_OK;
}

kvr_status ReconstructChannel(const DecoderContext& context, Channel channel, int steps,
                              TransformWork& work) {
    for (int step = 0; step < steps; ++step) {
        if (!SynthesizeLevel(context, ChannelPlane(context, channel), channel, step, work))
            return KVR_ERROR_OUT_OF_MEMORY;
    }
    return KVR_OK;
}

kvr_status MakeLastStep(const LastStep& last, int threads) {
    // Strips on different threads may fail at once. Each can only set the flag, so their order
    // does not matter.
    std::atomic<bool> failed{false};
    RunInParallel(last.strips, threads, [&](int s) {
        if (!last.make(s, nullptr)) failed = true;
    });
    return failed ? KVR_ERROR_OUT_OF_MEMORY : KVR_OK;
}

}  // namespace kvr
