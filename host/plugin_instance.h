// The record of one embedded image, shared by the callbacks and the window's handlers.
#pragma once

#include <cstdint>

class CPalette;
struct kvr_decoder;

namespace kvr {

class PluginWindow;

struct PluginInstance {
    PluginWindow* window;     // the object that has taken over the host's child window
    double compressionRatio;  // decoded pixel-array size / compressed file size
    double decompTime;        // seconds that delivering and decoding took
    double xScale;            // window width / image width at the last paint
    double yScale;            // window height / image height at the last paint
    std::int16_t windowWidth;
    std::int16_t windowHeight;
    std::int16_t originalBpp;  // 8 for grey images, 24 for colour
    std::int32_t dither;
    std::int32_t incremental;
    std::int32_t colormap;
    std::uint8_t* colorTable;  // the copy of the fixed palette handed to decoding
    std::uint8_t* bitmap;      // the decoded packed bitmap
    std::uint8_t* compressedData;
    std::int32_t imageComplete;
    std::int32_t fileSize;
    std::int32_t bitmapSize;
    CPalette* palette;         // for an 8-bit image
    kvr_decoder* streamed;     // the bytes the stream has pushed through NPP_Write so far
    std::int32_t embedDither;  // what the EMBED asked; `dither` is the choice for this image
};

// The palette made current last, which painting selects: module-wide, shared by all
// instances.
extern CPalette* currentPalette;

// A record in its state at creation: every flag on, the scales 1.0, nothing held.
PluginInstance NewPluginInstance();

// Sets the flags of the EMBED parameters "dither", "incremental" and "colormap" that say
// "false", ignoring letter case; nothing else changes a flag. "dither" sets `embedDither` and
// `dither` alike.
void ReadEmbedParameters(PluginInstance& record, std::int16_t argc, char** argn, char** argv);

// Releases what the record holds (image, palette, window); never the record itself.
void KillWindow(PluginInstance* record);

}  // namespace kvr
