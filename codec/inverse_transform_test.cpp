/*
 * Checks the inverse transform by running it on small planes and comparing every sample with an
 * expected plane. Reference, a plain transcription of the formulas, supplies expected results for
 * SynthesizeWithDetails and InterpolateLevel over random input. Tests with hand-made planes pin
 * down scale and rounding. The whole-level functions are then compared with chains of single
 * steps, and StepRows with the plane that SynthesizeLevel leaves. As the steps work in place, each
 * comparison starts from copies of one start plane.
 */
#include "codec/inverse_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/win_api.h"

namespace kvr {

namespace {

using Plane = std::vector<std::int16_t>;

// The step written out column by column and row by row, formula for formula, with every stored
// value cut to 16 bits: an independent reading to compare the transform with.
struct Reference {
    // Keeps the low 16 bits, so an overflowing sum wraps: 40000 is stored as -25536.
    static std::int16_t Cut(int v) { return static_cast<std::int16_t>(v); }

    // The top-left a x b region of the plane is split into quarters of d x e samples. The vertical
    // pass combines the upper half L with the lower half H into t, and the horizontal pass
    // combines the left half l with the right half h back into the plane. a and b must be even and
    // at least 4. At 4 the inner loops run no iteration, and the four boundary formulas make every
    // row or column.
    static void Synthesize(Plane& plane, int stride, int a, int b) {
        const int d = a / 2, e = b / 2;
        std::vector<std::int16_t> t(static_cast<std::size_t>(a * b));
        auto T = [&](int r, int x) -> std::int16_t& {
            return t[static_cast<std::size_t>(r * b + x)];
        };
        for (int x = 0; x < b; ++x) {
            auto L = [&](int k) { return int{plane[static_cast<std::size_t>(k * stride + x)]}; };
            auto H = [&](int k) {
                return int{plane[static_cast<std::size_t>((d + k) * stride + x)]};
            };
            // This equals row 1 less 2 * H(0), taken under a single shift. With L(0) = 10, H(0) =
            // 1 and H(1) = 3, row 1 is 24 >> 2 = 6 and row 0 is 16 >> 2 = 4.
            T(0, x) = Cut((2 * L(0) - 7 * H(0) + H(1)) >> 2);
            T(1, x) = Cut((H(0) + 2 * L(0) + H(1)) >> 2);
            // There is no H(d) below the last detail row, so its term drops out of the odd
            // formula.
            T(a - 1, x) = Cut((H(d - 1) + 2 * L(d - 1)) >> 2);
            // The last even row comes from the coefficients, not from the stored odd rows, and its
            // two shifts round separately. If the L pair sums to 3, H(d - 2) is 7 and H(d - 1) is
            // 0, the result is 0 + 0 = 0, where one shift of the joined sum, 13 >> 3, would give
            // 1.
            T(a - 2, x) =
                Cut(((L(d - 2) + L(d - 1)) >> 2) + ((H(d - 2) + 2 * H(d - 1)) >> 3) - H(d - 1));
            // Makes rows 2 to a - 3. Row 2k + 1 has to come before row 2k, which averages it with
            // row 2k - 1 from the previous turn, or from the boundary code when k is 1. Both are
            // read back after the cut, so a wrapped odd value carries into its even neighbours.
            for (int k = 1; k <= d - 2; ++k) {
                T(2 * k + 1, x) = Cut((H(k) + 2 * L(k) + H(k + 1)) >> 2);
                T(2 * k, x) = Cut(((T(2 * k - 1, x) + T(2 * k + 1, x)) >> 1) - H(k));
            }
        }
        // This pass reads t alone, so it can overwrite the plane's rows, detail blocks included,
        // without losing input.
        for (int r = 0; r < a; ++r) {
            auto l = [&](int j) { return int{T(r, j)}; };
            auto h = [&](int j) { return int{T(r, e + j)}; };
            auto P = [&](int j) -> std::int16_t& {
                return plane[static_cast<std::size_t>(r * stride + j)];
            };
            P(1) = Cut(l(0) + ((h(0) + h(1)) >> 1));
            // Equal to P(1) - 4 * h(0): with l(0) = 10, h(0) = 1 and h(1) = 4, P(1) is 10 + 2 = 12
            // and P(0) is 10 + 1 - 3 = 8.
            P(0) = Cut(l(0) + ((h(1) - h(0)) >> 1) - 3 * h(0));
            P(b - 1) = Cut(l(e - 1) + (h(e - 1) >> 1));
            // Unlike the last even row of the vertical pass, this puts the mean of both odd
            // neighbours under one shift, so it rounds once before the final subtraction.
            P(b - 2) = Cut(((h(e - 2) + 2 * (l(e - 2) + l(e - 1) - h(e - 1))) >> 2) - h(e - 1));
            for (int j = 1; j <= e - 2; ++j) {
                P(2 * j + 1) = Cut(l(j) + ((h(j) + h(j + 1)) >> 1));
                P(2 * j) = Cut(((P(2 * j - 1) + P(2 * j + 1)) >> 1) - 2 * h(j));
            }
        }
    }

