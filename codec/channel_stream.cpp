#include "codec/channel_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "codec/adaptive_model.h"
#include "codec/arithmetic_decoder.h"
#include "codec/band_layout.h"
#include "platform/memory_blocks.h"

namespace kvr {

BandScales ScalesOfBand(const ChannelParams& channel, int band) {
    const double denominator = channel.scaleDen[band];
    if (denominator == 0) return {0.0f, 0.0f};
    return {static_cast<float>(channel.posScaleNum[band] / denominator),
            static_cast<float>(-(channel.negScaleNum[band] / denominator))};
}

std::int16_t Coefficient(int value, BandScales scales) {
    // The product of a 16-bit integer and a float is exact in double precision.
    const double factor = value > 0 ? scales.positive : scales.negative;
    return static_cast<std::int16_t>(static_cast<std::int32_t>(std::trunc(value * factor)));
}

namespace {

// Which positions of the last decoded level of each detail band are zerotree roots or dead,
// one byte each (1: its children are dead), for the same band of the next level to look up;
// the next level's marks are made beside them, then take their place.
class TreeMaps {
  public:
    struct Pair {
        const std::uint8_t* parents;
        std::uint8_t* children;
    };

    // Room for the marks of the finest level whose children are coded: a quarter of the
    // plane's width and height, as every coarser level fits in that.
    explicit TreeMaps(const DecoderContext& context, int codedLevels)
        : bytes_(codedLevels >= 2
                     ? std::size_t{context.paddedWidth / 4} * (context.paddedHeight / 4)
                     : 0),
          block_(bytes_ == 0 ? nullptr
                             : static_cast<std::uint8_t*>(AllocFixed(2 * kBands * bytes_))) {
        for (int b = 0; b < kBands; ++b) {
            parents_[b] = block_ == nullptr ? nullptr : block_ + (2 * b) * bytes_;
            children_[b] = block_ == nullptr ? nullptr : block_ + (2 * b + 1) * bytes_;
        }
    }
    ~TreeMaps() { FreeBlock(block_); }
    TreeMaps(const TreeMaps&) = delete;
    TreeMaps& operator=(const TreeMaps&) = delete;

    bool Valid() const { return bytes_ == 0 || block_ != nullptr; }

    Pair For(DetailBand band) const {
        const int b = static_cast<int>(band);
        return {parents_[b], children_[b]};
    }

    void Swap(DetailBand band) {
        const int b = static_cast<int>(band);
        std::swap(parents_[b], children_[b]);
    }

  private:
    static constexpr int kBands = 3;
    std::size_t bytes_;
    std::uint8_t* block_;
    std::uint8_t* parents_[kBands];
    std::uint8_t* children_[kBands];
};

class ChannelDecoder {
  public:
    ChannelDecoder(DecoderContext& context, Channel channel, TreeMaps& trees)
        : context_(context),
          channel_(context.channels[ChannelIndex(channel)]),
          plane_(ChannelPlane(context, channel)),
          codedLevels_(context.levels - channel_.omittedLevels),
          restartPending_(channel_.restartOffset > 0),
          trees_(trees) {}

    void Run() {
        input_ = ArithmeticInput::From(context_);
        Start();
        DecodeLowPassBand();
        DecodeDetailBands();
        input_.StoreInto(context_);
    }

  private:
    void Start() {
        StartModel(context_.model, context_.symbolCount);
        input_.Start();
    }

    int Decode() { return input_.Decode(context_.model.cumFreq); }

    void DecodeDetailBands() {
        const int levels = context_.levels;
        for (int level = 0; level < levels; ++level) {
            for (DetailBand band : kDetailBandOrder) {
                if (!DecodeDetailBand(level, band)) return;
            }
        }
    }

    // Prepares the coefficient of every value the band can hold.
    void UseBand(int band) {
        const BandScales scales = ScalesOfBand(channel_, band);
        for (int byte = 0; byte < 256; ++byte)
            coefficients_[byte] = Coefficient(byte - kValueBias, scales);
    }

    // The byte value of a decoded character symbol; the model counts it afterwards.
    int TakeSymbol(int symbol) {
        const int byte =
            static_cast<int>(context_.symbolValues[context_.model.indexToChar[symbol]]);
        UpdateModel(context_.model, context_.symbolCount, symbol);
        return byte;
    }

