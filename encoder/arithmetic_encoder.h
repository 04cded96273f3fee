// The arithmetic encoder that mirrors the decoder of the coded data: the same 16-bit code
// values and interval arithmetic, output bits packed into bytes lowest first.
//
// Where the decoder doubles an interval lying in one half of the code space, the encoder emits
// that half's bit; where the interval straddles the middle within the second and third
// quarters, the bit is not yet known and is counted as pending, to follow as the opposite of
// the next known bit. Finishing emits two bits that place the decoder's value inside the final
// interval whatever bits follow them, so bytes after the coded data never change what decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/decoder_context.h"

namespace kvr::encoder {

class ArithmeticEncoder {
  public:
    explicit ArithmeticEncoder(std::vector<std::uint8_t>& output) : output_(output) {}

    // Codes `symbol` (1..characters + 1) with the model's current frequencies. Defined inline
    // where its callers are, in arithmetic_encoder.cpp: a call for each symbol would cost a
    // tenth of the coding.
    inline void Encode(const AdaptiveModel& model, int symbol);

    // Flushes the final interval and the last partial byte.
    void Finish();

  private:
    // The low `count` (0 to 32) of `bits`, the lowest first.
    void PutBits(std::uint32_t bits, int count) {
        bits_ |= std::uint64_t{bits & ((std::uint64_t{1} << count) - 1)} << bitCount_;
        bitCount_ += count;
        for (; bitCount_ >= 8; bitCount_ -= 8, bits_ >>= 8)
            output_.push_back(static_cast<std::uint8_t>(bits_));
    }
    void PutBitAndPending(int bit);

    std::vector<std::uint8_t>& output_;
    std::int32_t low_ = 0;
    std::int32_t high_ = 65535;
    std::int64_t pendingBits_ = 0;
    std::uint64_t bits_ = 0;  // bits not yet in a byte of the output, the first lowest
    int bitCount_ = 0;
};

// Codes a channel's characters with its own adaptive model, as the decoder will read them.
class SymbolWriter {
  public:
    SymbolWriter(std::vector<std::uint8_t>& output, int characters);

    // Codes `count` characters (positions in the symbol table, 0..characters - 1).
    void PutCharacters(const std::uint8_t* characters, std::size_t count);
    void PutCharacter(int ch) {
        const auto character = static_cast<std::uint8_t>(ch);
        PutCharacters(&character, 1);
    }
    void PutEnd();
    void Finish() { coder_.Finish(); }

  private:
    AdaptiveModel model_{};
    int characters_;
    ArithmeticEncoder coder_;
};

}  // namespace kvr::encoder
