// The quantizer's entry points on pixels, palettes and colour counts of the input's choosing:
// kvr::QuantizeToBuffer, kvr::QuantizeInPlace and the palette step after decoding,
// kvr::ConvertToIndexedImage.
//
// Input: the entry point, width and height (0 to 47), dither, the given-palette flag, the
// colour count (0 to 299), then 768 palette bytes and the pixels (repeated to fill the
// picture). A failure must leave every buffer as it was; a success must give indices into the
// palette it reports, each the nearest entry to its pixel's cell when nothing is dithered.
#include <algorithm>
#include <cstdint>

#include "codec/image_geometry.h"
#include "fuzz/fuzz_support.h"
#include "platform/memory_blocks.h"
#include "platform/win_api.h"
#include "render/indexed_image.h"
#include "render/palette_quantizer.h"
#include "render/palette_tables.h"

namespace kvr {
namespace {

using fuzz::Require;
using Bytes = std::vector<std::uint8_t>;

// CallOf casts a number below 3 straight to this type, so the order of the names decides which
// input value picks which entry point.
enum class Entry { ToBuffer, InPlace, IndexedImage };

// One call as the input describes it. The palette and pixels here stay as the reference: the
// quantizer works on copies of them, and the checks compare those copies with these afterwards.
struct Call {
    Entry entry;
    DecoderContext context{};
    DitherMode dither;
    int givenPalette;
    int colours;
    Bytes palette;
    Bytes pixels;
};

// Fills `size` bytes from the source, repeating it; zeros when it is empty.
Bytes Repeated(const Bytes& source, std::size_t size) {
    Bytes bytes(size, 0);
    // Three source bytes 1, 2, 3 stretched to five give 1, 2, 3, 1, 2. The test for an empty
    // source also keeps the remainder from dividing by zero.
    for (std::size_t i = 0; i < size && !source.empty(); ++i) bytes[i] = source[i % source.size()];
    return bytes;
}

// Squared distance from the centre of the pixel's cell, not from the pixel itself, to a palette
// entry, both in blue, green, red order. The factors 1, 3 and 2 are squared too, so differences of
// 2 in blue, 1 in green and 1 in red give 4 + 9 + 4 = 17.
int Distance(const std::uint8_t* pixel, const Bytes& palette, int entry) {
    const int blue = BlueCentre(pixel[0] >> kBlueCellShift) - palette[3 * entry];
    const int green = 3 * (GreenCentre(pixel[1] >> kGreenCellShift) - palette[3 * entry + 1]);
    const int red = 2 * (RedCentre(pixel[2] >> kRedCellShift) - palette[3 * entry + 2]);
    return blue * blue + green * green + red * red;
}

// Entry 0 is measured without a test, so with any pixels to check there must be at least one
// entry.
void RequireNearest(const Bytes& pixels, const Bytes& palette, const std::uint8_t* indices,
                    std::size_t count, int entries) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* pixel = &pixels[3 * i];
        int nearest = Distance(pixel, palette, 0);
        for (int entry = 1; entry < entries; ++entry)
            nearest = std::min(nearest, Distance(pixel, palette, entry));
        // Distances are compared rather than indices, so when two entries are equally near, either
        // one is accepted.
        Require(Distance(pixel, palette, indices[i]) == nearest,
                "an undithered pixel gets the nearest palette entry to its cell");
    }
}

// Checks one result, where 0 means failure and anything else is the number of palette entries in
// use. The palette and pixels passed in are those after the call; the ones before it are in
// `call`.
void RequireQuantized(const Call& call, int result, const Bytes& palette, const Bytes& pixels,
                      const std::uint8_t* indices) {
    const std::size_t count = pixels.size() / 3;
    if (result == 0) {
        Require(palette == call.palette, "a failed call leaves the palette");
        Require(pixels == call.pixels, "a failed call leaves the pixels");
        return;
    }
    Require(call.colours >= 3 && call.colours <= 256, "only 3 to 256 colours can succeed");
    // With a given palette an empty picture may still succeed, since nothing has to be chosen from
    // its pixels.
    Require(count > 0 || call.givenPalette == 1, "no palette is chosen from no pixels");
    if (call.givenPalette == 1) {
        Require(result == call.colours, "a given palette is used whole");
        Require(palette == call.palette, "a given palette is only read");
    } else {
        Require(result >= 1 && result <= call.colours, "a chosen palette has 1 to colours entries");
        // With a result of 5, the bytes from 15 to the end must be unchanged. The check above
        // keeps the result at 256 or less, so the offset stays inside the palette.
        Require(std::equal(palette.begin() + 3 * result, palette.end(),
                           call.palette.begin() + 3 * result),
                "entries beyond the chosen palette are left");
    }
    // This has to come before the nearest-entry check, which uses each index to read the palette.
    for (std::size_t i = 0; i < count; ++i)
        Require(indices[i] < result, "every index lies in the palette");
    // The original pixels are used because QuantizeInPlace has by now written its indices over the
    // start of the others.
    if (call.dither == DitherMode::None)
        RequireNearest(call.pixels, palette, indices, count, result);
}

