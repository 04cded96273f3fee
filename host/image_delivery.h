// What delivery does with a delivered file: the header read, the buffers with their margins,
// the fixed palette when asked for, the load (drawing each level into a window when given
// one), and the palette object of an 8-bit image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/plugin_instance.h"
#include "platform/win_api.h"

namespace kvr {

// Loads the named file into the record's image as delivery does, with the wait cursor shown
// during the load; any image the record held before is released first. True on success;
// otherwise the failure's message has been shown (after the cursor was restored) and the
// record holds no image buffers.
bool LoadDeliveredFile(PluginInstance& record, const char* fileName, HWND drawInto);

// The same for a file that arrived as the stream's bytes.
bool LoadDeliveredBytes(PluginInstance& record, const std::uint8_t* bytes, std::size_t size,
                        HWND drawInto);

// Releases the record's image: its palette (and the current palette when it is that one) and
// its buffers; imageComplete becomes 0.
void ReleaseImage(PluginInstance& record);

// Drops the bytes the record has kept of its stream.
void ReleaseStreamedBytes(PluginInstance& record);

}  // namespace kvr
