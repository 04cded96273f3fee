// Writing a tool's output file so that a failed write never leaves a partial file behind: the
// bytes go to a new file beside the output, which is renamed over it once they are all written.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "support/status.h"

namespace kvr::tool {

// Writes `name` ("-" for standard output) with `write`, which returns false when it fails. The
// output keeps its old contents, if it had any, unless every byte was written. A name that is
// no regular file (a device, a FIFO) is written in place, and a link is followed to its file.
Status WriteOutputFile(const std::string& name, const std::function<bool(std::FILE*)>& write);

}  // namespace kvr::tool