    // Reads only the top-left d x e quarter, whatever the detail blocks hold. The vertical pass
    // therefore fills just the left e columns of t, which the horizontal pass spreads over b
    // columns.
    static void Interpolate(Plane& plane, int stride, int a, int b) {
        const int d = a / 2, e = b / 2;
        std::vector<std::int16_t> t(static_cast<std::size_t>(a * b));
        auto T = [&](int r, int x) -> std::int16_t& {
            return t[static_cast<std::size_t>(r * b + x)];
        };
        for (int x = 0; x < e; ++x) {
            auto L = [&](int k) { return int{plane[static_cast<std::size_t>(k * stride + x)]}; };
            // The vertical pass halves the scale here too, hence >> 1 for a copied row and >> 2
            // for the mean of two. The first row has no sample above it to average with, so it
            // repeats row 1.
            T(0, x) = T(1, x) = Cut(L(0) >> 1);
            for (int k = 1; k <= d - 2; ++k) {
                T(2 * k + 1, x) = Cut(L(k) >> 1);
                T(2 * k, x) = Cut((L(k - 1) + L(k)) >> 2);
            }
            T(a - 2, x) = Cut((L(d - 2) + L(d - 1)) >> 2);
            T(a - 1, x) = Cut(L(d - 1) >> 1);
        }
        for (int r = 0; r < a; ++r) {
            auto l = [&](int j) { return int{T(r, j)}; };
            auto P = [&](int j) -> std::int16_t& {
                return plane[static_cast<std::size_t>(r * stride + j)];
            };
            P(0) = P(1) = Cut(l(0));
            for (int j = 1; j <= e - 2; ++j) {
                P(2 * j + 1) = Cut(l(j));
                P(2 * j) = Cut((l(j - 1) + l(j)) >> 1);
            }
            P(b - 2) = Cut((l(e - 2) + l(e - 1)) >> 1);
            P(b - 1) = Cut(l(e - 1));
        }
    }
};

// Sets just the plane's dimensions and level count. The rest is value-initialised, and tests that
// want omitted levels set them afterwards.
DecoderContext ContextFor(std::uint32_t width, std::uint32_t height, std::uint16_t levels) {
    DecoderContext context{};
    context.paddedWidth = width;
    context.paddedHeight = height;
    context.paddedArea = static_cast<std::int32_t>(width * height);
    context.levels = levels;
    return context;
}

// The fixed seed makes a failure repeatable. The range is symmetric, so a spread of 32767 still
// fits 16 bits.
Plane RandomPlane(std::size_t samples, int spread, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-spread, spread);
    Plane plane(samples);
    for (auto& sample : plane) sample = static_cast<std::int16_t>(value(random));
    return plane;
}

TEST(InverseTransform, StepsMatchTheFormulasOnEveryShapeAndRange) {
    struct Shape {
        std::uint32_t a, b, stride, rows;
    };
    // Boundary-only levels (4 x 4), thin and wide ones, and a level inside a larger plane.
    const Shape shapes[] = {
        {4, 4, 4, 4}, {4, 8, 8, 4}, {8, 4, 4, 8}, {16, 16, 16, 16}, {8, 12, 20, 10}};
    for (const Shape& shape : shapes) {
        for (int spread : {40, 32767}) {  // the full range also exercises the 16-bit wrap
            // The plane covers stride x rows, which for the last shape is larger than the level.
            const Plane start =
                RandomPlane(std::size_t{shape.stride} * shape.rows, spread, shape.a * 31 + shape.b);
            DecoderContext context = ContextFor(shape.stride, shape.rows, 1);
            TransformWork work(context);

            Plane synthesized = start, expected = start;
            ASSERT_TRUE(SynthesizeWithDetails(context, synthesized.data(), shape.a, shape.b, work));
            Reference::Synthesize(expected, static_cast<int>(shape.stride),
                                  static_cast<int>(shape.a), static_cast<int>(shape.b));
            // Whole planes are compared, so a write outside the a x b region fails the test as
            // well.
            EXPECT_EQ(synthesized, expected)
                << shape.a << " x " << shape.b << ", spread " << spread;

            Plane interpolated = start;
            expected = start;
            ASSERT_TRUE(InterpolateLevel(context, interpolated.data(), shape.a, shape.b, work));
            Reference::Interpolate(expected, static_cast<int>(shape.stride),
                                   static_cast<int>(shape.a), static_cast<int>(shape.b));
            EXPECT_EQ(interpolated, expected)
                << shape.a << " x " << shape.b << ", spread " << spread;
        }
    }
}

// With zero details an odd row is 2L >> 2, the same as the L >> 1 of interpolation. Inner even
// rows can differ, because synthesis averages values already halved: L of 1 and 3 gives (0 + 1) >>
// 1 = 0, but interpolation gives 4 >> 2 = 1.
TEST(InverseTransform, ZeroDetailsAgreeWithInterpolationOnOddRowsAndColumns) {
    DecoderContext context = ContextFor(8, 8, 1);
    TransformWork work(context);
    // The 4 x 4 approximation goes into the top-left corner, so the three detail blocks stay zero.
    Plane withDetails(64, 0);
    const Plane approximation = RandomPlane(16, 500, 7);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            withDetails[static_cast<std::size_t>(r * 8 + c)] =
                approximation[static_cast<std::size_t>(r * 4 + c)];
    }
    Plane interpolated = withDetails;
    ASSERT_TRUE(SynthesizeWithDetails(context, withDetails.data(), 8, 8, work));
    ASSERT_TRUE(InterpolateLevel(context, interpolated.data(), 8, 8, work));
    for (int r = 1; r < 8; r += 2) {
        for (int c = 1; c < 8; c += 2) {
            EXPECT_EQ(withDetails[static_cast<std::size_t>(r * 8 + c)],
                      interpolated[static_cast<std::size_t>(r * 8 + c)])
                << r << ", " << c;
        }
    }
}

