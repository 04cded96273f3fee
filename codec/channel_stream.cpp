#include "codec/channel_stream.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "codec/adaptive_model.h"
#include "codec/arithmetic_decoder.h"
#include "codec/band_layout.h"
#include "codec/segment_symbols.h"
#include "platform/memory_blocks.h"
#include "platform/parallel.h"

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
    static constexpr int kBands = 3;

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
    // Another's marks of the level before (its Parents), to be read only.
    explicit TreeMaps(std::uint64_t* const (&parents)[kBands]) : words_(0), block_(nullptr) {
        for (int b = 0; b < kBands; ++b) {
            parents_[b] = parents[b];
            children_[b] = nullptr;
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

    std::uint64_t* const (&Parents() const)[kBands] { return parents_; }

    void Swap(DetailBand band) {
        const int b = static_cast<int>(band);
        std::swap(parents_[b], children_[b]);
    }

  private:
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

}  // namespace

// A row of the finest level's detail bands.
struct BandRow {
    DetailBand band;
    std::uint32_t row;

    bool operator==(const BandRow&) const = default;
};

// The first thread publishes the marks, its `rowDecoded` and where the second thread's part
// begins by opening `coarse`, and then its verdict on the guess, which the second looks at after
// each row; the second publishes where its input ended and its rows by opening `done`. The
// second thread tells its rows once it has seen the guess taken, and the first tells those left
// when it has finished: neither waits for the other but the first for `done`, where the second
// may still be decoding.
struct RestartAhead::Shared {
    enum Verdict { kPending, kTaken, kRefused };

    Shared(const DecoderContext& decoderContext, Channel decoded)
        : context(decoderContext), channel(decoded) {}

    // Opens `coarse`, with no marks where none were given: nothing for the second thread to do.
    void OpenCoarse() {
        if (coarseOpened) return;
        coarseOpened = true;
        coarse.Open();
    }

    bool Refused() const { return verdict.load(std::memory_order_acquire) == kRefused; }

    // The second thread's rows not yet told, in band order.
    void TellRows() {
        const int finest = context.levels - 1;
        for (DetailBand band : kDetailBandOrder) {
            const int b = static_cast<int>(band);
            while (rowsTold[b] < rowsDone[b]) {
                ++rowsTold[b];
                if (*rowDecoded) (*rowDecoded)(finest, band, rowsTold[b]);
            }
        }
    }

    DecoderContext context;  // the second thread's own model and arithmetic decoder
    const Channel channel;
    std::uint64_t* parents[TreeMaps::kBands] = {};
    const RowsDecoded* rowDecoded = nullptr;
    bool ahead = false;  // whether the second thread has a guess to decode from
    BandRow from{DetailBand::UpperRight, 0};
    bool coarseOpened = false;  // the first thread's own
    Gate coarse;
    // Taken by the second thread to run, or by the first to go on alone before it starts.
    std::atomic<bool> claimed{false};
    std::atomic<int> verdict{kPending};
    Gate done;
    bool placed = false;  // whether the second thread's part is there to take
    ArithmeticInput end{};
    std::uint32_t rowsDone[TreeMaps::kBands] = {};  // of each band of the finest level
    std::uint32_t rowsTold[TreeMaps::kBands] = {};
};

namespace {

constexpr std::uint32_t kNoRow = ~std::uint32_t{0};

// How many of the restart segment's characters the second thread decodes between looks at
// what the first has published.
constexpr std::uint32_t kAheadStep = 8192;

// A channel decoded from its first segment (with a RestartAhead's second thread, `ahead`), or
// (with `second`) the second thread's part: the restart segment from the guess on.
class ChannelDecoder {
  public:
    ChannelDecoder(DecoderContext& context, Channel channel, TreeMaps& trees,
                   const RowsDecoded& rowDecoded, RestartAhead::Shared* ahead,
                   RestartAhead::Shared* second = nullptr)
        : context_(context),
          channel_(context.channels[ChannelIndex(channel)]),
          plane_(ChannelPlane(context, channel)),
          codedLevels_(context.levels - channel_.omittedLevels),
          restartPending_(second == nullptr && channel_.restartOffset > 0),
          trees_(trees),
          rowDecoded_(rowDecoded),
          ahead_(ahead != nullptr && CanGoAhead(context, channel) ? ahead : nullptr),
          second_(second) {}

    // Whether a second thread may take the channel's restart segment: it has one, and coarser
    // levels whose marks show where the finest level's symbols fall.
    static bool CanGoAhead(const DecoderContext& context, Channel channel) {
        const ChannelParams& params = context.channels[ChannelIndex(channel)];
        return params.restartOffset > 0 && params.omittedLevels == 0 && context.levels >= 2;
    }

    void Run() {
        input_ = ArithmeticInput::From(context_);
        Start();
        DecodeLowPassBand();
        DecodeDetailBands();
        if (ahead_ != nullptr) Settle(false);
        input_.StoreInto(context_);
    }

    // The rest of the second thread's part, once the coarser levels are decoded: the restart
    // segment's characters, from where the first thread has guessed the restart to be, placed as
    // far as the positions take them. It stops where the first has refused the guess.
    void PlaceAhead(SegmentSymbols& symbols) {
        RestartAhead::Shared& shared = *second_;
        const std::uint64_t positions = LivePositionsFrom(shared.from);
        while (!shared.Refused() && symbols.DecodeSome(positions, kAheadStep)) {
        }
        if (symbols.Failed() || shared.Refused()) return;
        symbols_ = &symbols;
        bool positionsLeft = false;
        for (DetailBand band : kDetailBandOrder) {
            if (band < shared.from.band) continue;
            const std::uint32_t row = band == shared.from.band ? shared.from.row : 0;
            positionsLeft = !DecodeDetailBand<true>(codedLevels_ - 1, band, row);
            if (positionsLeft) break;
        }
        if (shared.Refused()) return;
        // With positions left, the characters ran out at the end symbol.
        shared.end = symbols.InputAfter(Placed(), positionsLeft);
        shared.placed = true;
    }

  private:
    BandRect Rect(int level, DetailBand band) const {
        return DetailBandRect(context_.levels, context_.paddedWidth, context_.paddedHeight, level,
                              band);
    }

    // The coarser levels are decoded, and the next symbol is for the finest level's first
    // position that takes one, where our encoder restarts: true when the first segment ends
    // there, the second thread's decode then standing for the rest. Otherwise the second thread
    // is given the guess of files written before, from the row RestartRow of the lower-left
    // band, where a position from there on takes a symbol that is not the one just looked at.
    bool GoAhead() {
        RestartAhead::Shared& shared = *ahead_;
        const BandRect lowerLeft = Rect(codedLevels_ - 1, DetailBand::LowerLeft);
        const BandRow former{DetailBand::LowerLeft, RestartRow(lowerLeft.rows)};
        const std::optional<BandRow> first = FirstLiveRow({DetailBand::UpperRight, 0});
        if (restartPending_ && first) {
            for (int b = 0; b < TreeMaps::kBands; ++b) shared.parents[b] = trees_.Parents()[b];
            shared.rowDecoded = &rowDecoded_;
            if (EndsHere()) {
                Publish(shared, {DetailBand::UpperRight, 0});
                return Settle(true);
            }
            if (FirstLiveRow(former).value_or(*first) != *first) {
                Publish(shared, former);
                shared.OpenCoarse();
                return false;
            }
        }
        ahead_ = nullptr;
        shared.OpenCoarse();
        return false;
    }

    // The second thread's part begins at `from`: the rows before it are the first thread's.
    void Publish(RestartAhead::Shared& shared, BandRow from) const {
        shared.ahead = true;
        shared.from = from;
        for (DetailBand band : kDetailBandOrder) {
            const int b = static_cast<int>(band);
            const std::uint32_t rows = band < from.band    ? Rect(codedLevels_ - 1, band).rows
                                       : band == from.band ? from.row
                                                           : 0;
            shared.rowsDone[b] = shared.rowsTold[b] = rows;
        }
    }

    // Calls `visit` with each row of the finest level from `from` on and, a word at a time, the
    // parents of its positions that are not marked: both children of such a parent in the row
    // take a symbol (the level's sides are even). Stops where `visit` returns false.
    template <typename Visit>
    void VisitLivePositions(BandRow from, const Visit& visit) const {
        for (DetailBand band : kDetailBandOrder) {
            if (band < from.band) continue;
            const BandRect rect = Rect(codedLevels_ - 1, band);
            const std::uint32_t columns = rect.columns / 2;
            const std::uint32_t words = TreeMaps::WordsFor(columns);
            const std::uint64_t* parents = trees_.For(band).parents;
            for (std::uint32_t r = band == from.band ? from.row : 0; r < rect.rows; ++r) {
                for (std::uint32_t w = 0; w < words; ++w) {
                    const std::uint64_t live =
                        ~parents[std::size_t{r / 2} * words + w] & InRow(w, columns);
                    if (!visit(BandRow{band, r}, live)) return;
                }
            }
        }
    }

    // The row of the finest level's first position from `from` on that takes a symbol.
    std::optional<BandRow> FirstLiveRow(BandRow from) const {
        std::optional<BandRow> first;
        VisitLivePositions(from, [&](BandRow row, std::uint64_t live) {
            if (live != 0) first = row;
            return live == 0;
        });
        return first;
    }

    // How many positions of the finest level from `from` on take a symbol: two for each parent
    // not marked, in each of its rows.
    std::uint64_t LivePositionsFrom(BandRow from) const {
        std::uint64_t count = 0;
        VisitLivePositions(from, [&](BandRow, std::uint64_t live) {
            count += 2 * static_cast<std::uint64_t>(std::popcount(live));
            return true;
        });
        return count;
    }

    // Whether the next symbol is the end symbol; the input stays before it.
    bool EndsHere() {
        const ArithmeticInput before = input_;
        const bool end = Decode() == context_.endSymbol;
        input_ = before;
        return end;
    }

    // At the guess, before its symbol: true when the second thread's decode stands for the
    // rest of the channel. Otherwise the input is as it was, to decode on.
    bool JoinAtGuess() { return Settle(restartPending_ && EndsHere()); }

    // Ends the second thread's part: true when what it decoded stands (`taken`), its input then
    // the channel's; otherwise the plane is as if it had never run.
    bool Settle(bool taken) {
        RestartAhead::Shared& shared = *ahead_;
        ahead_ = nullptr;
        shared.OpenCoarse();
        if (!shared.claimed.exchange(true, std::memory_order_acq_rel)) return false;
        shared.verdict.store(taken ? RestartAhead::Shared::kTaken : RestartAhead::Shared::kRefused,
                             std::memory_order_release);
        shared.done.Wait();
        if (taken && shared.placed) {
            shared.TellRows();
            input_ = shared.end;
            return true;
        }
        if (shared.ahead) ClearAhead(shared);
        return false;
    }

    // What the second thread wrote: the finest level's bands from where its part began, each up
    // to the row after the last it finished.
    void ClearAhead(const RestartAhead::Shared& shared) {
        for (DetailBand band : kDetailBandOrder) {
            if (band < shared.from.band) continue;
            const BandRect rect = Rect(codedLevels_ - 1, band);
            const std::uint32_t done = shared.rowsDone[static_cast<int>(band)];
            ClearRows(rect, band == shared.from.band ? shared.from.row : 0, done + 1);
            if (done < rect.rows) return;
        }
    }

    void ClearRows(const BandRect& rect, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t r = from; r < std::min(to, rect.rows); ++r)
            std::memset(Row(rect.top + r) + rect.left, 0, rect.columns * sizeof(std::int16_t));
    }

    // False when the second thread is to stop.
    bool RowDone(int level, DetailBand band, std::uint32_t rows) {
        if (second_ != nullptr) {
            second_->rowsDone[static_cast<int>(band)] = rows;
            const int verdict = second_->verdict.load(std::memory_order_acquire);
            if (verdict == RestartAhead::Shared::kRefused) return false;
            if (verdict == RestartAhead::Shared::kTaken) second_->TellRows();
        } else if (rowDecoded_) {
            rowDecoded_(level, band, rows);
        }
        return true;
    }

    void Start() {
        StartModel(context_.model, context_.symbolCount);
        head_ = HeadOf(context_.model.cumFreq);
        input_.Start();
    }

    int Decode() { return input_.Decode(context_.model.cumFreq, head_); }

    void DecodeDetailBands() {
        const int levels = context_.levels;
        for (int level = 0; level < levels; ++level) {
            if (ahead_ != nullptr && level + 1 == codedLevels_ && GoAhead()) return;
            for (DetailBand band : kDetailBandOrder) {
                if (!DecodeDetailBand<false>(level, band, 0)) return;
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
        // Taken here, the restart is not where a second thread can guess it.
        if (ahead_ != nullptr)
            ahead_->verdict.store(RestartAhead::Shared::kRefused, std::memory_order_release);
        input_.cursor = static_cast<std::uint64_t>(channel_.restartOffset);
        Start();
        // An end symbol right after the restart ends the channel too: it stands for no value.
        const int first = Decode();
        return first == context_.endSymbol ? 0 : first;
    }

    // The second thread's next character, placed: false when those decoded have run out.
    bool NextPlaced(std::uint32_t& meaning) {
        if (next_ == runEnd_ && !NextRun()) return false;
        meaning = characters_[*next_++];
        return true;
    }

    bool NextRun() {
        const std::uint64_t index = Placed();
        if (index == symbols_->Count()) return false;
        const SegmentSymbols::Run run = symbols_->CharactersFrom(index);
        runIndex_ = index;
        runStart_ = next_ = run.characters;
        runEnd_ = run.characters + run.count;
        return true;
    }

    std::uint64_t Placed() const {
        return runIndex_ + static_cast<std::uint64_t>(next_ - runStart_);
    }

    // The band from row `from` on, its symbols decoded (or, `kPlaced`, the second thread's
    // characters placed); false when the channel's data ended within the band, or its part went
    // to the second thread. A position whose parent in the band of the level before
    // is a root or dead is dead: it takes no symbol and stays 0. The row is taken 64 positions
    // at a time, the live ones found from the parents' marks, and the word of marks for the
    // level after is made of the dead ones and the roots decoded. Inlined where it is called,
    // so that each caller keeps the arithmetic decoder's state in registers through the band:
    // called from two places, it would otherwise stay one function whose state is in memory,
    // loaded and stored again at every symbol, a tenth slower.
    template <bool kPlaced>
    [[gnu::always_inline]] bool DecodeDetailBand(int level, DetailBand band, std::uint32_t from) {
        const BandRect rect = Rect(level, band);
        UseBand(rect.index, true);
        const std::uint32_t guessRow =
            ahead_ != nullptr && level + 1 == codedLevels_ && band == DetailBand::LowerLeft
                ? RestartRow(rect.rows)
                : kNoRow;
        const bool hasParents = level > 0 && level < codedLevels_;
        const bool hasChildren = level + 1 < codedLevels_;
        TreeMaps::Pair maps = trees_.For(band);
        const std::uint32_t parentWords = TreeMaps::WordsFor(rect.columns / 2);
        const std::uint32_t childWords = TreeMaps::WordsFor(rect.columns);
        for (std::uint32_t r = from; r < rect.rows; ++r) {
            if (r == guessRow && JoinAtGuess()) return false;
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
                    std::uint32_t meaning;
                    if constexpr (kPlaced) {
                        if (!NextPlaced(meaning)) return false;
                    } else {
                        const int symbol = NextDetailSymbol();
                        if (symbol == 0) return false;
                        meaning = TakeSymbol(symbol);
                    }
                    segment[bit] = CoefficientOf(meaning);
                    roots |= std::uint64_t{meaning / kRootMark} << bit;
                }
                if (killed != nullptr) killed[w] = dead | roots;
            }
            if (!RowDone(level, band, r + 1)) return false;
        }
        // The finest level's marks are read by none, and a second thread may read the marks
        // of the level before.
        if (hasChildren) trees_.Swap(band);
        return true;
    }

    DecoderContext& context_;
    const ChannelParams& channel_;
    std::int16_t* const plane_;
    const int codedLevels_;
    bool restartPending_;
    TreeMaps& trees_;
    const RowsDecoded& rowDecoded_;
    RestartAhead::Shared* ahead_;  // until the guess is settled
    RestartAhead::Shared* const second_;
    ArithmeticInput input_{};
    static constexpr std::uint32_t kRootMark = 1u << 16;
    // The second thread's characters and the run of them being placed.
    SegmentSymbols* symbols_ = nullptr;
    std::uint64_t runIndex_ = 0;
    const std::uint8_t* runStart_ = nullptr;
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* runEnd_ = nullptr;

    ModelHead head_{};
    std::uint32_t characters_[256] = {};
};

std::uint64_t FinestLevelPositions(const DecoderContext& context) {
    const BandRect band = DetailBandRect(context.levels, context.paddedWidth, context.paddedHeight,
                                         context.levels - 1, DetailBand::UpperRight);
    return 3 * std::uint64_t{band.rows} * band.columns;
}

// Where the channel's data ended: the decoder takes whole bytes into its reservoir ahead of
// need, and its 16-bit value runs ahead of the last symbol decoded (an encoder's last bits are
// few and its file ends with them), so neither counts as needed.
std::uint64_t DataEnd(const DecoderContext& context) {
    const std::uint64_t ahead = static_cast<std::uint64_t>(context.decoder.available / 8) + 2;
    return context.cursor > ahead ? context.cursor - ahead : 0;
}

}  // namespace

