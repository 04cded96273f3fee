// Rare values moved to values the channel uses often, where that costs less than keeping them.
//
// Every character of a channel's symbol table holds a frequency of at least 1 in its adaptive
// model for the whole channel, out of a total that runs from half the model's largest up to it:
// a value that comes a few times costs each of the channel's other symbols that share, about
// symbols / (3072 ln 2) bits in all (some 50 bits in 100 000 symbols), and its byte in the
// table. The low band's values spread over most of the values there are, each of them a few
// times, and the coarse levels' largest values too; the bits the quantization and the detail
// choices weigh count none of that. Here the values of a channel are taken from the rarest up:
// each occurrence goes to the nearby value, more frequent than its own, that costs the least in
// weighted squared error and bits; where all of them together cost less than the value's share,
// they move and the value leaves the table. A detail value keeps its sign and stays away from
// zero, so that the trees do not change, and all of a value's in the details go to the same
// one, which the scan then takes in its place; the details' zeros and roots stay, and so does
// every value they share.
//
// Only where the low band is a small part of the picture (kFewestLevels levels or more): where it
// is much of it, its fine quantization is what holds the picture, and it stays.
#pragma once

#include "encoder/band_quantizer.h"
#include "encoder/image_layout.h"
#include "encoder/sample_plane.h"
#include "encoder/zerotree_scan.h"

namespace kvr::encoder {

// `lowPassShift` is what the low band's coefficients were quantized with (RequantizeLowPass),
// `lambda` the price of a bit in the units of `channelWeight` times the synthesis gains (with
// their LineGains). `scan` is the channel's ScanChannel, whose symbols are counted, and which
// takes the values moved.
void MergeRareValues(const SamplePlane& coefficients, const ImageLayout& layout,
                     double channelWeight, double lambda, double lowPassShift,
                     QuantizedChannel& channel, ChannelScan& scan);

}  // namespace kvr::encoder
