#include "codec/channel_decoding.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "codec/channel_header.h"
#include "codec/channel_stream.h"
#include "codec/inverse_transform.h"
#include "platform/memory_blocks.h"
#include "platform/parallel.h"

namespace kvr {

namespace {

bool CarriesCoefficients(const DecoderContext& context) {
    return context.signature[kOffsetCodingMark] == kCodingMark &&
           MinorVersion(context) >= kOldestMinorVersion;
}

// The channel's coded data, in files that carry coded coefficients; its header has been read.
kvr_status DecodeData(DecoderContext& context, Channel channel, const RowsDecoded& rows = {},
                      RestartAhead* ahead = nullptr) {
    NoteBytesNeeded(context, context.cursor);
    if (CarriesCoefficients(context) && !DecodeChannelStream(context, channel, rows, ahead))
        return KVR_ERROR_OUT_OF_MEMORY;
    return KVR_OK;
}

// Where the system has huge pages, the first write into each 2 MiB of a large block fills the
// whole of it at once.
constexpr std::uintptr_t kSpanFilledAtOnce = std::uintptr_t{2} << 20;

std::uintptr_t SpanOf(const std::int16_t* sample) {
    return reinterpret_cast<std::uintptr_t>(sample) / kSpanFilledAtOnce;
}

// The channel's last level, from the level before in its plane, into `samples`, the picture's
// rows at the plane's stride: the rows the strips would make. The rows of the plane they use up
// go back before each fresh span of `samples` is first written, which with them takes no more
// memory than the plane gave back but that span; as nothing reads it again, the rest of the
// plane goes at the end, while the threads wait for Y (and not when the planes are freed, after
// the last strip).
bool MakeLastLevel(const DecoderContext& context, Channel channel, std::int16_t* samples) {
    std::int16_t* const plane = ChannelPlane(context, channel);
    StepRows rows(context, plane, channel, context.levels - 1, 0, StepRows::GiveBack::WhenAsked);
    if (!rows.Valid()) return false;
    std::uintptr_t written = SpanOf(samples);
    for (std::uint32_t r = 0; r < context.height; ++r) {
        const std::int16_t* row = rows.Next();
        std::int16_t* const out = samples + std::size_t{r} * context.paddedWidth;
        const std::uintptr_t reached = SpanOf(out + context.width - 1);
        if (reached != written) {
            rows.GiveBackUsedRows();
            written = reached;
        }
        std::copy_n(row, context.width, out);
    }
    DiscardBytes(plane, static_cast<std::size_t>(context.paddedArea) * sizeof(std::int16_t));
    return true;
}

// The luminance channel's data, then the chrominance channels of a colour picture.
kvr_status DecodeInTurn(DecoderContext& context) {
    kvr_status status = DecodeData(context, Channel::Y);
    if (status != KVR_OK || context.colourType != kColourTypeColour) return status;
    status = DecodeChannel(context, Channel::I);
    return status == KVR_OK ? DecodeChannel(context, Channel::Q) : status;
}

// The tasks of a side-by-side decode, in the order they start: Y, I and Q decoded, each from a
// copy of the context of its own (a channel's model and decoder start afresh at its block, and
// where a block starts the header says, so the channels need nothing of one another), I and Q
// then reconstructed by their tasks; Y's restart segment, where it has one, ahead of Y's first
// (after the chrominance, which it would otherwise keep from a thread while it waits for Y's
// coarser levels), whose thread first faults in Y's plane while it would wait for them: Y's
// decode, which writes the plane from its start to its end, is the decode's longest chain, and
// a fault costs it the filling of a page; I's and Q's last levels, each once the channel's steps
// are done; Y's steps, once the levels they read are decoded; then the strips of the last step,
// each once I's and Q's last levels and Y's steps are done and the rows it reads of Y's finest
// bands are decoded. Every task waits only for earlier ones. The steps take one work buffer in
// turn, I, Q, then Y, whose coarser levels take longer to decode than the chrominance: no more
// memory than a decode in turn; where they are not yet decoded when Q's steps end, the buffer
// goes back and is made again for Y's, rather than held through I's and Q's last levels, when
// the planes and those levels take the decode's most memory. The last levels of I and Q, decoded
// long before Y, go into blocks of their own while the threads would otherwise wait for Y, and the
// strips, which cannot start before Y's finest bands are decoded, are left Y's last step alone. The
// planes are given back as the last levels fill, and the last levels as the strips convert them, so
// that the memory held stays that of three planes. The reconstruction reads the picture's geometry
// from the context, which no task changes.
class SideBySide {
  public:
    SideBySide(DecoderContext& context, int steps, const LastStep& last)
        : context_(context),
          steps_(steps),
          last_(last),
          copies_{context, context, context},
          lumaAhead_(context, Channel::Y),
          work_(std::in_place, context, 1, StepsWorkSamples(context, steps)),
          stripsDecoded_(new (std::nothrow) Gate[static_cast<std::size_t>(last.strips)]) {
        const std::size_t bytes =
            static_cast<std::size_t>(context.paddedArea) * sizeof(std::int16_t);
        for (std::int16_t*& samples : chroma_) {
            if (last.strips > 0) samples = static_cast<std::int16_t*>(AllocFixed(bytes));
        }
        copies_[1].cursor = context.channels[0].nextOffset;
        copies_[2].cursor = context.channels[1].nextOffset;
        if (steps_ == 0) lumaLevels_.Open();
    }

