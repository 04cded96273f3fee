#include "codec/channel_stream.h"

#include <algorithm>
#include <bit>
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
// one bit each (1: its children are dead), for the same band of the next level to look up;
// the next level's marks are made beside them, then take their place. A row of marks takes
// whole 64-bit words.
class TreeMaps {
  public:
    struct Pair {
        const std::uint64_t* parents;
        std::uint64_t* children;
    };

    static constexpr std::uint32_t WordsFor(std::uint32_t columns) { return (columns + 63) / 64; }

    // Room for the marks of the finest level whose children are coded: a quarter of the
    // plane's width and height, as every coarser level fits in that.
    explicit TreeMaps(const DecoderContext& context, int codedLevels)
        : words_(codedLevels >= 2
                     ? std::size_t{context.paddedHeight / 4} * WordsFor(context.paddedWidth / 4)
                     : 0),
          block_(words_ == 0 ? nullptr
                             : static_cast<std::uint64_t*>(
                                   AllocFixed(2 * kBands * words_ * sizeof(std::uint64_t)))) {
        for (int b = 0; b < kBands; ++b) {
            parents_[b] = block_ == nullptr ? nullptr : block_ + (2 * b) * words_;
            children_[b] = block_ == nullptr ? nullptr : block_ + (2 * b + 1) * words_;
        }
    }
    ~TreeMaps() { FreeBlock(block_); }
    TreeMaps(const TreeMaps&) = delete;
    TreeMaps& operator=(const TreeMaps&) = delete;

    bool Valid() const { return words_ == 0 || block_ != nullptr; }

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
    std::size_t words_;
    std::uint64_t* block_;
    std::uint64_t* parents_[kBands];
    std::uint64_t* children_[kBands];
};

// The marks of positions 64 w .. 64 w + 63 whose parents are marked: each of the 32 parents'
// marks (half of a word of the row before) taken twice.
std::uint64_t ChildrenOfMarked(const std::uint64_t* parents, std::uint32_t w) {
    std::uint64_t x = (parents[w / 2] >> (32 * (w % 2))) & 0xFFFFFFFFu;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFu;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFu;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Fu;
    x = (x | (x << 2)) & 0x3333333333333333u;
    x = (x | (x << 1)) & 0x5555555555555555u;
    return x | (x << 1);
}

// Positions 64 w .. 64 w + 63 that lie in a row of `columns`.
std::uint64_t InRow(std::uint32_t w, std::uint32_t columns) {
    const std::uint32_t past = columns - 64 * w;
    return past >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << past) - 1;
}

