// The chrominance contributions of the YIQ to RGB conversion, as tables over the chrominance
// values -256..255, so that converting a pixel takes only additions and lookups.
//
// Entry v of a table with factor K is floor(K v / 1024); K / 1024 are the conversion's
// coefficients 0.956, 0.621, -0.272, -0.647, -1.106 and 1.703.
#pragma once

#include <array>
#include <cstdint>

namespace kvr {

inline constexpr int kChromaMin = -256;
inline constexpr int kChromaMax = 255;

class ChromaTable {
  public:
    explicit constexpr ChromaTable(int factor) : factor_(factor), entries_{} {
        for (int v = kChromaMin; v <= kChromaMax; ++v) {
            entries_[v - kChromaMin] = static_cast<std::int16_t>(Compute(factor, v));
        }
    }
    // v must lie in -256..255.
    constexpr int operator[](int v) const { return entries_[v - kChromaMin]; }

    // The same entry computed, as loops over many pixels at once do it.
    static constexpr int Compute(int factor, int v) { return (factor * v) >> 10; }
    constexpr int factor() const { return factor_; }

  private:
    int factor_;
    std::array<std::int16_t, kChromaMax - kChromaMin + 1> entries_;
};

inline constexpr ChromaTable redFromI{979};
inline constexpr ChromaTable redFromQ{636};
inline constexpr ChromaTable greenFromI{-279};
inline constexpr ChromaTable greenFromQ{-662};
inline constexpr ChromaTable blueFromI{-1133};
inline constexpr ChromaTable blueFromQ{1744};

}  // namespace kvr
