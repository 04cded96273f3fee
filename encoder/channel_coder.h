// A channel's block: its symbol table and its arithmetic-coded data, in one segment or, with a
// restart, in two.
//
// The table lists the byte values the channel uses, the most frequent first, so that the
// decoder's model starts in the order it will settle into and its linear search stays short.
// Trailing zeros and roots are not coded when an end symbol is cheaper: a run of them ends the
// low band early, and in the details the end symbol ends the channel. An end symbol in the
// details never comes before a zerotree descendant of its own level: our decoder leaves the
// marks of such descendants in the plane rather than zeros (it clears only the finer levels).
// With a restart, the
// first segment ends with an end symbol at the first position that takes a symbol from the row
// RestartRow of the finest coded level's lower-left band on (where none does, at the first
// detail position of the finest coded level that has values), where the decoder turns to the
// second segment and starts a fresh model; the second segment always begins with a value,
// since what a reader makes of an end symbol there differs.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/zerotree_scan.h"

namespace kvr::encoder {

struct CodedChannel {
    std::vector<std::uint8_t> block;    // symbol count, symbol table, first coded segment
    std::vector<std::uint8_t> restart;  // the second segment; empty without one
};

// With `restart`, the channel gets a second segment if it has coded detail levels.
CodedChannel CodeChannel(const ChannelScan& scan, bool restart);

}  // namespace kvr::encoder