// 2v is even, so halving it in the vertical pass loses nothing, and the horizontal pass keeps the
// scale. For v = -50 the odd rows are -200 >> 2 = -50.
TEST(InverseTransform, ConstantTwiceVWithoutDetailsBecomesV) {
    DecoderContext context = ContextFor(8, 8, 1);
    TransformWork work(context);
    for (int v : {50, -50, 1}) {
        Plane plane(64, 0);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                plane[static_cast<std::size_t>(r * 8 + c)] = static_cast<std::int16_t>(2 * v);
        }
        ASSERT_TRUE(SynthesizeWithDetails(context, plane.data(), 8, 8, work));
        EXPECT_EQ(plane, Plane(64, static_cast<std::int16_t>(v))) << v;
    }
}

// -3 >> 1 is -2, where integer division would give -1. The averaged row agrees, as -6 >> 2 is also
// -2.
TEST(InverseTransform, HalvingRoundsTowardMinusInfinity) {
    DecoderContext context = ContextFor(4, 4, 1);
    TransformWork work(context);
    Plane plane = {-3, -3, 0, 0, -3, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(InterpolateLevel(context, plane.data(), 4, 4, work));
    EXPECT_EQ(plane, Plane(16, -2));
}

// With two levels and one omitted, step 0 makes the 4 x 4 level from its details and step 1
// interpolates the 8 x 8 one. The random plane leaves nonzero values in the finest detail blocks,
// which must not affect the result.
TEST(InverseTransform, OmittedLevelsAreInterpolatedWhateverTheirDetailsHold) {
    DecoderContext context = ContextFor(8, 8, 2);
    TransformWork work(context);
    context.channels[1].omittedLevels = 1;
    const Plane start = RandomPlane(64, 300, 11);

    Plane all = start;
    ASSERT_TRUE(SynthesizeAllLevels(context, all.data(), Channel::I));
    Plane stepwise = start;
    ASSERT_TRUE(SynthesizeWithDetails(context, stepwise.data(), 4, 4, work));
    ASSERT_TRUE(InterpolateLevel(context, stepwise.data(), 8, 8, work));
    EXPECT_EQ(all, stepwise);

    Plane luminance = start;  // Y omits nothing: both steps use their details
    ASSERT_TRUE(SynthesizeAllLevels(context, luminance.data(), Channel::Y));
    EXPECT_NE(luminance, stepwise);
}

TEST(InverseTransform, FailsWithoutChangingThePlane) {
    DecoderContext context = ContextFor(8, 8, 2);
    // Made before allocation is set to fail, so the later refusals are due to the level's size or
    // the step, not to a missing buffer. SynthesizeAllLevels takes a buffer of its own and is the
    // call that the failure reaches.
    TransformWork work(context);
    const Plane start = RandomPlane(64, 300, 3);
    Plane plane = start;
    standin::FailGlobalAllocAfter(0);
    EXPECT_FALSE(SynthesizeAllLevels(context, plane.data(), Channel::Y));
    standin::FailGlobalAllocAfter(-1);
    EXPECT_EQ(plane, start);
    // Levels smaller than 4 x 4 or larger than the plane are refused.
    EXPECT_FALSE(SynthesizeWithDetails(context, plane.data(), 2, 8, work));
    EXPECT_FALSE(InterpolateLevel(context, plane.data(), 16, 8, work));
    // Two levels allow steps 0 and 1 only.
    EXPECT_FALSE(SynthesizeLevel(context, plane.data(), Channel::Y, 2, work));
    EXPECT_EQ(plane, start);
}

TEST(StepRows, MakeTheRowsTheStepLeavesInThePlaneFromAnyEvenRow) {
    struct Shape {
        std::uint32_t width, height;
        std::uint16_t levels;
        int omitted;
    };
    // The finest step with its details and interpolated, on thin and square planes.
    const Shape shapes[] = {
        {8, 8, 1, 0}, {16, 8, 2, 0}, {8, 32, 2, 1}, {40, 24, 3, 0}, {24, 40, 3, 1}};
    for (const Shape& shape : shapes) {
        DecoderContext context = ContextFor(shape.width, shape.height, shape.levels);
        context.channels[0].omittedLevels = shape.omitted;
        for (int spread : {40, 32767}) {
            const Plane start = RandomPlane(std::size_t{shape.width} * shape.height, spread,
                                            shape.width * 7 + shape.height);
            // The last step, whose output has the full size of the plane.
            const int step = shape.levels - 1;
            Plane expected = start;
            TransformWork work(context);
            ASSERT_TRUE(SynthesizeLevel(context, expected.data(), Channel::Y, step, work));
            // A strip may start at even rows only.
            for (std::uint32_t first = 0; first < shape.height; first += 2) {
                // Each start needs a fresh copy, since StepRows may leave the rows it has used
                // undefined.
                Plane plane = start;
                StepRows rows(context, plane.data(), Channel::Y, step, first);
                ASSERT_TRUE(rows.Valid());
                for (std::uint32_t r = first; r < shape.height; ++r) {
                    const std::int16_t* row = rows.Next();
                    // The row is compared at once because the next call to Next() invalidates it.
                    ASSERT_EQ(Plane(row, row + shape.width),
                              Plane(expected.begin() + r * shape.width,
                                    expected.begin() + (r + 1) * shape.width))
                        << shape.width << " x " << shape.height << ", row " << r << " from "
                        << first;
                }
            }
        }
    }
}

// The rows of a plane that one strip has used up go back to the system, in batches or whenever
// its caller asks, here every few rows: strips of one plane made one after another, in either
// order, still give the step's rows, as each gives back only rows that no other strip reads.
TEST(StepRows, StripsOfOnePlaneLeaveEachOtherTheRowsTheyRead) {
    constexpr std::uint32_t kWidth = 1024;
    constexpr std::uint32_t kHeight = 2048;
    // Strips overlap in what they read. By the formulas, row 599 needs H(300), and so do rows 600
    // and 602, so the two-row strip from 600 to 602 shares that detail row with both of its
    // neighbours. Giving it back too early would spoil another strip.
    const std::uint32_t bounds[] = {0, 600, 602, 1400, kHeight};
    constexpr int kStrips = 4;
    for (int omitted : {0, 1}) {
        DecoderContext context = ContextFor(kWidth, kHeight, 1);
        context.channels[0].omittedLevels = omitted;
        const Plane start = RandomPlane(std::size_t{kWidth} * kHeight, 32767, 11 + omitted);
        Plane expected = start;
        TransformWork work(context);
        ASSERT_TRUE(SynthesizeLevel(context, expected.data(), Channel::Y, 0, work));
        for (StepRows::GiveBack giveBack :
             {StepRows::GiveBack::InBatches, StepRows::GiveBack::WhenAsked}) {
            const bool asked = giveBack == StepRows::GiveBack::WhenAsked;
            for (bool upwards : {false, true}) {
                // One plane serves all four strips, so whatever a strip gives back is gone for
                // those made after it.
                Plane plane = start;
                for (int i = 0; i < kStrips; ++i) {
                    // Going upwards, the strips run 3, 2, 1, 0, which exposes rows given back too
                    // early at a strip's start rather than its end.
                    const int s = upwards ? kStrips - 1 - i : i;
                    StepRows rows(context, plane.data(), Channel::Y, 0, bounds[s], giveBack);
                    ASSERT_TRUE(rows.Valid());
                    for (std::uint32_t r = bounds[s]; r < bounds[s + 1]; ++r) {
                        const std::int16_t* row = rows.Next();
                        ASSERT_TRUE(std::equal(row, row + kWidth, expected.begin() + r * kWidth))
                            << "omitted " << omitted << ", row " << r << (upwards ? " upwards" : "")
                            << (asked ? ", asked" : "");
                        // Row 600 is a multiple of 5, so even the two-row strip asks once, between
                        // its two rows.
                        if (asked && r % 5 == 0) rows.GiveBackUsedRows();
                    }
                }
            }
        }
    }
}

}  // namespace

}  // namespace kvr
