// The folders in which the host keeps each stream's cache file while the plug-in reads it. Each
// is removed once its delivery is over; one left by a run that was killed mid-delivery is
// removed by the next run.
#pragma once

#include <string>

namespace kvrhost {

// The start of a cache folder's name: it carries the number of the process that made it.
std::string CacheFolderPrefix();

// Removes the cache folders in the temporary folder whose process no longer runs. Only folders
// are taken, never a link of such a name, and on systems with owners only one's own.
void RemoveAbandonedCacheFolders();

}  // namespace kvrhost