// Without the room for what the threads share, the first decodes alone.
RestartAhead::RestartAhead(const DecoderContext& context, Channel channel)
    : shared_(new (std::nothrow) Shared(context, channel)) {}

RestartAhead::~RestartAhead() = default;

void RestartAhead::Run() {
    if (shared_ == nullptr) return;
    Shared& shared = *shared_;
    if (!ChannelDecoder::CanGoAhead(shared.context, shared.channel) ||
        shared.claimed.exchange(true, std::memory_order_acq_rel))
        return;
    const ChannelParams& params = shared.context.channels[ChannelIndex(shared.channel)];
    SegmentSymbols symbols(shared.context, static_cast<std::uint64_t>(params.restartOffset),
                           FinestLevelPositions(shared.context));
    // The characters need no marks: until the marks come, as far as the finest level could take.
    while (!shared.coarse.IsOpen() && !shared.Refused() &&
           symbols.DecodeSome(~std::uint64_t{0}, kAheadStep)) {
    }
    shared.coarse.Wait();
    if (shared.ahead) {
        TreeMaps lent(shared.parents);
        const RowsDecoded none;
        ChannelDecoder(shared.context, shared.channel, lent, none, nullptr, &shared)
            .PlaceAhead(symbols);
    }
    shared.done.Open();
}

bool DecodeChannelStream(DecoderContext& context, Channel channel, const RowsDecoded& rowDecoded,
                         RestartAhead* ahead) {
    RestartAhead::Shared* shared = ahead != nullptr ? ahead->shared_.get() : nullptr;
    const int codedLevels = context.levels - context.channels[ChannelIndex(channel)].omittedLevels;
    TreeMaps trees(context, codedLevels);
    if (trees.Valid()) ChannelDecoder(context, channel, trees, rowDecoded, shared).Run();
    // Whatever became of the decode, a second thread waits no longer.
    if (shared != nullptr) shared->OpenCoarse();
    if (!trees.Valid()) return false;
    NoteBytesNeeded(context, DataEnd(context));
    if (channel != Channel::Q) context.cursor = context.channels[ChannelIndex(channel)].nextOffset;
    return true;
}

}  // namespace kvr
