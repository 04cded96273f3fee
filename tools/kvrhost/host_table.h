// The host's function table that kvrhost offers the plug-in: its allocator, which counts what
// is outstanding and can be told to refuse, and nothing else the plug-in would use.
#pragma once

#include <cstddef>

#include "host/npapi.h"

namespace kvrhost {

NPNetscapeFuncs MakeHostTable();

// Blocks allocated by the plug-in through the table and not yet freed.
std::size_t OutstandingAllocations();

// Lets the next `successes` allocations succeed and refuses the rest; negative: all succeed.
void FailAllocationsAfter(int successes);

}  // namespace kvrhost