    std::int16_t* Row(std::uint32_t row) {
        return plane_ + std::uint64_t{row} * context_.paddedWidth;
    }

    void DecodeLowPassBand() {
        const BandRect rect =
            LowPassBandRect(context_.levels, context_.paddedWidth, context_.paddedHeight);
        UseBand(rect.index);
        for (std::uint32_t r = 0; r < rect.rows; ++r) {
            std::int16_t* line = Row(r);
            for (std::uint32_t c = 0; c < rect.columns; ++c) {
                const int symbol = Decode();
                if (symbol == context_.endSymbol) return;
                line[c] = coefficients_[TakeSymbol(symbol)];
            }
        }
    }

    // The symbol for the next detail position, taking the restart segment at the first end
    // symbol; 0 when the channel's data has ended.
    int NextDetailSymbol() {
        const int symbol = Decode();
        if (symbol != context_.endSymbol) return symbol;
        if (!restartPending_) return 0;
        restartPending_ = false;
        input_.cursor = static_cast<std::uint64_t>(channel_.restartOffset);
        Start();
        // An end symbol right after the restart ends the channel too: it stands for no value.
        const int first = Decode();
        return first == context_.endSymbol ? 0 : first;
    }

    // False when the channel's data ended within the band. A position whose parent in the
    // band of the level before is a root or dead is dead: it takes no symbol and stays 0.
    bool DecodeDetailBand(int level, DetailBand band) {
        const BandRect rect = DetailBandRect(context_.levels, context_.paddedWidth,
                                             context_.paddedHeight, level, band);
        UseBand(rect.index);
        const bool hasParents = level > 0 && level < codedLevels_;
        const bool hasChildren = level + 1 < codedLevels_;
        TreeMaps::Pair maps = trees_.For(band);
        for (std::uint32_t r = 0; r < rect.rows; ++r) {
            std::int16_t* line = Row(rect.top + r) + rect.left;
            const std::uint8_t* parents =
                hasParents ? maps.parents + (r / 2) * (rect.columns / 2) : nullptr;
            std::uint8_t* killed = hasChildren ? maps.children + r * rect.columns : nullptr;
            for (std::uint32_t c = 0; c < rect.columns;) {
                if (parents != nullptr) {
                    const std::uint32_t dead = DeadRun(parents, c, rect.columns);
                    if (killed != nullptr) std::fill_n(killed + c, dead, std::uint8_t{1});
                    c += dead;
                    if (c == rect.columns) break;
                }
                const int symbol = NextDetailSymbol();
                if (symbol == 0) return false;
                const int byte = TakeSymbol(symbol);
                const bool root = byte - kValueBias == kZeroTreeRoot;
                line[c] = root ? std::int16_t{0} : coefficients_[byte];
                if (killed != nullptr) killed[c] = root ? 1 : 0;
                ++c;
            }
        }
        trees_.Swap(band);
        return true;
    }

    // The number of dead positions from column c of a row on, whose parents' marks are
    // `parents`; they come in pairs, and mostly in long runs, so eight parents are read at once.
    static std::uint32_t DeadRun(const std::uint8_t* parents, std::uint32_t c,
                                 std::uint32_t columns) {
        constexpr std::uint64_t kAllDead = 0x0101010101010101u;
        std::uint32_t end = c;
        if (end % 2 == 0) {
            std::uint64_t eight;
            while (end + 16 <= columns &&
                   (std::memcpy(&eight, parents + end / 2, 8), eight == kAllDead)) {
                end += 16;
            }
        }
        while (end < columns && parents[end / 2] != 0) ++end;
        return end - c;
    }

    DecoderContext& context_;
    const ChannelParams& channel_;
    std::int16_t* const plane_;
    const int codedLevels_;
    bool restartPending_;
    TreeMaps& trees_;
    ArithmeticInput input_{};
    std::int16_t coefficients_[256] = {};
};

}  // namespace

bool DecodeChannelStream(DecoderContext& context, Channel channel) {
    const int codedLevels = context.levels - context.channels[ChannelIndex(channel)].omittedLevels;
    TreeMaps trees(context, codedLevels);
    if (!trees.Valid()) return false;
    ChannelDecoder(context, channel, trees).Run();
    if (channel != Channel::Q) context.cursor = context.channels[ChannelIndex(channel)].nextOffset;
    return true;
}

}  // namespace kvr
