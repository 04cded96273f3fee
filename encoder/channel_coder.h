// A channel's block: its symbol table and its arithmetic-coded data, in one segment or, with a
// restart, in two.
//
// The table lists the byte values the channel uses, the most frequent first, so that the
// decoder's model starts in the order it will settle into and its linear search stays short.
// Trailing zeros and roots are not coded when an end symbol is cheaper: a run of them ends the
// low band early, and in the details the end symbol ends the channel. An end symbol in the
// details never comes before a zerotree descendant of its own level: our decoder leaves the
// marks of such descendants in the plane rather than zeros (it clears only the finer levels).
// The first segment ends with an end symbol where the second begins: there the decoder turns
// to it and starts a fresh model. A second segment always begins with a value, since what a
// reader makes of an end symbol there differs. For a decoder's second thread it begins at the
// first position of the finest coded level that takes a symbol (where none does, at the first
// detail position of the finest coded level that has values).
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/zerotree_scan.h"

namespace kvr::encoder {

struct CodedChannel {
    std::vector<std::uint8_t> block;    // symbol count, symbol table, first coded segment
    std::vector<std::uint8_t> restart;  // the second segment; empty without one
};

// Where the channel's second segment starts, if it has one; only a channel with coded detail
// levels does.
enum class RestartAt {
    kNone,
    // Where a second thread of the decoder guesses it first, as above. The second thread decodes
    // the segment's symbols from the start while the first decodes the coarser levels, and
    // places them once their marks show where they go: the luminance takes about as long as
    // the longer of the two segments, and the coarser levels hold about half of its symbols in
    // photos, the finest level the rest. The first thread reaches the finest level just as the
    // marks are made, so that its verdict on the guess is immediate.
    kGuess,
    // From the row RestartRow of the finest coded level's lower-left band, where our encoder
    // put it before the second thread could decode ahead of the marks; a decoder guesses there
    // next, for the files written so.
    kFormerGuess,
    // At the first detail value, where the bits of the first ones, in each way, show that it
    // makes the channel smaller than one segment: the low band's values spread over most of the
    // table, a few times each, and in one segment their counts hold a share of the model all
    // through the coarse levels' details, whose values are mostly roots, zeros and small. A
    // fresh model learns those sooner (at 0.15 bits a pixel, 2% of a half-size photo's file).
    // A decoder's second thread takes no part there: the restart is behind it before the
    // coarse levels are decoded.
    kDetailsWhereSmaller,
};

CodedChannel CodeChannel(const ChannelScan& scan, RestartAt restart);

}  // namespace kvr::encoder
