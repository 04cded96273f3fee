// The steps by which the plug-in turns a delivered file into the image it shows, run without a
// window, with the plug-in's messages.
#pragma once

#include "host/image_delivery.h"

namespace kvrtool {

struct DecodeOptions {
    bool dither = true;
    bool colormap = true;
};

// An instance's record holding a delivered image, released with the object.
class DecodedFile : public PluginInstance {
  public:
    DecodedFile() : PluginInstance(NewPluginInstance()) {}
    ~DecodedFile() { ReleaseImage(*this); }
    DecodedFile(const DecodedFile&) = delete;
    DecodedFile& operator=(const DecodedFile&) = delete;
};

// True when the file was decoded into `out`; otherwise the plug-in's message has been shown.
bool DecodeFile(const char* fileName, const DecodeOptions& options, DecodedFile& out);

}  // namespace kvrtool
