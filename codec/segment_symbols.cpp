#include "codec/segment_symbols.h"

#include <algorithm>
#include <iterator>

#include "codec/adaptive_model.h"
#include "platform/memory_blocks.h"

namespace kvr {

// The model is kept as its frequencies and its order, from which the rest follows: a fifth of
// its size, so that chunks can be short and a decode again short too.
struct SegmentSymbols::Chunk {
    ArithmeticInput input;  // before the chunk's first character
    std::int16_t freq[257];
    std::uint8_t indexToChar[257];
    std::uint8_t characters[kChunkCharacters];
};

namespace {

std::uint64_t ChunksFor(std::uint64_t characters) {
    return characters / SegmentSymbols::kChunkCharacters + 1;
}

}  // namespace

SegmentSymbols::SegmentSymbols(const DecoderContext& context, std::uint64_t offset,
                               std::uint64_t most)
    : characters_(context.symbolCount),
      endSymbol_(context.endSymbol),
      most_(most),
      chunks_(static_cast<Chunk**>(AllocZeroed(ChunksFor(most) * sizeof(Chunk*)))) {
    StartModel(model_, characters_);
    head_ = HeadOf(model_.cumFreq);
    input_ = ArithmeticInput::From(context);
    input_.cursor = offset;
    input_.Start();
    failed_ = chunks_ == nullptr;
}

SegmentSymbols::~SegmentSymbols() {
    if (chunks_ == nullptr) return;
    for (std::uint64_t c = 0; c < ChunksFor(most_); ++c) FreeBlock(chunks_[c]);
    FreeBlock(chunks_);
}

bool SegmentSymbols::StartChunk(const ArithmeticInput& input) {
    Chunk* chunk = static_cast<Chunk*>(AllocFixed(sizeof(Chunk)));
    if (chunk == nullptr) {
        failed_ = true;
        return false;
    }
    chunk->input = input;
    std::copy(std::begin(model_.freq), std::end(model_.freq), chunk->freq);
    std::copy(std::begin(model_.indexToChar), std::end(model_.indexToChar), chunk->indexToChar);
    chunks_[count_ / kChunkCharacters] = chunk;
    return true;
}

// The decoder's state is copied into locals for the loop, so that it stays in registers: the
// characters are stored as bytes, which the compiler must otherwise assume overwrite it.
bool SegmentSymbols::DecodeSome(std::uint64_t limit, std::uint32_t step) {
    limit = std::min(limit, most_);
    const std::uint64_t stop = std::min(limit, count_ + step);
    ArithmeticInput input = input_;
    ModelHead head = head_;
    while (!ended_ && !failed_ && count_ < stop) {
        const std::uint64_t within = count_ % kChunkCharacters;
        if (within == 0 && !StartChunk(input)) break;
        std::uint8_t* const out = chunks_[count_ / kChunkCharacters]->characters;
        const std::uint64_t base = count_ - within;
        const std::uint64_t chunkEnd = std::min(stop, base + kChunkCharacters);
        std::uint64_t n = count_;
        for (; n < chunkEnd; ++n) {
            const int symbol = input.Decode(model_.cumFreq, head);
            if (symbol == endSymbol_) {
                ended_ = true;
                break;
            }
            out[n - base] = model_.indexToChar[symbol];
            UpdateModel(model_, characters_, symbol, head);
        }
        count_ = n;
    }
    input_ = input;
    head_ = head;
    return !ended_ && !failed_ && count_ < limit;
}

void SegmentSymbols::RestoreModel(const Chunk& chunk) {
    int cumulative = 0;
    for (int s = characters_ + 1; s >= 0; --s) {
        model_.freq[s] = chunk.freq[s];
        model_.cumFreq[s] = static_cast<std::int16_t>(cumulative);
        cumulative += chunk.freq[s];
    }
    for (int s = 1; s <= characters_; ++s) {
        model_.indexToChar[s] = chunk.indexToChar[s];
        model_.charToIndex[chunk.indexToChar[s]] = s;
    }
}

SegmentSymbols::Run SegmentSymbols::CharactersFrom(std::uint64_t index) const {
    const std::uint64_t within = index % kChunkCharacters;
    const std::uint64_t chunkEnd = std::min(count_, index - within + kChunkCharacters);
    return {chunks_[index / kChunkCharacters]->characters + within,
            static_cast<std::uint32_t>(chunkEnd - index)};
}

ArithmeticInput SegmentSymbols::InputAfter(std::uint64_t count, bool throughEnd) {
    if (count == count_ && throughEnd == ended_) return input_;
    // The end symbol, or characters past `count`, were decoded ahead: the chunk that holds the
    // next character is decoded again up to it.
    const Chunk& chunk = *chunks_[count / kChunkCharacters];
    ArithmeticInput input = chunk.input;
    RestoreModel(chunk);
    ModelHead head = HeadOf(model_.cumFreq);
    for (std::uint64_t n = count - count % kChunkCharacters; n < count; ++n)
        UpdateModel(model_, characters_, input.Decode(model_.cumFreq, head), head);
    return input;
}

}  // namespace kvr
