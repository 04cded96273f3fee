// The inverse subband transform: a channel's plane of coefficients becomes, in place and one
// level at a time from the coarsest, the channel's full-resolution samples.
//
// Each step turns the top-left a x b region of the plane, holding the level so far (a/2 x b/2)
// and three detail blocks of the same size, into the a x b level above it. It is a separable
// integer lifting transform: a vertical pass over the columns writes a work buffer, then a
// horizontal pass over its rows writes the plane. Odd outputs come from a sample and its two
// neighbouring details; even outputs are the mean of their odd neighbours less a detail, so
// the even outputs are computed after the odd ones they lean on, and from their stored 16-bit
// values. Every division is an arithmetic shift of the exact sum, every stored value is cut to
// 16 bits. The vertical pass halves the scale of the samples, the horizontal pass keeps it: a
// level k steps short of the end holds samples 2^k times their final size.
//
// The finest levels of a channel may carry no coefficients (its omitted levels); they are
// interpolated from the level below instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/decoder_context.h"

namespace kvr {

// The work buffer that every step of a picture's reconstruction uses in turn: room for the
// vertical pass of the finest level, a whole plane of samples. A step writes every sample of it
// that it reads, so it is never cleared. The steps that use it share each pass out among
// `threads` threads.
class TransformWork {
  public:
    // Room for `samples` samples, a whole plane unless told less.
    explicit TransformWork(const DecoderContext& context, int threads = 1, std::size_t samples = 0);
    ~TransformWork();
    TransformWork(const TransformWork&) = delete;
    TransformWork& operator=(const TransformWork&) = delete;

    // False when the buffer cannot be had.
    bool Valid() const { return samples_ != nullptr; }
    std::int16_t* samples() { return samples_; }
    std::size_t capacity() const { return capacity_; }
    int threads() const { return threads_; }

  private:
    int threads_;
    std::size_t capacity_;
    std::int16_t* samples_;
};

// Runs every step on the plane of the channel, with a work buffer of its own; false when a
// step fails.
[[nodiscard]] bool SynthesizeAllLevels(const DecoderContext& context, std::int16_t* plane,
                                       Channel channel);

// Runs step s (0 = from the coarsest level) alone; false when it fails.
[[nodiscard]] bool SynthesizeLevel(const DecoderContext& context, std::int16_t* plane,
                                   Channel channel, int step, TransformWork& work);

// One step to an a x b level, with the details or by interpolation. They return false, leaving
// the plane unchanged, when the level is not at least 4 x 4 within the plane and the work
// buffer.
[[nodiscard]] bool SynthesizeWithDetails(const DecoderContext& context, std::int16_t* plane,
                                         std::uint32_t a, std::uint32_t b, TransformWork& work);
[[nodiscard]] bool InterpolateLevel(const DecoderContext& context, std::int16_t* plane,
                                    std::uint32_t a, std::uint32_t b, TransformWork& work);

// The rows first .. end - 1 of strip s of `strips` over `height` rows, each starting at an even
// row: the shares of a level made a row at a time (StepRows).
struct Strip {
    std::uint32_t first;
    std::uint32_t end;
};

Strip StripOf(std::uint32_t height, int s, int strips);

// The rows of each half of a plane (the level before and its upper-right band above, the lower
// bands below) that the last step reads to make the strip's rows.
std::uint32_t HalfRowsRead(const DecoderContext& context, const Strip& strip);

// The level that step `step` makes of a channel's plane, a row at a time from `firstRow` (an
// even row) on, without writing the plane: for the last step, whose rows go straight into
// pixels. Each row is the one SynthesizeLevel would leave in the plane.
//
// The plane is read once: the rows of it that the level's rows so far have used up, and that
// no strip starting elsewhere reads, go back to the system (DiscardBytes), so that the plane's
// memory falls while that of the rows' destination grows. They go as it goes, a few MiB at a
// time, a strip that uses up less giving back nothing; or when the caller asks, before it first
// writes a span of its destination that the system fills all at once. Those rows are undefined
// afterwards.
class StepRows {
  public:
    enum class GiveBack { InBatches, WhenAsked };

    StepRows(const DecoderContext& context, std::int16_t* plane, Channel channel, int step,
             std::uint32_t firstRow, GiveBack giveBack = GiveBack::InBatches);
    ~StepRows();
    StepRows(const StepRows&) = delete;
    StepRows& operator=(const StepRows&) = delete;

    // False when its rows cannot be had or the step is not one the plane can take.
    bool Valid() const { return rows_ != nullptr; }

    // The next row of the level; valid until the next call.
    const std::int16_t* Next();

    // The rows that those made so far have used up go back now, however few.
    void GiveBackUsedRows();

  private:
    std::int16_t* Low(std::uint32_t k) const { return plane_ + k * stride_; }
    std::int16_t* High(std::uint32_t k) const { return plane_ + (d_ + k) * stride_; }
    const std::int16_t* SynthesisRow(std::uint32_t r);
    const std::int16_t* InterpolationRow(std::uint32_t r);
    void DiscardUsedRows(std::uint32_t r);
    void DiscardRowsBefore(std::uint32_t end);

    std::int16_t* plane_;
    std::size_t stride_;
    std::uint32_t a_;
    std::uint32_t b_;
    std::uint32_t d_;
    bool details_;
    std::uint32_t next_;
    std::int16_t* rows_;  // four rows of b samples: two odd rows, an even one, the output
    std::int16_t* odd_;   // the vertical pass's last odd row
    std::int16_t* nextOdd_;
    std::uint32_t discarded_;     // the rows k of Low(k) and High(k) before this are given back
    std::uint32_t discardBatch_;  // 0 where the caller asks
};

}  // namespace kvr
