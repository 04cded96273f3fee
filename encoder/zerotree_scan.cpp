#include "encoder/zerotree_scan.h"

#include <algorithm>
#include <array>
#include <memory>

#include "codec/format.h"
#include "platform/vector_clones.h"

namespace kvr::encoder {

namespace {

constexpr std::uint8_t kSubtreeZero = 1;     // the position and its coded descendants are zero
constexpr std::uint8_t kChildrenSilent = 2;  // its children take no symbol

// Whether each of a row of positions is a zero subtree, from its value and its children's, side
// by side: `zero(upper, lower)` gives kSubtreeZero where the two children in a row of each are
// zero subtrees, else 0.
template <typename Child, typename PairZero>
inline void FindZeroSubtreesSideBySide(const std::int8_t* values, const Child* upper,
                                       const Child* lower, std::size_t count,
                                       std::uint8_t* __restrict flags, const PairZero& zero) {
    for (std::size_t i = 0; i < count; ++i) {
        flags[i] = static_cast<std::uint8_t>((values[i] == 0 ? kSubtreeZero : 0) &
                                             zero(upper + 2 * i, lower + 2 * i));
    }
}

// The children's values, in the finest coded level.
KVR_VECTOR_CLONES void FindZeroSubtreesOverValues(const std::int8_t* values,
                                                  const std::int8_t* upper,
                                                  const std::int8_t* lower, std::size_t count,
                                                  std::uint8_t* __restrict flags) {
    FindZeroSubtreesSideBySide(values, upper, lower, count, flags,
                               [](const std::int8_t* u, const std::int8_t* l) {
                                   return (u[0] | u[1] | l[0] | l[1]) == 0 ? kSubtreeZero : 0;
                               });
}

// The children's flags, above it.
KVR_VECTOR_CLONES void FindZeroSubtreesOverFlags(const std::int8_t* values,
                                                 const std::uint8_t* upper,
                                                 const std::uint8_t* lower, std::size_t count,
                                                 std::uint8_t* __restrict flags) {
    FindZeroSubtreesSideBySide(values, upper, lower, count, flags,
                               [](const std::uint8_t* u, const std::uint8_t* l) {
                                   return u[0] & u[1] & l[0] & l[1] & kSubtreeZero;
                               });
}

// Where the scan's values go: into the scan's details one after another, or only counted.
struct WrittenValues {
    std::int8_t* details;
    std::size_t count;

    void Put(int value) { details[count++] = static_cast<std::int8_t>(value); }
};

struct CountedValues {
    // Four sets of counts, each value's in the set of its place by four: runs of one value
    // would otherwise wait for each count before the next.
    std::array<LevelCounts, 4> sets{};
    std::size_t count = 0;

    void Put(int value) { ++sets[count++ % 4][static_cast<std::size_t>(value + kValueBias)]; }
};

class ZerotreeScanner {
  public:
    // The flags are left uninitialised: every one read is written first, in the coded levels
    // above the finest.
    ZerotreeScanner(const QuantizedChannel& channel, const ImageLayout& layout)
        : channel_(channel),
          layout_(layout),
          codedLevels_(layout.levels - channel.params.omittedLevels),
          flags_(new std::uint8_t[channel.values.size()]) {}

    ChannelScan Run() {
        ChannelScan scan;
        const BandRect low =
            LowPassBandRect(layout_.levels, layout_.paddedWidth, layout_.paddedHeight);
        scan.lowPass.reserve(std::size_t{low.rows} * low.columns);
        for (std::uint32_t r = 0; r < low.rows; ++r) {
            const std::int8_t* values = Values(r);
            scan.lowPass.insert(scan.lowPass.end(), values, values + low.columns);
        }
        for (int level = codedLevels_ - 2; level >= 0; --level) FindZeroSubtrees(level);
        // The values are written in place, one after another, into room for every position
        // outside the low band, then cut to those that take a symbol.
        if (codedLevels_ > 0) {
            const BandRect finest = Rect(codedLevels_ - 1, DetailBand::LowerRight);
            scan.details.resize(std::size_t{4} * finest.rows * finest.columns -
                                scan.lowPass.size());
        }
        WrittenValues written{scan.details.data(), 0};
        for (int level = 0; level < codedLevels_; ++level) {
            scan.levelStarts.push_back(written.count);
            std::size_t lastDescendant = 0;
            for (DetailBand band : kDetailBandOrder)
                ScanBand(level, band, written, lastDescendant, &scan.valuesBeforeRestartRow);
            scan.valuesBeforeLastDescendant.push_back(lastDescendant);
        }
        scan.details.resize(written.count);
        scan.scanGoesOn = codedLevels_ < layout_.levels;
        return scan;
    }

    std::vector<LevelCounts> Count() {
        for (int level = codedLevels_ - 2; level >= 0; --level) FindZeroSubtrees(level);
        std::vector<LevelCounts> counts(static_cast<std::size_t>(std::max(codedLevels_, 0)));
        for (int level = 0; level < codedLevels_; ++level) {
            CountedValues counted;
            std::size_t lastDescendant = 0;
            for (DetailBand band : kDetailBandOrder)
                ScanBand(level, band, counted, lastDescendant, nullptr);
            LevelCounts& sum = counts[static_cast<std::size_t>(level)];
            for (std::size_t b = 0; b < sum.size(); ++b) {
                sum[b] = counted.sets[0][b] + counted.sets[1][b] + counted.sets[2][b] +
                         counted.sets[3][b];
            }
        }
        return counts;
    }