class ChannelDecoder {
  public:
    ChannelDecoder(DecoderContext& context, Channel channel, TreeMaps& trees,
                   const RowsDecoded& rowDecoded)
        : context_(context),
          channel_(context.channels[ChannelIndex(channel)]),
          plane_(ChannelPlane(context, channel)),
          codedLevels_(context.levels - channel_.omittedLevels),
          restartPending_(channel_.restartOffset > 0),
          trees_(trees),
          rowDecoded_(rowDecoded) {}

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
        head_ = HeadOf(context_.model.cumFreq);
        input_.Start();
    }

    int Decode() { return input_.Decode(context_.model.cumFreq, head_); }

    void DecodeDetailBands() {
        const int levels = context_.levels;
        for (int level = 0; level < levels; ++level) {
            for (DetailBand band : kDetailBandOrder) {
                if (!DecodeDetailBand(level, band)) return;
            }
        }
    }

    // Prepares what every character of the table stands for in the band: its value's
    // coefficient, in the low 16 bits, and in a detail band whether it is a zerotree root
    // (kRootMark), which stands for 0 there.
    void UseBand(int band, bool detail) {
        const BandScales scales = ScalesOfBand(channel_, band);
        for (int ch = 0; ch < 256; ++ch) {
            const int value = static_cast<int>(context_.symbolValues[ch]) - kValueBias;
            const bool root = detail && value == kZeroTreeRoot;
            const auto coefficient =
                static_cast<std::uint16_t>(root ? 0 : Coefficient(value, scales));
            characters_[ch] = coefficient | (root ? kRootMark : 0);
        }
    }

    // What a decoded character symbol stands for; the model counts it afterwards.
    std::uint32_t TakeSymbol(int symbol) {
        const std::uint32_t meaning = characters_[context_.model.indexToChar[symbol]];
        UpdateModel(context_.model, context_.symbolCount, symbol, head_);
        return meaning;
    }

    static std::int16_t CoefficientOf(std::uint32_t meaning) {
        return static_cast<std::int16_t>(meaning & 0xFFFFu);
    }

    std::int16_t* Row(std::uint32_t row) {
        return plane_ + std::uint64_t{row} * context_.paddedWidth;
    }

    void DecodeLowPassBand() {
        const BandRect rect =
            LowPassBandRect(context_.levels, context_.paddedWidth, context_.paddedHeight);
        UseBand(rect.index, false);
        for (std::uint32_t r = 0; r < rect.rows; ++r) {
            std::int16_t* line = Row(r);
            for (std::uint32_t c = 0; c < rect.columns; ++c) {
                const int symbol = Decode();
                if (symbol == context_.endSymbol) return;
                line[c] = CoefficientOf(TakeSymbol(symbol));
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
    // band of the level before is a root or dead is dead: it takes no symbol and stays 0. The
    // row is taken 64 positions at a time, the live ones found from the parents' marks, and
    // the word of marks for the level after is made of the dead ones and the roots decoded.
    bool DecodeDetailBand(int level, DetailBand band) {
        const BandRect rect = DetailBandRect(context_.levels, context_.paddedWidth,
                                             context_.paddedHeight, level, band);
        UseBand(rect.index, true);
        const bool hasParents = level > 0 && level < codedLevels_;
        const bool hasChildren = level + 1 < codedLevels_;
        TreeMaps::Pair maps = trees_.For(band);
        const std::uint32_t parentWords = TreeMaps::WordsFor(rect.columns / 2);
        const std::uint32_t childWords = TreeMaps::WordsFor(rect.columns);
        for (std::uint32_t r = 0; r < rect.rows; ++r) {
            std::int16_t* line = Row(rect.top + r) + rect.left;
            const std::uint64_t* parents =
                hasParents ? maps.parents + (r / 2) * std::size_t{parentWords} : nullptr;
            std::uint64_t* killed =
                hasChildren ? maps.children + r * std::size_t{childWords} : nullptr;
            for (std::uint32_t w = 0; w < childWords; ++w) {
                const std::uint64_t dead = parents != nullptr ? ChildrenOfMarked(parents, w) : 0;
                std::int16_t* const segment = line + 64 * w;
                std::uint64_t live = ~dead & InRow(w, rect.columns);
                std::uint64_t roots = 0;
                while (live != 0) {
                    const int bit = std::countr_zero(live);
                    live &= live - 1;
                    const int symbol = NextDetailSymbol();
                    if (symbol == 0) return false;
                    const std::uint32_t meaning = TakeSymbol(symbol);
                    segment[bit] = CoefficientOf(meaning);
                    roots |= std::uint64_t{meaning / kRootMark} << bit;
                }
                if (killed != nullptr) killed[w] = dead | roots;
            }
            if (rowDecoded_) rowDecoded_(level, band, r + 1);
        }
        trees_.Swap(band);
        return true;
    }

    DecoderContext& context_;
    const ChannelParams& channel_;
    std::int16_t* const plane_;
    const int codedLevels_;
    bool restartPending_;
    TreeMaps& trees_;
    const RowsDecoded& rowDecoded_;
    ArithmeticInput input_{};
    static constexpr std::uint32_t kRootMark = 1u << 16;

    ModelHead head_{};
    std::uint32_t characters_[256] = {};
};

// Where the channel's data ended: the decoder takes whole bytes into its reservoir ahead of
// need, and its 16-bit value runs ahead of the last symbol decoded (an encoder's last bits are
// few and its file ends with them), so neither counts as needed.
std::uint64_t DataEnd(const DecoderContext& context) {
    const std::uint64_t ahead = static_cast<std::uint64_t>(context.decoder.available / 8) + 2;
    return context.cursor > ahead ? context.cursor - ahead : 0;
}

}  // namespace

bool DecodeChannelStream(DecoderContext& context, Channel channel, const RowsDecoded& rowDecoded) {
    const int codedLevels = context.levels - context.channels[ChannelIndex(channel)].omittedLevels;
    TreeMaps trees(context, codedLevels);
    if (!trees.Valid()) return false;
    ChannelDecoder(context, channel, trees, rowDecoded).Run();
    NoteBytesNeeded(context, DataEnd(context));
    if (channel != Channel::Q) context.cursor = context.channels[ChannelIndex(channel)].nextOffset;
    return true;
}

}  // namespace kvr