    ~SideBySide() {
        for (std::int16_t* samples : chroma_) FreeBlock(samples);
    }
    SideBySide(const SideBySide&) = delete;
    SideBySide& operator=(const SideBySide&) = delete;

    bool Valid() const {
        return (steps_ == 0 || work_->Valid()) &&
               (last_.strips == 0 ||
                (stripsDecoded_ != nullptr && chroma_[0] != nullptr && chroma_[1] != nullptr));
    }

    int Tasks() const { return kTasks + last_.strips; }

    void Run(int task) {
        if (task == 0) {
            DecodeLuminance();
        } else if (task < kChannelCount) {
            DecodeChrominance(task);
        } else if (task == kLumaAhead) {
            PrepareBytes(ChannelPlane(context_, Channel::Y),
                         static_cast<std::size_t>(context_.paddedArea) * sizeof(std::int16_t));
            lumaAhead_.Run();
        } else if (task < kLumaSteps) {
            MakeChromaLevel(task - kChromaLevels + 1);
        } else if (task == kLumaSteps) {
            lumaLevels_.Wait();
            reconstructed_[2].Wait();
            if (!work_) work_.emplace(context_, 1, StepsWorkSamples(context_, steps_));
            Note(kLumaSteps, work_->Valid()
                                 ? ReconstructChannel(context_, Channel::Y, steps_, *work_)
                                 : KVR_ERROR_OUT_OF_MEMORY);
            reconstructed_[0].Open();
            // Y's steps are the buffer's last: it goes back now, while the strips wait for Y's
            // finest rows, and not after the last strip.
            work_.reset();
        } else {
            MakeStrip(task - kTasks);
        }
    }

    // The context as the decode in turn leaves it, after Q.
    kvr_status Finish() {
        context_ = copies_[2];
        for (const DecoderContext& copy : copies_) NoteBytesNeeded(context_, copy.bytesNeeded);
        for (kvr_status result : results_) {
            if (result != KVR_OK) return result;
        }
        return failed_ ? KVR_ERROR_OUT_OF_MEMORY : KVR_OK;
    }

  private:
    static constexpr int kLumaAhead = kChannelCount;
    static constexpr int kChromaLevels = kChannelCount + 1;
    static constexpr int kLumaSteps = kChromaLevels + kChannelCount - 1;
    static constexpr int kTasks = kLumaSteps + 1;

    void Note(int task, kvr_status result) {
        results_[task] = result;
        if (result != KVR_OK) failed_ = true;
    }

    void DecodeLuminance() {
        const std::uint32_t lastRows = context_.paddedHeight / 2;
        Note(0, DecodeData(
                    copies_[0], Channel::Y,
                    [&](int level, DetailBand band, std::uint32_t rows) {
                        if (band != DetailBand::LowerRight) return;
                        const std::uint32_t bandRows =
                            context_.paddedHeight >> (context_.levels - level);
                        if (level + 1 == steps_ && rows == bandRows) lumaLevels_.Open();
                        if (level + 1 == context_.levels) OpenStrips(rows);
                    },
                    &lumaAhead_));
        // The data may end, or fail, before.
        lumaLevels_.Open();
        OpenStrips(lastRows);
    }

