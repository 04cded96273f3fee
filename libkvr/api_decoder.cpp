// The decoder object's functions: options, input, the level hook, the decode and the bitmap.
#include <algorithm>
#include <bit>
#include <new>

#include "codec/decoder_context.h"
#include "codec/header_check.h"
#include "libkvr/decoder_object.h"
#include "platform/memory_blocks.h"
#include "render/packed_bitmap.h"

namespace kvr {
namespace {

// A denominator of up to 2^10, the most levels a picture has.
constexpr int kMaxScaleShift = 10;

// Real displays have 1, 4, 8, 15, 16, 24 or 32 bits per pixel; any depth from 1 to 32 is taken.
bool IsDisplayDepth(int bits) {
    // Zero and negative depths are refused as well as those above 32, so
    // kvr_decoder_set_display_depth never stores one.
    return bits >= 1 && bits <= 32;
}

// Checks the input's header with the decoder's pixel limit, filling the context's sizes.
kvr_status CheckInput(const kvr_decoder& decoder, DecoderContext& context) {
    // The context borrows the decoder's input pointer and copies nothing, so the input must
    // outlive the context.
    context.fileData = decoder.input;
    context.fileLength = decoder.inputSize;
    return CheckHeader(context, decoder.settings.maxPixels);
}

// Clears only the pointer and frees no memory. The functions that hand out a picture take a null
// bitmap to mean there is none and return KVR_ERROR_INVALID_ARGUMENT.
void ForgetPicture(kvr_decoder& decoder) {
    decoder.bitmap = nullptr;
}

}  // namespace
}  // namespace kvr

kvr_decoder::~kvr_decoder() {
    // Only the block that decode allocated is freed here. A buffer from
    // kvr_decoder_set_bitmap_buffer and memory from kvr_decoder_set_input stay the caller's.
    FreeBlock(ownBitmap);
}