void RunQuantizer(const Call& call) {
    Bytes palette = call.palette;
    Bytes pixels = call.pixels;
    const std::size_t count = pixels.size() / 3;
    if (call.entry == Entry::ToBuffer) {
        // The buffer starts with a known filler so that indices written before a failure show up.
        Bytes indices(count, 0xEE);
        const int result =
            QuantizeToBuffer(call.context, pixels.data(), indices.data(), call.dither,
                             call.givenPalette, palette.data(), call.colours);
        if (result == 0) Require(indices == Bytes(count, 0xEE), "a failed call writes no index");
        RequireQuantized(call, result, palette, pixels, indices.data());
    } else {
        const int result = QuantizeInPlace(call.context, pixels.data(), call.dither,
                                           call.givenPalette, palette.data(), call.colours);
        // In place, the indices take one byte per pixel at the front of the pixel buffer, so the
        // first `count` bytes are copied out for the checks.
        const Bytes indices(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count));
        RequireQuantized(call, result, palette, pixels, indices.data());
    }
}

// The decoded image of the context's size and depth in a block of exactly its size, so that
// any step outside it is caught.
void RunIndexedImage(Call& call) {
    DecoderContext& context = call.context;
    context.bitsPerPixel = context.colourType == kColourTypeGrey ? 8 : 24;
    // The row sizes depend on the depth set just above, and imageBytes is read only after this
    // call.
    ComputeRowSizes(context);
    const std::size_t bytes = static_cast<std::size_t>(context.imageBytes);
    auto* image = static_cast<std::uint8_t*>(AllocFixed(bytes));
    // The pixels are repeated again to fill the block, whose size can differ from three bytes per
    // pixel, as it does for grey at 8 bits.
    const Bytes decoded = Repeated(call.pixels, bytes);
    std::copy(decoded.begin(), decoded.end(), image);
    context.outputBits = image;
    Bytes palette = call.palette;
    const bool converted = ConvertToIndexedImage(context, palette.data());
    const int type = context.colourType;
    Require(!converted || type == 61 || type == 62 || type == 622,
            "only colour types 61, 62 and 622 are converted");
    // The palette may change only when the conversion succeeds and chose the colours itself.
    if (!converted || context.usePalette != 0) {
        Require(palette == call.palette, "a failed or handed-in palette is left");
    }
    if (!converted)
        Require(std::equal(decoded.begin(), decoded.end(), image),
                "a failed conversion leaves the image");
    // The block has to go before TestOneInput checks that nothing is left.
    FreeBlock(image);
}

// The order of these reads is the input's layout, so moving one changes what every stored input
// means.
Call CallOf(fuzz::InputReader& input) {
    Call call;
    call.entry = static_cast<Entry>(input.Below(3));
    call.context.width = input.Byte() % 48;
    call.context.height = input.Byte() % 48;
    // A remainder of 1 turns dithering on; 0 and 2 both leave it off.
    call.dither = input.Byte() % 3 == 1 ? DitherMode::FloydSteinberg : DitherMode::None;
    call.givenPalette = input.Flag() ? 1 : 0;
    call.colours = input.Below(300);
    // The 16-bit value is read even when one of the three fixed types is then picked, so the
    // palette bytes start at the same place either way.
    const std::int16_t colourTypes[] = {61, 62, 622, static_cast<std::int16_t>(input.U16())};
    call.context.colourType = colourTypes[input.Below(4)];
    // ConvertToIndexedImage gets no dither or palette arguments, so the same choices are repeated
    // in the context for it.
    call.context.usePalette = call.givenPalette;
    call.context.ditherOn = call.dither == DitherMode::FloydSteinberg;
    call.palette = Repeated(input.Bytes(kPaletteBytes), kPaletteBytes);
    // At most 47 * 47 = 2209 pixels, or 6627 bytes; a width or height of 0 gives an empty picture.
    const std::size_t pixels = std::size_t{call.context.width} * call.context.height;
    call.pixels = Repeated(input.Rest(), 3 * pixels);
    return call;
}

}  // namespace

namespace fuzz {

int Initialize() {
    return 0;
}

int TestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    Call call = CallOf(input);
    // Counted before the entry point runs, so that whatever it leaves behind shows as a difference
    // afterwards.
    const fuzz::LiveObjects before = fuzz::CountLiveObjects();
    if (call.entry == Entry::IndexedImage) {
        RunIndexedImage(call);
    } else {
        RunQuantizer(call);
    }
    fuzz::RequireNothingLeft(before);
    return 0;
}

}  // namespace fuzz
}  // namespace kvr
