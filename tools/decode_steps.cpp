/*
 * Copies the options into the instance record, then lets the plug-in's own loader fill it from the
 * file.
 */
#include "tools/decode_steps.h"

namespace kvrtool {

bool DecodeFile(const char* fileName, const DecodeOptions& options, DecodedFile& out) {
    out.dither = options.dither;
    out.colormap = options.colormap;
    out.incremental = 0;
    return LoadDeliveredFile(out, fileName, nullptr);
}

}  // namespace kvrtool
