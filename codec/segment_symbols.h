// The characters of one segment of a channel's coded data, decoded before it is known which
// positions they go to.
//
// A segment is one adaptive model and one arithmetic decoder over the channel's table, started
// afresh at the segment's offset, so the sequence of its characters does not depend on where
// they go: the zerotrees decide only which position takes the next one, and the end symbol ends
// the segment wherever it comes. A thread can therefore decode a restart segment while the
// marks that place it are still being made, and place its characters once they are.
//
// The characters are kept a byte each, in chunks taken as the segment goes on, so that a
// segment holds the memory of its length and not of the most it could take. Each chunk begins
// with the decoder and the model as they stood before its first character: where the positions
// run out before the characters decoded ahead of them, the input as a decode that stopped there
// would have left it is had again from the chunk's start, which tells how many bytes the data
// needed.
#pragma once

#include <cstdint>

#include "codec/arithmetic_decoder.h"
#include "codec/decoder_context.h"

namespace kvr {

class SegmentSymbols {
  public:
    // Short enough that decoding a chunk again costs little at the end of a thread's part.
    static constexpr std::uint32_t kChunkCharacters = 1u << 14;

    // The segment at `offset` of the context's data, over its table, of at most `most`
    // characters: as many as there are positions for them.
    SegmentSymbols(const DecoderContext& context, std::uint64_t offset, std::uint64_t most);
    ~SegmentSymbols();
    SegmentSymbols(const SegmentSymbols&) = delete;
    SegmentSymbols& operator=(const SegmentSymbols&) = delete;

    // Decodes on, up to `limit` characters in all (at most `most`) and at most `step` more;
    // false once there is nothing more to decode below the limit: the end symbol has come, or
    // a chunk could not be had (Failed).
    bool DecodeSome(std::uint64_t limit, std::uint32_t step);

    std::uint64_t Count() const { return count_; }
    // Whether the end symbol came after the Count() characters.
    bool Ended() const { return ended_; }
    bool Failed() const { return failed_; }

    // The characters from the one at `index` (below Count()) to the end of its chunk or of
    // those decoded.
    struct Run {
        const std::uint8_t* characters;
        std::uint32_t count;
    };
    Run CharactersFrom(std::uint64_t index) const;

    // The input after the first `count` characters (at most Count()), and after the end
    // symbol when `throughEnd`, which needs Ended() and all of them: where a decode that took
    // as many would have stopped. The last call on the segment: it may take the model.
    ArithmeticInput InputAfter(std::uint64_t count, bool throughEnd);

  private:
    struct Chunk;

    bool StartChunk(const ArithmeticInput& input);
    void RestoreModel(const Chunk& chunk);

    AdaptiveModel model_{};
    ModelHead head_{};
    ArithmeticInput input_{};
    const int characters_;
    const int endSymbol_;
    const std::uint64_t most_;
    Chunk** chunks_;
    std::uint64_t count_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace kvr