    // The strips whose rows of the finest bands are all among the first `rows`.
    void OpenStrips(std::uint32_t rows) {
        for (; nextStrip_ < last_.strips; ++nextStrip_) {
            const Strip strip = StripOf(context_.height, nextStrip_, last_.strips);
            if (HalfRowsRead(context_, strip) > rows) return;
            stripsDecoded_[nextStrip_].Open();
        }
    }

    void DecodeChrominance(int c) {
        const Channel channel = kChannels[c];
        DecoderContext& copy = copies_[c];
        kvr_status result =
            ReadChannelHeader(copy, channel) ? DecodeData(copy, channel) : KVR_ERROR_BAD_HEADER;
        if (c > 1) reconstructed_[c - 1].Wait();
        if (result == KVR_OK) result = ReconstructChannel(context_, channel, steps_, *work_);
        if (c + 1 == kChannelCount && !lumaLevels_.IsOpen()) work_.reset();
        Note(c, result);
        reconstructed_[c].Open();
    }

    // Where the strips make the last step.
    void MakeChromaLevel(int c) {
        reconstructed_[c].Wait();
        if (last_.strips > 0 && results_[c] == KVR_OK &&
            !MakeLastLevel(context_, kChannels[c], chroma_[c - 1]))
            Note(kChromaLevels + c - 1, KVR_ERROR_OUT_OF_MEMORY);
        chromaMade_[c - 1].Open();
    }

    void MakeStrip(int s) {
        for (Gate& channel : reconstructed_) channel.Wait();
        for (Gate& channel : chromaMade_) channel.Wait();
        stripsDecoded_[s].Wait();
        // A failed decode leaves the pixels alone.
        if (!failed_ && !last_.make(s, chroma_)) failed_ = true;
    }

    DecoderContext& context_;
    const int steps_;
    const LastStep& last_;
    DecoderContext copies_[kChannelCount];
    RestartAhead lumaAhead_;
    std::optional<TransformWork> work_;             // for the steps of I, Q, then Y
    std::int16_t* chroma_[kChannelCount - 1] = {};  // I's and Q's last levels
    kvr_status results_[kTasks] = {KVR_OK, KVR_OK, KVR_OK, KVR_OK, KVR_OK, KVR_OK, KVR_OK};
    std::atomic<bool> failed_{false};
    Gate lumaLevels_;
    Gate reconstructed_[kChannelCount];
    Gate chromaMade_[kChannelCount - 1];
    std::unique_ptr<Gate[]> stripsDecoded_;
    // The luminance's own: its first thread's, or its second's while the first waits for it.
    int nextStrip_ = 0;
};

kvr_status DecodeSideBySide(DecoderContext& context, int threads, int steps, const LastStep& last) {
    SideBySide decode(context, steps, last);
    if (!decode.Valid()) return KVR_ERROR_OUT_OF_MEMORY;
    RunInParallel(decode.Tasks(), threads, [&](int task) { decode.Run(task); });
    return decode.Finish();
}

}  // namespace

kvr_status DecodeChannel(DecoderContext& context, Channel channel) {
    return ReadChannelHeader(context, channel) ? DecodeData(context, channel)
                                               : KVR_ERROR_BAD_HEADER;
}

kvr_status DecodeChannels(DecoderContext& context, int threads, int steps, const LastStep& last) {
    // The colour type is the one the luminance channel's header gives.
    if (!ReadChannelHeader(context, Channel::Y)) return KVR_ERROR_BAD_HEADER;
    const bool sideBySide =
        threads > 1 && context.colourType == kColourTypeColour && CarriesCoefficients(context);
    if (sideBySide) return DecodeSideBySide(context, threads, steps, last);
    kvr_status status = DecodeInTurn(context);
    if (status == KVR_OK) status = ReconstructLevels(context, {}, threads, steps);
    return status == KVR_OK ? MakeLastStep(last, threads) : status;
}

}  // namespace kvr
