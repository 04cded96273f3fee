/*
 * Turns a channel's coefficient plane into the symbols to be coded. Two passes share one flag byte
 * per position: the first goes from the finest coded level to the coarsest, marking zeros whose
 * coded descendants are zero too; the second goes back down and emits a value, a root or nothing,
 * passing silence from parent to child. The low band is copied out beforehand and takes no part in
 * the trees.
 */
#include "encoder/zerotree_scan.h"

namespace kvr::encoder {

namespace {

constexpr std::uint8_t kSubtreeZero = 1;     // the position and its coded descendants are zero
constexpr std::uint8_t kChildrenSilent = 2;  // its children take no symbol

class ZerotreeScanner {
  public:
    ZerotreeScanner(const QuantizedChannel& channel, const ImageLayout& layout)
        : channel_(channel),
          layout_(layout),
          codedLevels_(layout.levels - channel.params.omittedLevels),
          flags_(channel.values.size(), 0) {}

    ChannelScan Run() {
        ChannelScan scan;
        const BandRect low =
            LowPassBandRect(layout_.levels, layout_.paddedWidth, layout_.paddedHeight);
        for (std::uint32_t r = 0; r < low.rows; ++r) {
            for (std::uint32_t c = 0; c < low.columns; ++c)
                scan.lowPass.push_back(static_cast<std::int8_t>(Value(r, c)));
        }
        // ChildrenZero reads the flags of the next finer level, so that level has to be finished
        // first.
        for (int level = codedLevels_ - 1; level >= 0; --level) FindZeroSubtrees(level);
        for (int level = 0; level < codedLevels_; ++level) {
            scan.levelStarts.push_back(scan.details.size());
            scan.valuesBeforeLastDescendant.push_back(0);
            for (DetailBand band : kDetailBandOrder) ScanBand(Rect(level, band), level, scan);
        }
        scan.scanGoesOn = codedLevels_ < layout_.levels;
        return scan;
    }

  private:
    std::size_t At(std::uint32_t r, std::uint32_t c) const {
        return std::size_t{r} * layout_.paddedWidth + c;
    }
    int Value(std::uint32_t r, std::uint32_t c) const { return channel_.values[At(r, c)]; }
    BandRect Rect(int level, DetailBand band) const {
        return DetailBandRect(layout_.levels, layout_.paddedWidth, layout_.paddedHeight, level,
                              band);
    }

    bool ChildrenZero(std::uint32_t r, std::uint32_t c) const {
        // Children sit at doubled coordinates: (1, 4) has (2, 8), (2, 9), (3, 8) and (3, 9). A
        // single child without the flag clears the bit in the AND.
        const std::uint8_t all = flags_[At(2 * r, 2 * c)] & flags_[At(2 * r, 2 * c + 1)] &
                                 flags_[At(2 * r + 1, 2 * c)] & flags_[At(2 * r + 1, 2 * c + 1)];
        return (all & kSubtreeZero) != 0;
    }

    void FindZeroSubtrees(int level) {
        const bool last = level == codedLevels_ - 1;
        for (DetailBand band : kDetailBandOrder) {
            const BandRect rect = Rect(level, band);
            for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
                for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c) {
                    // In the last coded level the children are not looked at, since they lie in an
                    // omitted level or outside the plane.
                    if (Value(r, c) == 0 && (last || ChildrenZero(r, c)))
                        flags_[At(r, c)] = kSubtreeZero;
                }
            }
        }
    }

    void ScanBand(const BandRect& rect, int level, ChannelScan& scan) {
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c) {
                std::uint8_t& flags = flags_[At(r, c)];
                // Tested before kSubtreeZero because a root's descendants carry that flag as well
                // and would otherwise be written as roots themselves. Copying the silent flag on
                // keeps grandchildren silent too.
                if (level > 0 && (flags_[At(r / 2, c / 2)] & kChildrenSilent) != 0) {
                    flags |= kChildrenSilent;
                    // Overwritten at each descendant, so the last one counts; the number runs from
                    // the start of `details`, not of this level.
                    scan.valuesBeforeLastDescendant.back() = scan.details.size();
                } else if ((flags & kSubtreeZero) != 0) {
                    flags |= kChildrenSilent;
                    scan.details.push_back(static_cast<std::int8_t>(kZeroTreeRoot));
                } else {
                    // A zero with a non-zero descendant also comes here and is written as a plain
                    // 0.
                    scan.details.push_back(static_cast<std::int8_t>(Value(r, c)));
                }
            }
        }
    }

    const QuantizedChannel& channel_;
    const ImageLayout& layout_;
    const int codedLevels_;
    std::vector<std::uint8_t> flags_;
};

}  // namespace

ChannelScan ScanChannel(const QuantizedChannel& channel, const ImageLayout& layout) {
    return ZerotreeScanner(channel, layout).Run();
}

}  // namespace kvr::encoder
