#include "codec/channel_stream.h"

#include <cmath>

#include "codec/adaptive_model.h"
#include "codec/arithmetic_decoder.h"
#include "codec/band_layout.h"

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

void MarkZeroTree(const DecoderContext& context, std::int16_t* plane, std::uint32_t row,
                  std::uint32_t column, int firstLevel, std::int16_t marker, int endLevel) {
    std::uint64_t size = 2;
    std::uint64_t top = 2 * std::uint64_t{row};
    std::uint64_t left = 2 * std::uint64_t{column};
    for (int level = firstLevel; level < endLevel; ++level) {
        if (top + size > context.paddedHeight || left + size > context.paddedWidth) return;
        for (std::uint64_t r = top; r < top + size; ++r) {
            std::int16_t* line = plane + r * context.paddedWidth;
            for (std::uint64_t c = left; c < left + size; ++c) line[c] = marker;
        }
        size *= 2;
        top *= 2;
        left *= 2;
    }
}

namespace {

class ChannelDecoder {
  public:
    ChannelDecoder(DecoderContext& context, Channel channel)
        : context_(context),
          channel_(context.channels[ChannelIndex(channel)]),
          plane_(ChannelPlane(context, channel)),
          codedLevels_(context.levels - channel_.omittedLevels),
          restartPending_(channel_.restartOffset > 0) {}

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

    // False when the channel's data ended within the band.
    bool DecodeDetailBand(int level, DetailBand band) {
        const BandRect rect = DetailBandRect(context_.levels, context_.paddedWidth,
                                             context_.paddedHeight, level, band);
        UseBand(rect.index);
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            std::int16_t* line = Row(r);
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c) {
                if (line[c] == kZeroTreeMarker) {
                    line[c] = 0;
                    continue;
                }
                const int symbol = NextDetailSymbol();
                if (symbol == 0) {
                    ClearMarkersFrom(level, band, r, c);
                    return false;
                }
                const int byte = TakeSymbol(symbol);
                if (byte - kValueBias == kZeroTreeRoot) {
                    line[c] = 0;
                    MarkZeroTree(context_, plane_, r, c, level + 1, kZeroTreeMarker, codedLevels_);
                    markersWritten_ = true;
                } else {
                    line[c] = coefficients_[byte];
                }
            }
        }
        return true;
    }

    // The data ended at (row, column) of a band: every position from there on in scan order
    // is unreached, holding either 0 or the marker of a root met earlier, which stands for 0.
    void ClearMarkersFrom(int level, DetailBand band, std::uint32_t row, std::uint32_t column) {
        if (!markersWritten_) return;
        const int levels = context_.levels;
        bool reached = true;  // the bands of the scan before `band` of `level`
        for (int n = level; n < levels; ++n) {
            for (DetailBand b : kDetailBandOrder) {
                if (n == level && b == band) reached = false;
                if (reached) continue;
                const BandRect rect =
                    DetailBandRect(levels, context_.paddedWidth, context_.paddedHeight, n, b);
                const bool stopped = n == level && b == band;
                for (std::uint32_t r = stopped ? row : rect.top; r < rect.top + rect.rows; ++r) {
                    std::int16_t* line = Row(r);
                    const std::uint32_t first = stopped && r == row ? column : rect.left;
                    for (std::uint32_t c = first; c < rect.left + rect.columns; ++c) {
                        if (line[c] == kZeroTreeMarker) line[c] = 0;
                    }
                }
            }
        }
    }

    DecoderContext& context_;
    const ChannelParams& channel_;
    std::int16_t* const plane_;
    const int codedLevels_;
    bool restartPending_;
    bool markersWritten_ = false;
    ArithmeticInput input_{};
    std::int16_t coefficients_[256] = {};
};

}  // namespace

void DecodeChannelStream(DecoderContext& context, Channel channel) {
    ChannelDecoder(context, channel).Run();
    if (channel != Channel::Q) context.cursor = context.channels[ChannelIndex(channel)].nextOffset;
}

}  // namespace kvr
