#include "codec/inverse_transform.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/memory_blocks.h"
#include "platform/parallel.h"
#include "platform/vector_clones.h"

namespace kvr {

namespace {

using Sample = std::int16_t;

Sample Store(int value) {
    return static_cast<Sample>(value);
}

// The shared buffer as the rows of one step, a rows of b samples, from column `first` on.
class WorkBuffer {
  public:
    WorkBuffer(TransformWork& work, std::uint32_t b, std::uint32_t first = 0)
        : samples_(work.samples() + first), stride_(b) {}

    Sample* Row(std::uint32_t r) { return samples_ + std::size_t{r} * stride_; }

  private:
    Sample* samples_;
    std::uint32_t stride_;
};

bool FitsPlane(const DecoderContext& context, std::uint32_t a, std::uint32_t b,
               const TransformWork& work) {
    return a >= 4 && b >= 4 && a % 2 == 0 && b % 2 == 0 && a <= context.paddedHeight &&
           b <= context.paddedWidth && std::size_t{a} * b <= work.capacity();
}

// The rows of the vertical pass with details, over n columns, each from the plane's rows and
// the pass's rows it leans on.
KVR_VECTOR_CLONES void FirstSynthesisRow(const Sample* l0, const Sample* h0, const Sample* h1,
                                         Sample* t, std::uint32_t n) {
    for (std::uint32_t x = 0; x < n; ++x) t[x] = Store((2 * l0[x] - 7 * h0[x] + h1[x]) >> 2);
}

// T(2k+1), row 1 included.
KVR_VECTOR_CLONES void OddSynthesisRow(const Sample* l, const Sample* h, const Sample* hNext,
                                       Sample* t, std::uint32_t n) {
    for (std::uint32_t x = 0; x < n; ++x) t[x] = Store((h[x] + 2 * l[x] + hNext[x]) >> 2);
}

// T(2k), between the odd rows around it.
KVR_VECTOR_CLONES void EvenSynthesisRow(const Sample* tBefore, const Sample* tAfter,
                                        const Sample* h, Sample* t, std::uint32_t n) {
    for (std::uint32_t x = 0; x < n; ++x) t[x] = Store(((tBefore[x] + tAfter[x]) >> 1) - h[x]);
}

KVR_VECTOR_CLONES void LastSynthesisRow(const Sample* lLast, const Sample* hLast, Sample* t,
                                        std::uint32_t n) {
    for (std::uint32_t x = 0; x < n; ++x) t[x] = Store((hLast[x] + 2 * lLast[x]) >> 2);
}

KVR_VECTOR_CLONES void BeforeLastSynthesisRow(const Sample* lBefore, const Sample* lLast,
                                              const Sample* hBefore, const Sample* hLast, Sample* t,
                                              std::uint32_t n) {
    for (std::uint32_t x = 0; x < n; ++x) {
        t[x] =
            Store(((lBefore[x] + lLast[x]) >> 2) + ((hBefore[x] + 2 * hLast[x]) >> 3) - hLast[x]);
    }
}

// Vertical pass with details, over n columns: rows 0..d-1 of the plane are the low band L,
// rows d..a-1 the high band H.
void VerticalSynthesis(const Sample* plane, std::size_t stride, std::uint32_t a, std::uint32_t n,
                       WorkBuffer& work) {
    const std::uint32_t d = a / 2;
    auto low = [&](std::uint32_t k) { return plane + k * stride; };
    auto high = [&](std::uint32_t k) { return plane + (d + k) * stride; };
    FirstSynthesisRow(low(0), high(0), high(1), work.Row(0), n);
    OddSynthesisRow(low(0), high(0), high(1), work.Row(1), n);
    LastSynthesisRow(low(d - 1), high(d - 1), work.Row(a - 1), n);
    BeforeLastSynthesisRow(low(d - 2), low(d - 1), high(d - 2), high(d - 1), work.Row(a - 2), n);
    for (std::uint32_t k = 1; k + 1 < d; ++k) {
        OddSynthesisRow(low(k), high(k), high(k + 1), work.Row(2 * k + 1), n);
        EvenSynthesisRow(work.Row(2 * k - 1), work.Row(2 * k + 1), high(k), work.Row(2 * k), n);
    }
}

// Horizontal pass with details on one row: l = the row's first e samples, h = the next e. The
// odd outputs come from the bands alone and each even one from the two odd ones around it, so a
// chunk of each is made apart, which the compiler can do many samples at once, and then the two
// are interleaved.
KVR_VECTOR_CLONES void HorizontalSynthesis(const Sample* __restrict row, std::uint32_t b,
                                           Sample* __restrict out) {
    const std::uint32_t e = b / 2;
    const Sample* l = row;
    const Sample* h = row + e;
    out[0] = Store(l[0] + ((h[1] - h[0]) >> 1) - 3 * h[0]);
    out[b - 1] = Store(l[e - 1] + (h[e - 1] >> 1));
    out[b - 2] = Store(((h[e - 2] + 2 * (l[e - 2] + l[e - 1] - h[e - 1])) >> 2) - h[e - 1]);
    constexpr std::uint32_t kChunk = 256;
    Sample odd[kChunk + 1];  // odd[x] is output 2 (start + x) - 1
    Sample even[kChunk];
    odd[0] = out[1] = Store(l[0] + ((h[0] + h[1]) >> 1));
    for (std::uint32_t start = 1; start + 1 < e; start += kChunk) {
        const std::uint32_t n = std::min(kChunk, e - 1 - start);
        const Sample* ls = l + start;
        const Sample* hs = h + start;
        for (std::uint32_t x = 0; x < n; ++x)
            odd[x + 1] = Store(ls[x] + ((hs[x] + hs[x + 1]) >> 1));
        for (std::uint32_t x = 0; x < n; ++x)
            even[x] = Store(((odd[x] + odd[x + 1]) >> 1) - 2 * hs[x]);
        Sample* pair = out + 2 * std::size_t{start};
        for (std::uint32_t x = 0; x < n; ++x) {
            pair[2 * x] = even[x];
            pair[2 * x + 1] = odd[x + 1];
        }
        odd[0] = odd[n];
    }
}

// The rows of the vertical interpolation: half a sample of the approximation, or a quarter of
// the sum of two.
void HalfRow(const Sample* l, Sample* t, std::uint32_t n) {
    for (std::uint32_t x = 0; x < n; ++x) t[x] = Store(l[x] >> 1);
}

void MeanRow(const Sample* lBefore, const Sample* l, Sample* t, std::uint32_t n) {
    for (std::uint32_t x = 0; x < n; ++x) t[x] = Store((lBefore[x] + l[x]) >> 2);
}

// Vertical interpolation of the approximation block (the first n columns).
void VerticalInterpolation(const Sample* plane, std::size_t stride, std::uint32_t a,
                           std::uint32_t n, WorkBuffer& work) {
    const std::uint32_t d = a / 2;
    auto low = [&](std::uint32_t k) { return plane + k * stride; };
    HalfRow(low(0), work.Row(0), n);
    HalfRow(low(0), work.Row(1), n);
    MeanRow(low(d - 2), low(d - 1), work.Row(a - 2), n);
    HalfRow(low(d - 1), work.Row(a - 1), n);
    for (std::uint32_t k = 1; k + 1 < d; ++k) {
        HalfRow(low(k), work.Row(2 * k + 1), n);
        MeanRow(low(k - 1), low(k), work.Row(2 * k), n);
    }
}

void HorizontalInterpolation(const Sample* l, std::uint32_t b, Sample* out) {
    const std::uint32_t e = b / 2;
    out[0] = out[1] = l[0];
    for (std::uint32_t j = 1; j + 1 < e; ++j) {
        out[2 * j + 1] = l[j];
        out[2 * j] = Store((l[j - 1] + l[j]) >> 1);
    }
    out[b - 2] = Store((l[e - 2] + l[e - 1]) >> 1);
    out[b - 1] = l[e - 1];
}

int CodedLevels(const DecoderContext& context, Channel channel) {
    return context.levels - context.channels[ChannelIndex(channel)].omittedLevels;
}

// The share `part` of `parts` of 0..count-1.
struct Slice {
    std::uint32_t first;
    std::uint32_t end;
};

Slice SliceOf(std::uint32_t count, int part, int parts) {
    const auto bound = [&](int p) {
        return static_cast<std::uint32_t>(std::uint64_t{count} * static_cast<std::uint32_t>(p) /
                                          static_cast<std::uint32_t>(parts));
    };
    return {bound(part), bound(part + 1)};
}

// Levels too small to be worth the threads' start are done by the caller alone.
int PartsFor(std::uint32_t a, std::uint32_t b, int threads) {
    constexpr std::uint64_t kSamplesWorthThreads = 1 << 16;
    return std::uint64_t{a} * b >= kSamplesWorthThreads ? threads : 1;
}

// Each column of the vertical pass and each row of the horizontal pass stands alone, so both
// passes are shared out in slices; the horizontal one starts when the vertical one is done.
template <typename Vertical, typename Horizontal>
void RunStep(TransformWork& buffer, std::uint32_t a, std::uint32_t b, std::uint32_t columns,
             const Vertical& vertical, const Horizontal& horizontal) {
    const int parts = PartsFor(a, b, buffer.threads());
    RunInParallel(parts, parts, [&](int part) {
        const Slice slice = SliceOf(columns, part, parts);
        WorkBuffer work(buffer, b, slice.first);
        vertical(slice.first, slice.end - slice.first, work);
    });
    RunInParallel(parts, parts, [&](int part) {
        const Slice slice = SliceOf(a, part, parts);
        WorkBuffer work(buffer, b);
        for (std::uint32_t r = slice.first; r < slice.end; ++r) horizontal(r, work.Row(r));
    });
}

}  // namespace

TransformWork::TransformWork(const DecoderContext& context, int threads, std::size_t samples)
    : threads_(threads),
      capacity_(samples != 0 ? samples : static_cast<std::size_t>(context.paddedArea)),
      samples_(static_cast<Sample*>(AllocFixed(capacity_ * sizeof(Sample)))) {}

TransformWork::~TransformWork() {
    FreeBlock(samples_);
}

bool SynthesizeWithDetails(const DecoderContext& context, std::int16_t* plane, std::uint32_t a,
                           std::uint32_t b, TransformWork& buffer) {
    if (!FitsPlane(context, a, b, buffer)) return false;
    const std::size_t stride = context.paddedWidth;
    RunStep(
        buffer, a, b, b,
        [&](std::uint32_t first, std::uint32_t columns, WorkBuffer& work) {
            VerticalSynthesis(plane + first, stride, a, columns, work);
        },
        [&](std::uint32_t r, const Sample* row) {
            HorizontalSynthesis(row, b, plane + r * stride);
        });
    return true;
}

bool InterpolateLevel(const DecoderContext& context, std::int16_t* plane, std::uint32_t a,
                      std::uint32_t b, TransformWork& buffer) {
    if (!FitsPlane(context, a, b, buffer)) return false;
    const std::size_t stride = context.paddedWidth;
    RunStep(
        buffer, a, b, b / 2,
        [&](std::uint32_t first, std::uint32_t columns, WorkBuffer& work) {
            VerticalInterpolation(plane + first, stride, a, columns, work);
        },
        [&](std::uint32_t r, const Sample* row) {
            HorizontalInterpolation(row, b, plane + r * stride);
        });
    return true;
}

bool SynthesizeLevel(const DecoderContext& context, std::int16_t* plane, Channel channel, int step,
                     TransformWork& work) {
    if (step < 0 || step >= context.levels) return false;
    const int shift = context.levels - step - 1;
    const std::uint32_t a = context.paddedHeight >> shift;
    const std::uint32_t b = context.paddedWidth >> shift;
    return step < CodedLevels(context, channel) ? SynthesizeWithDetails(context, plane, a, b, work)
                                                : InterpolateLevel(context, plane, a, b, work);
}

bool SynthesizeAllLevels(const DecoderContext& context, std::int16_t* plane, Channel channel) {
    TransformWork work(context);
    if (!work.Valid()) return false;
    for (int step = 0; step < context.levels; ++step) {
        if (!SynthesizeLevel(context, plane, channel, step, work)) return false;
    }
    return true;
}

Strip StripOf(std::uint32_t height, int s, int strips) {
    const auto bound = [&](int n) {
        if (n == strips) return height;
        return static_cast<std::uint32_t>(std::uint64_t{height} * static_cast<std::uint32_t>(n) /
                                          static_cast<std::uint32_t>(strips)) &
               ~1u;
    };
    return {bound(s), bound(s + 1)};
}

// Row r reads the rows k of both halves up to r / 2 + 1 (StepRows::SynthesisRow).
std::uint32_t HalfRowsRead(const DecoderContext& context, const Strip& strip) {
    return std::min(strip.end / 2 + 2, context.paddedHeight / 2);
}

StepRows::StepRows(const DecoderContext& context, std::int16_t* plane, Channel channel, int step,
                   std::uint32_t firstRow, GiveBack giveBack)
    : plane_(plane), stride_(context.paddedWidth), next_(firstRow), rows_(nullptr) {
    const int shift = context.levels - step - 1;
    a_ = step >= 0 && step < context.levels ? context.paddedHeight >> shift : 0;
    b_ = step >= 0 && step < context.levels ? context.paddedWidth >> shift : 0;
    d_ = a_ / 2;
    details_ = step < CodedLevels(context, channel);
    const bool fits = a_ >= 4 && b_ >= 4 && a_ % 2 == 0 && b_ % 2 == 0 && firstRow % 2 == 0;
    if (fits) rows_ = static_cast<std::int16_t*>(AllocFixed(4 * std::size_t{b_} * sizeof(Sample)));
    odd_ = rows_;
    nextOdd_ = rows_ == nullptr ? nullptr : rows_ + b_;
    // The strip above reads rows up to k = firstRow / 2, this one from k - 1: the rows it alone
    // reads start two further on. They are given back 2 MiB at a time: each time costs every
    // thread of the process a flush of its address translations, an interrupt (in a virtual
    // machine, an exit to the host), and splits the huge pages at its ends.
    discarded_ = firstRow / 2 + 2;
    constexpr std::size_t kDiscardBytes = 2 << 20;
    discardBatch_ = giveBack == GiveBack::WhenAsked
                        ? 0
                        : static_cast<std::uint32_t>(std::max<std::size_t>(
                              1, kDiscardBytes / (2 * stride_ * sizeof(Sample))));
    // A strip that starts further down needs the odd row above its first.
    if (rows_ != nullptr && details_ && firstRow >= 2 && firstRow + 2 < a_) {
        const std::uint32_t k = firstRow / 2;
        OddSynthesisRow(Low(k - 1), High(k - 1), High(k), odd_, b_);
    }
}

StepRows::~StepRows() {
    FreeBlock(rows_);
}

const std::int16_t* StepRows::SynthesisRow(std::uint32_t r) {
    Sample* even = rows_ + 2 * std::size_t{b_};
    if (r == 0) {
        FirstSynthesisRow(Low(0), High(0), High(1), even, b_);
        return even;
    }
    if (r == a_ - 1) {
        LastSynthesisRow(Low(d_ - 1), High(d_ - 1), even, b_);
        return even;
    }
    if (r == a_ - 2) {
        BeforeLastSynthesisRow(Low(d_ - 2), Low(d_ - 1), High(d_ - 2), High(d_ - 1), even, b_);
        return even;
    }
    if (r == 1) {
        OddSynthesisRow(Low(0), High(0), High(1), odd_, b_);
        return odd_;
    }
    // An odd row was made with the even row before it.
    if (r % 2 == 1) return odd_;
    const std::uint32_t k = r / 2;
    OddSynthesisRow(Low(k), High(k), High(k + 1), nextOdd_, b_);
    EvenSynthesisRow(odd_, nextOdd_, High(k), even, b_);
    std::swap(odd_, nextOdd_);
    return even;
}

const std::int16_t* StepRows::InterpolationRow(std::uint32_t r) {
    Sample* t = rows_ + 2 * std::size_t{b_};
    const std::uint32_t e = b_ / 2;
    if (r <= 1) {
        HalfRow(Low(0), t, e);
    } else if (r == a_ - 1) {
        HalfRow(Low(d_ - 1), t, e);
    } else if (r == a_ - 2) {
        MeanRow(Low(d_ - 2), Low(d_ - 1), t, e);
    } else if (r % 2 == 1) {
        HalfRow(Low(r / 2), t, e);
    } else {
        MeanRow(Low(r / 2 - 1), Low(r / 2), t, e);
    }
    return t;
}

// Row r and those after it read rows k of the plane from r / 2 - 1 on: the rows before that
// are used up, the strip below starting further on than r.
void StepRows::DiscardUsedRows(std::uint32_t r) {
    if (discardBatch_ > 0 && r / 2 >= discarded_ + discardBatch_ + 1) DiscardRowsBefore(r / 2 - 1);
}

void StepRows::DiscardRowsBefore(std::uint32_t end) {
    if (end <= discarded_) return;
    const std::size_t bytes = std::size_t{end - discarded_} * stride_ * sizeof(Sample);
    DiscardBytes(Low(discarded_), bytes);
    if (details_) DiscardBytes(High(discarded_), bytes);
    discarded_ = end;
}

void StepRows::GiveBackUsedRows() {
    // The rows before the last one made are those DiscardUsedRows counts as used up.
    if (next_ >= 4) DiscardRowsBefore((next_ - 1) / 2 - 1);
}

const std::int16_t* StepRows::Next() {
    const std::uint32_t r = next_++;
    Sample* out = rows_ + 3 * std::size_t{b_};
    if (details_) {
        HorizontalSynthesis(SynthesisRow(r), b_, out);
    } else {
        HorizontalInterpolation(InterpolationRow(r), b_, out);
    }
    DiscardUsedRows(r);
    return out;
}

}  // namespace kvr
