#include "codec/decoder_context.h"

int ChannelIndex(char letter) {
    switch (letter) {
        case 'i':
        case 'I':
            return 1;
        case 'q':
        case 'Q':
            return 2;
        default:
            return 0;
    }
}

std::int16_t* ChannelPlane(const DecoderContext& context, char letter) {
    std::int16_t* const planes[kChannelCount] = {context.planeY, context.planeI, context.planeQ};
    return planes[ChannelIndex(letter)];
}