  private:
    const std::int8_t* Values(std::uint32_t r) const {
        return channel_.values.data() + std::size_t{r} * layout_.paddedWidth;
    }
    std::uint8_t* Flags(std::uint32_t r) const {
        return flags_.get() + std::size_t{r} * layout_.paddedWidth;
    }
    BandRect Rect(int level, DetailBand band) const {
        return DetailBandRect(layout_.levels, layout_.paddedWidth, layout_.paddedHeight, level,
                              band);
    }

    // The finest coded level keeps no flags: its positions have no coded descendants, so each
    // is a zero subtree where its value is zero, and no children to silence.
    void FindZeroSubtrees(int level) {
        const bool childrenFinest = level + 2 == codedLevels_;
        for (DetailBand band : kDetailBandOrder) {
            const BandRect rect = Rect(level, band);
            for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
                const std::int8_t* const values = Values(r) + rect.left;
                std::uint8_t* const flags = Flags(r) + rect.left;
                const std::size_t children = 2 * std::size_t{rect.left};
                if (childrenFinest) {
                    FindZeroSubtreesOverValues(values, Values(2 * r) + children,
                                               Values(2 * r + 1) + children, rect.columns, flags);
                } else {
                    FindZeroSubtreesOverFlags(values, Flags(2 * r) + children,
                                              Flags(2 * r + 1) + children, rect.columns, flags);
                }
            }
        }
    }

    // `lastDescendant` takes how many values came before the band's last zerotree descendant,
    // where it has one; `beforeRestartRow`, where given, how many come before the row
    // RestartRow of the finest coded level's lower-left band.
    template <typename Out>
    void ScanBand(int level, DetailBand band, Out& out, std::size_t& lastDescendant,
                  std::size_t* beforeRestartRow) {
        const BandRect rect = Rect(level, band);
        const bool finest = level == codedLevels_ - 1;
        if (finest && band == DetailBand::LowerLeft && beforeRestartRow != nullptr) {
            const std::uint32_t restartRow = RestartRow(rect.rows);
            ScanRowsOf(level, {rect.top, rect.left, restartRow, rect.columns, rect.index}, out,
                       lastDescendant);
            *beforeRestartRow = out.count;
            ScanRowsOf(level,
                       {rect.top + restartRow, rect.left, rect.rows - restartRow, rect.columns,
                        rect.index},
                       out, lastDescendant);
        } else {
            ScanRowsOf(level, rect, out, lastDescendant);
        }
    }

    template <typename Out>
    void ScanRowsOf(int level, const BandRect& rect, Out& out, std::size_t& lastDescendant) {
        const bool finest = level == codedLevels_ - 1;
        if (level == 0) {
            finest ? ScanRows<false, true>(rect, out, lastDescendant)
                   : ScanRows<false, false>(rect, out, lastDescendant);
        } else {
            finest ? ScanRows<true, true>(rect, out, lastDescendant)
                   : ScanRows<true, false>(rect, out, lastDescendant);
        }
    }

    // The two children of a parent in a row are both silent or both not, and silent ones
    // come in runs (the pruned trees); whether a value is a root follows the picture, and is
    // taken without a branch.
    template <bool kHasParents, bool kFinest, typename Out>
    void ScanRows(const BandRect& rect, Out& out, std::size_t& lastDescendantOut) {
        // In locals: the bytes written could otherwise alias them.
        Out sink = out;
        std::size_t lastDescendant = lastDescendantOut;
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            const std::int8_t* values = Values(r);
            std::uint8_t* flags = Flags(r);
            auto put = [&](std::uint32_t c) {
                const int root = kFinest ? values[c] == 0 : flags[c] & kSubtreeZero;
                if (!kFinest) flags[c] = static_cast<std::uint8_t>(flags[c] | root << 1);
                // A root's value is zero: the root's symbol is the value less 127.
                sink.Put(values[c] + root * kZeroTreeRoot);
            };
            const std::uint32_t end = rect.left + rect.columns;
            if (!kHasParents) {
                for (std::uint32_t c = rect.left; c < end; ++c) put(c);
                continue;
            }
            // Below the coarsest level the bands start and end on even columns.
            const std::uint8_t* parents = Flags(r / 2);
            for (std::uint32_t c = rect.left; c < end; c += 2) {
                if ((parents[c / 2] & kChildrenSilent) != 0) {
                    if (!kFinest) flags[c] |= kChildrenSilent, flags[c + 1] |= kChildrenSilent;
                    lastDescendant = sink.count;
                } else {
                    put(c);
                    put(c + 1);
                }
            }
        }
        lastDescendantOut = lastDescendant;
        out = sink;
    }

    const QuantizedChannel& channel_;
    const ImageLayout& layout_;
    const int codedLevels_;
    std::unique_ptr<std::uint8_t[]> flags_;
};

}  // namespace

ChannelScan ScanChannel(const QuantizedChannel& channel, const ImageLayout& layout) {
    return ZerotreeScanner(channel, layout).Run();
}

std::vector<LevelCounts> CountChannel(const QuantizedChannel& channel, const ImageLayout& layout) {
    return ZerotreeScanner(channel, layout).Count();
}

}  // namespace kvr::encoder
