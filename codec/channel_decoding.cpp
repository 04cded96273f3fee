#include "codec/channel_decoding.h"

#include "codec/channel_header.h"
#include "codec/channel_stream.h"
#include "codec/level_reconstruction.h"
#include "platform/parallel.h"

namespace kvr {

namespace {

bool CarriesCoefficients(const DecoderContext& context) {
    return context.signature[kOffsetCodingMark] == kCodingMark &&
           MinorVersion(context) >= kOldestMinorVersion;
}

// The channel's coded data, in files that carry coded coefficients; its header has been read.
kvr_status DecodeData(DecoderContext& context, Channel channel,
                      const LevelsDecoded& levelDecoded = {}) {
    NoteBytesNeeded(context, context.cursor);
    if (CarriesCoefficients(context) && !DecodeChannelStream(context, channel, levelDecoded))
        return KVR_ERROR_OUT_OF_MEMORY;
    return KVR_OK;
}

// The luminance channel's data, then the chrominance channels of a colour picture.
kvr_status DecodeInTurn(DecoderContext& context) {
    kvr_status status = DecodeData(context, Channel::Y);
    if (status != KVR_OK || context.colourType != kColourTypeColour) return status;
    status = DecodeChannel(context, Channel::I);
    return status == KVR_OK ? DecodeChannel(context, Channel::Q) : status;
}

// The tasks of a side-by-side decode: each channel decoded from a copy of the context of its
// own (a channel's model and decoder start afresh at its block, and where a block starts the
// header says, so the channels need nothing of one another), I and Q then reconstructed by
// their tasks, and Y by a fourth once the levels its steps need are decoded. The steps read
// only the picture's geometry, from the context, which no task changes.
class SideBySide {
  public:
    SideBySide(DecoderContext& context, int steps)
        : context_(context), steps_(steps), copies_{context, context, context} {
        copies_[1].cursor = context.channels[0].nextOffset;
        copies_[2].cursor = context.channels[1].nextOffset;
    }

    int Tasks() const { return steps_ > 0 ? kChannelCount + 1 : kChannelCount; }

    void Run(int task) {
        if (task == kChannelCount) {
            lumaLevels_.Wait();
            results_[task] = ReconstructChannel(context_, Channel::Y, steps_);
        } else if (task == 0) {
            results_[0] = DecodeData(copies_[0], Channel::Y, [&](int levels) {
                if (levels == steps_) lumaLevels_.Open();
            });
            lumaLevels_.Open();  // the data may end, or fail, before
        } else {
            DecodeChrominance(task);
        }
    }

    // The context as the decode in turn leaves it, after Q.
    kvr_status Finish() {
        context_ = copies_[2];
        for (const DecoderContext& copy : copies_) NoteBytesNeeded(context_, copy.bytesNeeded);
        for (kvr_status result : results_) {
            if (result != KVR_OK) return result;
        }
        return KVR_OK;
    }

  private:
    void DecodeChrominance(int c) {
        const Channel channel = kChannels[c];
        kvr_status& result = results_[c];
        result = ReadChannelHeader(copies_[c], channel) ? DecodeData(copies_[c], channel)
                                                        : KVR_ERROR_BAD_HEADER;
        if (result == KVR_OK) result = ReconstructChannel(context_, channel, steps_);
    }

    DecoderContext& context_;
    const int steps_;
    DecoderContext copies_[kChannelCount];
    kvr_status results_[kChannelCount + 1] = {KVR_OK, KVR_OK, KVR_OK, KVR_OK};
    Gate lumaLevels_;
};

kvr_status DecodeSideBySide(DecoderContext& context, int threads, int steps) {
    SideBySide decode(context, steps);
    RunInParallel(decode.Tasks(), threads, [&](int task) { decode.Run(task); });
    return decode.Finish();
}

}  // namespace

kvr_status DecodeChannel(DecoderContext& context, Channel channel) {
    return ReadChannelHeader(context, channel) ? DecodeData(context, channel)
                                               : KVR_ERROR_BAD_HEADER;
}

kvr_status DecodeChannels(DecoderContext& context, int threads, int steps) {
    // The colour type is the one the luminance channel's header gives.
    if (!ReadChannelHeader(context, Channel::Y)) return KVR_ERROR_BAD_HEADER;
    const bool sideBySide =
        threads > 1 && context.colourType == kColourTypeColour && CarriesCoefficients(context);
    if (sideBySide) return DecodeSideBySide(context, threads, steps);
    const kvr_status status = DecodeInTurn(context);
    return status == KVR_OK ? ReconstructLevels(context, {}, threads, steps) : status;
}

}  // namespace kvr
