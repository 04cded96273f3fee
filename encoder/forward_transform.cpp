#include "encoder/forward_transform.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kvr::encoder {

namespace {

// How far from a border detail's first estimate the best candidate may lie.
constexpr int kBorderSearch = 3;

// The candidate near `estimate` whose border output `outputOf` comes nearest `target`.
template <typename Output>
Sample BestBorderDetail(Sample estimate, Sample target, Output outputOf) {
    Sample best = estimate;
    int bestError = std::abs(outputOf(estimate) - target);
    for (int offset = 1; offset <= kBorderSearch && bestError > 0; ++offset) {
        for (Sample candidate : {estimate - offset, estimate + offset}) {
            const int error = std::abs(outputOf(candidate) - target);
            if (error < bestError) best = candidate, bestError = error;
        }
    }
    return best;
}

// The low sample whose odd output (high + 2 low + nextHigh) >> 2 is `odd`, the sum centred.
Sample VerticalLow(Sample odd, Sample high, Sample nextHigh) {
    return (4 * odd + 2 - high - nextHigh) >> 1;
}

// One row of b samples into its e = b/2 low samples followed by its e details.
void AnalyzeRow(Sample* row, std::uint32_t b, std::vector<Sample>& x) {
    const std::uint32_t e = b / 2;
    x.assign(row, row + b);
    Sample* low = row;
    Sample* high = row + e;
    for (std::uint32_t j = 1; j + 1 < e; ++j) {
        const Sample distance = ((x[2 * j - 1] + x[2 * j + 1]) >> 1) - x[2 * j];
        high[j] = (distance + static_cast<Sample>(j & 1)) >> 1;
    }
    auto lastEven = [&](Sample h) {
        const Sample l2 = x[b - 3] - ((high[e - 2] + h) >> 1), l1 = x[b - 1] - (h >> 1);
        return ((high[e - 2] + 2 * (l2 + l1 - h)) >> 2) - h;
    };
    auto firstEven = [&](Sample h) {
        const Sample l0 = x[1] - ((h + high[1]) >> 1);
        return l0 + ((high[1] - h) >> 1) - 3 * h;
    };
    // With e = 2 the two border details lean on each other: the last is settled twice.
    high[0] = (x[1] - x[0]) / 4;
    for (int pass = 0; pass < (e == 2 ? 2 : 1); ++pass) {
        high[e - 1] =
            BestBorderDetail((((x[b - 3] + x[b - 1]) >> 1) - x[b - 2]) / 2, x[b - 2], lastEven);
        high[0] = BestBorderDetail((x[1] - x[0]) / 4, x[0], firstEven);
    }
    for (std::uint32_t j = 0; j < e; ++j)
        low[j] = x[2 * j + 1] - ((high[j] + (j + 1 < e ? high[j + 1] : 0)) >> 1);
}

// The border details of one column: H(0) and H(d-1), from the column's samples x(r) and its
// inner details.
template <typename In, typename High>
void ColumnBorderDetails(In x, High high, std::uint32_t a, std::uint32_t d) {
    auto lastEven = [&](Sample h) {
        const Sample l2 = VerticalLow(x(a - 3), high(d - 2), h), l1 = VerticalLow(x(a - 1), h, 0);
        return ((l2 + l1) >> 2) + ((high(d - 2) + 2 * h) >> 3) - h;
    };
    auto firstEven = [&](Sample h) {
        return (2 * VerticalLow(x(1), h, high(1)) - 7 * h + high(1)) >> 2;
    };
    high(0) = (x(1) - x(0)) / 2;
    for (int pass = 0; pass < (d == 2 ? 2 : 1); ++pass) {
        high(d - 1) = BestBorderDetail(((x(a - 3) + x(a - 1)) >> 1) - x(a - 2), x(a - 2), lastEven);
        high(0) = BestBorderDetail((x(1) - x(0)) / 2, x(0), firstEven);
    }
}

// The first b samples of a rows into d = a/2 rows of low samples above d rows of details,
// whole rows at a time. The details wait in `scratch` while the low samples take the plane's
// first rows in place: low row k is made from rows 2k + 1 on, which no earlier low row has
// taken.
void AnalyzeColumns(SamplePlane& plane, std::uint32_t a, std::uint32_t b,
                    std::vector<Sample>& scratch) {
    const std::uint32_t d = a / 2;
    scratch.resize(std::size_t{d} * b);
    auto in = [&](std::uint32_t r) { return plane.Row(r); };
    auto low = [&](std::uint32_t k) { return plane.Row(k); };
    auto high = [&](std::uint32_t k) { return scratch.data() + std::size_t{k} * b; };
    for (std::uint32_t k = 1; k + 1 < d; ++k) {
        const Sample *previous = in(2 * k - 1), *even = in(2 * k), *next = in(2 * k + 1);
        Sample* h = high(k);
        for (std::uint32_t c = 0; c < b; ++c) h[c] = ((previous[c] + next[c]) >> 1) - even[c];
    }
    for (std::uint32_t c = 0; c < b; ++c) {
        ColumnBorderDetails([&](std::uint32_t r) { return in(r)[c]; },
                            [&](std::uint32_t k) -> Sample& { return high(k)[c]; }, a, d);
    }
    for (std::uint32_t k = 0; k < d; ++k) {
        const Sample *odd = in(2 * k + 1), *h = high(k);
        const Sample* hNext = k + 1 < d ? high(k + 1) : nullptr;
        Sample* l = low(k);
        for (std::uint32_t c = 0; c < b; ++c)
            l[c] = VerticalLow(odd[c], h[c], hNext != nullptr ? hNext[c] : 0);
    }
    for (std::uint32_t k = 0; k < d; ++k) std::copy_n(high(k), b, in(d + k));
}

}  // namespace

void AnalyzeAllLevels(SamplePlane& plane, int levels) {
    std::vector<Sample> rowScratch, columnScratch;
    for (int step = levels - 1; step >= 0; --step) {
        const int shift = levels - step - 1;
        const std::uint32_t a = plane.height >> shift;
        const std::uint32_t b = plane.width >> shift;
        for (std::uint32_t r = 0; r < a; ++r) AnalyzeRow(plane.Row(r), b, rowScratch);
        AnalyzeColumns(plane, a, b, columnScratch);
    }
}

}  // namespace kvr::encoder
