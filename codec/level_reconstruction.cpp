#include "codec/level_reconstruction.h"

#include <memory>
#include <new>

#include "codec/inverse_transform.h"
#include "platform/parallel.h"

namespace kvr {

namespace {

int ChannelsOf(const DecoderContext& context) {
    return context.colourType == kColourTypeGrey ? 1 : kChannelCount;
}

// A work buffer for each channel that runs on a thread of its own; one when there are none to
// spare, or memory for more.
struct WorkBuffers {
    std::unique_ptr<TransformWork> works[kChannelCount];
    int count = 0;

    WorkBuffers(const DecoderContext& context, int threads) {
        const int wanted = threads > 1 ? ChannelsOf(context) : 1;
        for (; count < wanted; ++count) {
            works[count].reset(new (std::nothrow) TransformWork(context));
            if (works[count] == nullptr || !works[count]->Valid()) {
                works[count].reset();
                break;
            }
        }
    }
};

}  // namespace

kvr_status ReconstructLevels(DecoderContext& context, const LevelObserver& observer, int threads) {
    const WorkBuffers buffers(context, threads);
    if (buffers.count == 0) return KVR_ERROR_OUT_OF_MEMORY;
    const int channels = ChannelsOf(context);
    const int lanes = buffers.count;
    // A channel's steps, from `first` up to `end`, on the work buffer of its lane.
    bool failed[kChannelCount] = {};
    auto synthesize = [&](int first, int end) {
        RunInParallel(lanes, lanes, [&](int lane) {
            for (int c = lane; c < channels; c += lanes) {
                const Channel channel = kChannels[c];
                std::int16_t* plane = ChannelPlane(context, channel);
                for (int step = first; step < end && !failed[c]; ++step)
                    failed[c] =
                        !SynthesizeLevel(context, plane, channel, step, *buffers.works[lane]);
            }
        });
        for (bool f : failed) {
            if (f) return false;
        }
        return true;
    };
    if (!observer) return synthesize(0, context.levels) ? KVR_OK : KVR_ERROR_OUT_OF_MEMORY;
    // What is drawn between the steps needs every channel at the same level.
    for (int step = 0; step < context.levels; ++step) {
        const kvr_status seen = observer(step);
        if (seen != KVR_OK) return seen;
        if (!synthesize(step, step + 1)) return KVR_ERROR_OUT_OF_MEMORY;
    }
    return KVR_OK;
}

}  // namespace kvr