extern "C" {

kvr_status kvr_decoder_create(kvr_decoder** decoder) {
    if (decoder == nullptr) return KVR_ERROR_INVALID_ARGUMENT;
    *decoder = new (std::nothrow) kvr_decoder();
    // When memory runs out, the caller's pointer has already been set to null, because the nothrow
    // new returns null instead of throwing.
    return *decoder == nullptr ? KVR_ERROR_OUT_OF_MEMORY : KVR_OK;
}

void kvr_decoder_destroy(kvr_decoder* decoder) {
    // Deleting null does nothing, so a null decoder is accepted.
    delete decoder;
}

kvr_status kvr_decoder_set_display_depth(kvr_decoder* decoder, int bits) {
    if (decoder == nullptr || !kvr::IsDisplayDepth(bits)) return KVR_ERROR_INVALID_ARGUMENT;
    // Only the setting changes. A picture already decoded stays available, and the new depth
    // counts from the next decode.
    decoder->settings.displayBitsPerPixel = bits;
    return KVR_OK;
}

kvr_status kvr_decoder_set_dither(kvr_decoder* decoder, int on) {
    // Only 0 and 1 are taken; any other value is an error and leaves the setting as it was.
    if (decoder == nullptr || (on != 0 && on != 1)) return KVR_ERROR_INVALID_ARGUMENT;
    decoder->settings.dither = on == 1;
    return KVR_OK;
}

kvr_status kvr_decoder_set_colormap(kvr_decoder* decoder, int on) {
    if (decoder == nullptr || (on != 0 && on != 1)) return KVR_ERROR_INVALID_ARGUMENT;
    decoder->settings.colormap = on == 1;
    return KVR_OK;
}

kvr_status kvr_decoder_set_max_pixels(kvr_decoder* decoder, uint64_t max_pixels) {
    // A limit of zero is refused instead of being read as no limit.
    if (decoder == nullptr || max_pixels == 0) return KVR_ERROR_INVALID_ARGUMENT;
    decoder->settings.maxPixels = max_pixels;
    return KVR_OK;
}

kvr_status kvr_decoder_set_threads(kvr_decoder* decoder, int threads) {
    if (decoder == nullptr || threads < 1) return KVR_ERROR_INVALID_ARGUMENT;
    decoder->settings.threads = threads;
    return KVR_OK;
}

kvr_status kvr_decoder_set_scale(kvr_decoder* decoder, int denominator) {
    // The bit test keeps powers of two only: 8 & 7 is 0 and passes, while 6 & 5 is 4 and fails.
    // The range check comes first, so the test never sees zero or a negative value.
    if (decoder == nullptr || denominator < 1 || denominator > (1 << kvr::kMaxScaleShift) ||
        (denominator & (denominator - 1)) != 0)
        return KVR_ERROR_INVALID_ARGUMENT;
    kvr::ForgetPicture(*decoder);
    // The setting holds the power, not the denominator: 8 has three trailing zero bits and is
    // stored as 3, and 1 is stored as 0.
    decoder->settings.reduction = std::countr_zero(static_cast<unsigned>(denominator));
    return KVR_OK;
}

// Keeps the caller's pointer without copying, so the memory must stay valid and unchanged while
// the decoder uses it. Null with size 0 leaves the decoder with an empty input.
kvr_status kvr_decoder_set_input(kvr_decoder* decoder, const void* data, size_t size) {
    if (decoder == nullptr || (data == nullptr && size != 0)) return KVR_ERROR_INVALID_ARGUMENT;
    kvr::ForgetPicture(*decoder);
    decoder->appended.clear();
    decoder->input = static_cast<const std::uint8_t*>(data);
    decoder->inputSize = size;
    return KVR_OK;
}

// Grows the input by size bytes, held in the decoder's own vector. After 100 bytes from
// kvr_decoder_set_input, appending 20 leaves a 120-byte input that no longer refers to the
// caller's memory.
kvr_status kvr_decoder_append(kvr_decoder* decoder, const void* data, size_t size) {
    if (decoder == nullptr || (data == nullptr && size != 0)) return KVR_ERROR_INVALID_ARGUMENT;
    kvr::ForgetPicture(*decoder);
    try {
        // The input is still the caller's memory here, so it is copied in first. On later appends
        // it is already the vector's own data, and assigning a vector from itself is not allowed.
        if (decoder->input != decoder->appended.data()) {
            decoder->appended.assign(decoder->input, decoder->input + decoder->inputSize);
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        decoder->appended.insert(decoder->appended.end(), bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        // The input pointer and size have not been touched yet, so they still describe the input
        // from before the call. The picture is forgotten all the same.
        return KVR_ERROR_OUT_OF_MEMORY;
    }
    // The insert may have moved the vector's storage, so the pointer is taken afresh after every
    // append.
    decoder->input = decoder->appended.data();
    decoder->inputSize = decoder->appended.size();
    return KVR_OK;
}

kvr_status kvr_decoder_input(const kvr_decoder* decoder, const uint8_t** data, size_t* size) {
    if (decoder == nullptr || data == nullptr || size == nullptr) return KVR_ERROR_INVALID_ARGUMENT;
    *data = decoder->input;
    *size = decoder->inputSize;
    return KVR_OK;
}

kvr_status kvr_decoder_read_info(const kvr_decoder* decoder, kvr_info* info) {
    if (decoder == nullptr) return KVR_ERROR_INVALID_ARGUMENT;
    // The decoder's pixel limit plays no part here: kvr_read_info checks the header with the
    // largest possible limit. It also refuses a null info.
    return kvr_read_info(decoder->input, decoder->inputSize, info);
}

kvr_status kvr_decoder_set_level_hook(kvr_decoder* decoder, kvr_level_hook hook, void* user) {
    if (decoder == nullptr) return KVR_ERROR_INVALID_ARGUMENT;
    // A null hook turns the calls off. The user pointer is stored as given and handed back on each
    // call.
    decoder->hook = hook;
    decoder->hookUser = user;
    return KVR_OK;
}

// The answer depends on the present input and settings, so ask again after changing either. On a
// bad header, bytes is left unwritten.
kvr_status kvr_decoder_bitmap_capacity(const kvr_decoder* decoder, size_t* bytes) {
    if (decoder == nullptr || bytes == nullptr) return KVR_ERROR_INVALID_ARGUMENT;
    kvr::DecoderContext context{};
    const kvr_status status = kvr::CheckInput(*decoder, context);
    if (status != KVR_OK) return status;
    *bytes = kvr::ReducedBitmapCapacity(context, decoder->settings);
    return KVR_OK;
}

// A null buffer with size 0 returns the decoder to allocating its own bitmap.
kvr_status kvr_decoder_set_bitmap_buffer(kvr_decoder* decoder, void* buffer, size_t size) {
    if (decoder == nullptr || (buffer == nullptr && size != 0)) return KVR_ERROR_INVALID_ARGUMENT;
    kvr::ForgetPicture(*decoder);
    decoder->callerBitmap = static_cast<std::uint8_t*>(buffer);
    decoder->callerCapacity = size;
    return KVR_OK;
}

kvr_status kvr_decoder_decode(kvr_decoder* decoder) {
    if (decoder == nullptr) return KVR_ERROR_INVALID_ARGUMENT;
    // Forgetting the old picture first means that a decode failing at any later step leaves no
    // bitmap to fetch.
    kvr::ForgetPicture(*decoder);
    kvr::DecoderContext context{};
    // This context serves only the header check and the capacity; DecodePicture is given the input
    // itself.
    const kvr_status header = kvr::CheckInput(*decoder, context);
    if (header != KVR_OK) return header;

    kvr::BitmapTarget target{decoder->callerBitmap, decoder->callerCapacity};
    if (target.data == nullptr) {
        // The previous block goes before the new one is made, so pointers from an earlier
        // kvr_decoder_get_bitmap into it end here.
        FreeBlock(decoder->ownBitmap);
        target.capacity = kvr::ReducedBitmapCapacity(context, decoder->settings);
        // The result is stored before the null test, so a failed allocation replaces the freed
        // pointer with null and the destructor cannot free that block twice.
        decoder->ownBitmap = static_cast<std::uint8_t*>(AllocZeroed(target.capacity));
        if (decoder->ownBitmap == nullptr) return KVR_ERROR_OUT_OF_MEMORY;
        target.data = decoder->ownBitmap;
    }
    kvr::FrameSink sink;
    // Without a hook the sink stays empty.
    if (decoder->hook != nullptr) {
        sink = [decoder](const kvr_frame& frame) {
            // A hook returning 0 lets the decode go on; any other value becomes KVR_ERROR_ABORTED.
            return decoder->hook(decoder->hookUser, &frame) == 0 ? KVR_OK : KVR_ERROR_ABORTED;
        };
    }
    const kvr_status status = kvr::DecodePicture(
        decoder->settings, decoder->input, decoder->inputSize, target, sink, decoder->bytesNeeded);
    // The bitmap is published only on success, whether it lies in the caller's buffer or the
    // decoder's block.
    if (status == KVR_OK) decoder->bitmap = target.data;
    return status;
}

kvr_status kvr_decoder_get_missing_bytes(const kvr_decoder* decoder, uint64_t* missing) {
    // Changing the input forgets the picture, so with a bitmap present both sizes belong to the
    // same input. Needing 1000 bytes with 900 given yields 100; with 1200 given it yields 0, where
    // a plain unsigned subtraction would wrap.
    if (decoder == nullptr || missing == nullptr || decoder->bitmap == nullptr)
        return KVR_ERROR_INVALID_ARGUMENT;
    *missing =
        decoder->bytesNeeded > decoder->inputSize ? decoder->bytesNeeded - decoder->inputSize : 0;
    return KVR_OK;
}

kvr_status kvr_decoder_get_bitmap(const kvr_decoder* decoder, const uint8_t** bitmap,
                                  size_t* size) {
    if (decoder == nullptr || bitmap == nullptr || size == nullptr || decoder->bitmap == nullptr)
        return KVR_ERROR_INVALID_ARGUMENT;
    *bitmap = decoder->bitmap;
    // Only 8-bit bitmaps carry a colour table between the info header and the pixels, so only they
    // count its bytes.
    const bool indexed = kvr::BitmapBitCount(decoder->bitmap) == 8;
    *size = kvr::kInfoHeaderBytes + (indexed ? kvr::kColourTableBytes : 0) +
            kvr::BitmapPixelBytes(decoder->bitmap);
    return KVR_OK;
}

kvr_status kvr_decoder_get_bitmap_file(const kvr_decoder* decoder, void* file, size_t capacity,
                                       size_t* size) {
    const std::uint8_t* bitmap = nullptr;
    std::size_t bitmapSize = 0;
    // kvr_decoder_get_bitmap also turns away a null decoder and one without a picture.
    if (size == nullptr || kvr_decoder_get_bitmap(decoder, &bitmap, &bitmapSize) != KVR_OK)
        return KVR_ERROR_INVALID_ARGUMENT;
    *size = kvr::kFileHeaderBytes + bitmapSize;
    // A null file asks for the size alone. The size is written before the capacity check too, so a
    // caller told the buffer is too small knows what to allocate.
    if (file == nullptr) return KVR_OK;
    if (capacity < *size) return KVR_ERROR_BUFFER_TOO_SMALL;
    // The decoder's bitmap stays as it is: the file form is made in the caller's copy.
    std::uint8_t* body = static_cast<std::uint8_t*>(file) + kvr::kFileHeaderBytes;
    std::copy_n(bitmap, bitmapSize, body);
    // This changes the copied body, so it must follow the copy and precede the file header, which
    // is built from the body as it will stand in the file.
    kvr::PrepareBitmapForFile(body);
    const auto header = kvr::BitmapFileHeader(body);
    std::copy(header.begin(), header.end(), static_cast<std::uint8_t*>(file));
    return KVR_OK;
}

kvr_status kvr_decoder_get_size(const kvr_decoder* decoder, uint32_t* width, uint32_t* height,
                                int* bits_per_pixel) {
    if (decoder == nullptr || decoder->bitmap == nullptr) return KVR_ERROR_INVALID_ARGUMENT;
    // Each output may be null when the caller does not want that value.
    if (width != nullptr) *width = static_cast<std::uint32_t>(kvr::BitmapWidth(decoder->bitmap));
    if (height != nullptr) *height = static_cast<std::uint32_t>(kvr::BitmapHeight(decoder->bitmap));
    if (bits_per_pixel != nullptr) *bits_per_pixel = kvr::BitmapBitCount(decoder->bitmap);
    return KVR_OK;
}

}  // extern "C"
