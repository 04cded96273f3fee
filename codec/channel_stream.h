// Decoding one channel's coded data into subband coefficients in its plane.
//
// The coded data is one arithmetic-coded sequence of symbols over the channel's table of byte
// values, in scan order: the low-pass band row by row, then for each level from the coarsest
// the upper-right, lower-left and lower-right bands, row by row. A value is its byte minus 128,
// rescaled by its band's factors. In a detail band the value -127 is a zerotree root: the
// position and all its descendants in the finer coded levels are zero, and the descendants
// take no symbol. The end symbol ends the low-pass band, or in a detail band the whole channel,
// unless the channel has a restart segment not yet taken: then the decoder starts afresh at the
// segment's offset, with a new model, and goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "codec/band_layout.h"
#include "codec/decoder_context.h"

namespace kvr {

// Decodes the channel from the cursor into its plane, which must be zero: only the positions
// that take a symbol are written. Leaves the cursor at the next channel's block (the
// nextOffset of Y after Y, of I after I); after Q it stays where decoding stopped. Data that
// ends early decodes as zero; false only when the map of the zerotrees cannot be had.
// `rowDecoded`, when given, is told of each row of a detail band as it is done (the band's
// rows so far), so that other threads can work behind the decode.
using RowsDecoded = std::function<void(int level, DetailBand band, std::uint32_t rows)>;

// A channel's restart segment decoded on a second thread while the first segment decodes on
// the thread of DecodeChannelStream. The segment's symbols need nothing of the first segment:
// the second thread decodes them from the start at once, as many as the finest level could
// take. Which positions they go to is known once the coarser levels are decoded. The first
// thread then looks at once where our encoder restarts, at the finest level's first position
// that takes a symbol, which it has just reached; where the first segment goes on there, the
// guess is the first position from the row RestartRow of the finest level's lower-left band on,
// where files written before restart. From the guess on, the second thread places the symbols
// into a part of the plane that the first segment does not reach. Where the first segment's end
// symbol turns out to lie elsewhere, or there is none, what the second thread wrote is cleared
// and the first thread decodes on as it would alone: the plane is the same whatever the file,
// and so is where its data ends. Made before either thread starts, from the context as
// DecodeChannelStream takes it, and given to DecodeChannelStream, which a Run that has started
// waits for; the second thread's rows are told to DecodeChannelStream's `rowDecoded` once the
// guess has been confirmed, in band order, on either thread.
class RestartAhead {
  public:
    RestartAhead(const DecoderContext& context, Channel channel);
    ~RestartAhead();
    RestartAhead(const RestartAhead&) = delete;
    RestartAhead& operator=(const RestartAhead&) = delete;

    // The second thread's part. The first thread never waits for a second thread that has not
    // started: Run may come after DecodeChannelStream has returned, and then does nothing.
    void Run();

    struct Shared;

  private:
    friend bool DecodeChannelStream(DecoderContext&, Channel, const RowsDecoded&, RestartAhead*);
    std::unique_ptr<Shared> shared_;
};

// With `ahead`, a RestartAhead of the channel whose Run another thread may take.
[[nodiscard]] bool DecodeChannelStream(DecoderContext& context, Channel channel,
                                       const RowsDecoded& rowDecoded = {},
                                       RestartAhead* ahead = nullptr);

// A band's two factors: for values above 0 and for values of 0 and below.
struct BandScales {
    float positive;
    float negative;
};

BandScales ScalesOfBand(const ChannelParams& channel, int band);

// trunc(value x factor), of the exact product, kept to its low 16 bits.
std::int16_t Coefficient(int value, BandScales scales);

}  // namespace kvr
