// The Python module kvr._kvr: decoding through the library's C interface, encoding with the
// project's encoder. The interpreter's lock is let go while either works, so that other Python
// threads run meanwhile and several pictures can be decoded at once.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "codec/pixel_limit.h"
#include "encoder/image_encoder.h"
#include "kvr/kvr.h"

namespace py = pybind11;

namespace kvr::python {

namespace {

// Failures of the library: their sentence, as kvr.Error (a ValueError) or MemoryError.
class DecodeFailure {
  public:
    // Carries only the status code; the sentence is looked up later, when the exception is turned
    // into a Python one.
    explicit DecodeFailure(kvr_status status) : status_(status) {}
    kvr_status status() const { return status_; }

  private:
    kvr_status status_;
};

// Throws a plain C++ exception and touches no Python state, so it may also be called while the
// interpreter's lock is let go.
void Check(kvr_status status) {
    if (status != KVR_OK) throw DecodeFailure(status);
}

// Lets the unique_ptr destroy the decoder on every way out of Decode, including when a Check
// throws halfway through.
struct DecoderDeleter {
    void operator()(kvr_decoder* decoder) const { kvr_decoder_destroy(decoder); }
};
using Decoder = std::unique_ptr<kvr_decoder, DecoderDeleter>;

// The bytes of any object that offers them in one piece (bytes, bytearray, a contiguous
// memoryview, mmap), kept from being resized while they are read. A strided view is refused
// (BufferError): read as one piece it would run past its memory.
class InputBytes {
  public:
    // On failure Python has already set its own error, which error_already_set picks up and
    // carries to the caller. The destructor does not run for a constructor that throws, so a view
    // that was never obtained is never released.
    explicit InputBytes(const py::object& data) {
        if (PyObject_GetBuffer(data.ptr(), &view_, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
    }
    // Releasing a view works on Python objects, so the interpreter's lock must be held here.
    // Decode and Encode therefore declare their input outside the block that lets the lock go.
    ~InputBytes() { PyBuffer_Release(&view_); }
    // A copy would release the same view a second time.
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;

    const void* data() const { return view_.buf; }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

  private:
    Py_buffer view_{};
};

const char* ModeOf(int bitsPerPixel) {
    return bitsPerPixel == 8 ? "L" : "RGB";
}

// The input is declared before the decoder and so destroyed after it: the decoder never outlives
// the bytes it was pointed at. Limits and threads are set before the input is handed over and
// decoding starts.
py::tuple Decode(const py::object& data, std::uint64_t maxPixels, int threads) {
    const InputBytes input(data);
    kvr_decoder* created = nullptr;
    Check(kvr_decoder_create(&created));
    const Decoder decoder(created);
    Check(kvr_decoder_set_max_pixels(decoder.get(), maxPixels));
    // Zero, the default of the Python function, and negative numbers leave the decoder's own
    // choice of threads in place.
    if (threads > 0) Check(kvr_decoder_set_threads(decoder.get(), threads));
    Check(kvr_decoder_set_input(decoder.get(), input.data(), input.size()));

    std::uint32_t width = 0, height = 0;
    int bits = 0;
    std::string rgb;
    {
        // No Python object may be created or changed until this block ends. If a Check throws
        // inside it, unwinding takes the lock back before the exception reaches the translator.
        py::gil_scoped_release unlocked;
        Check(kvr_decoder_decode(decoder.get()));
        Check(kvr_decoder_get_size(decoder.get(), &width, &height, &bits));
        // Three bytes a pixel are asked for even for grey pictures: 4 x 2 pixels take 24 bytes, in
        // rows of 12 without padding.
        rgb.resize(std::size_t{width} * height * 3);
        Check(kvr_decoder_get_pixels(decoder.get(), KVR_FORMAT_RGB, rgb.data(),
                                     std::size_t{width} * 3));
        if (bits == 8) {  // grey: one sample of each pixel's three
            // Packing in place works because the read position 3i is never behind the write
            // position i. For 4 x 2 grey pixels, bytes 0, 3, ... 21 move to 0 to 7, and the string
            // is then cut to 8.
            for (std::size_t i = 0; i < rgb.size() / 3; ++i) rgb[i] = rgb[3 * i];
            rgb.resize(rgb.size() / 3);
        }
    }
    // Built after the block, with the lock held again, since it makes Python objects.
    return py::make_tuple(width, height, ModeOf(bits), py::bytes(rgb));
}

// Needs no decoder: the facts are read straight from the bytes, and the lock is kept throughout.
py::dict Info(const py::object& data) {
    const InputBytes input(data);
    // Left unset until kvr_read_info fills it; Check throws on failure before any field is read.
    kvr_info info;
    Check(kvr_read_info(input.data(), input.size(), &info));
    py::list channels;
    for (int c = 0; c < info.channel_count; ++c) {
        const kvr_channel_info& channel = info.channels[c];
        py::dict entry;
        entry["name"] = std::string(1, channel.name);
        entry["omitted_levels"] = channel.omitted_levels;
        entry["symbol_count"] = channel.symbol_count;
        // Only whether there is a restart offset is reported, not its value; zero means none.
        entry["restart"] = channel.restart_offset != 0;
        channels.append(entry);
    }
    py::dict facts;
    facts["width"] = info.width;
    facts["height"] = info.height;
    facts["mode"] = ModeOf(info.bits_per_pixel);
    facts["version"] =
        std::to_string(info.version_major) + "." + std::to_string(info.version_minor);
    facts["levels"] = info.levels;
    facts["file_size"] = info.file_size;
    facts["channels"] = channels;
    return facts;
}

int ChannelsOf(const std::string& mode) {
    if (mode == "L") return 1;
    if (mode == "RGB") return 3;
    throw py::value_error("mode must be \"L\" or \"RGB\", not \"" + mode + "\"");
}

// The settings of the call, checked where the encoder would take them as something else.
encoder::EncoderSettings SettingsOf(double quality, std::optional<int> levels,
                                    const std::string& version) {
    // The whole string is compared because only its last character is used below; otherwise "9.5"
    // would pass as 2.5.
    if (version != "2.3" && version != "2.4" && version != "2.5")
        throw py::value_error("version must be \"2.3\", \"2.4\" or \"2.5\"");
    encoder::EncoderSettings settings;
    settings.quality = quality;
    settings.levels = levels;
    // The minor version is stored as its character, not its number: "2.5" gives '5', which is 53.
    settings.minorVersion = static_cast<std::uint8_t>(version.back());
    return settings;
}

py::bytes Encode(std::uint32_t width, std::uint32_t height, const std::string& mode,
                 const py::object& pixels, double quality, std::optional<int> levels,
                 const std::string& version, std::uint64_t maxPixels) {
    encoder::SourceImage image;
    image.width = width;
    image.height = height;
    image.channels = ChannelsOf(mode);
    const encoder::EncoderSettings settings = SettingsOf(quality, levels, version);
    // A file that the decoder would refuse is not made.
    if (std::uint64_t{width} * height > maxPixels) {
        throw py::value_error("a picture of " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels is beyond the limit of " +
                              std::to_string(maxPixels));
    }
    const InputBytes input(pixels);
    // Rows must be packed without alignment bytes: a 4 x 2 picture needs exactly 24 bytes as "RGB"
    // and 8 as "L".
    if (input.size() != std::size_t{width} * height * static_cast<std::size_t>(image.channels))
        throw py::value_error("the pixels do not match the size and mode");
    const auto* bytes = static_cast<const std::uint8_t*>(input.data());
    // The encoder works on this copy, made while the lock is held, so other Python threads may
    // change the caller's buffer during encoding without affecting the result.
    image.pixels.assign(bytes, bytes + input.size());

    encoder::EncodedImage encoded;
    Status status = Status::Ok();
    {
        py::gil_scoped_release unlocked;
        // Only the file is handed back: its error is not measured.
        status = encoder::EncodeImage(image, settings, encoded, {false});
    }
    // Encoder failures are raised as a plain ValueError, not as kvr.Error; a caller that catches
    // ValueError gets both.
    if (!status.ok()) throw py::value_error(status.message());
    return py::bytes(reinterpret_cast<const char*>(encoded.file.data()), encoded.file.size());
}

}  // namespace

}  // namespace kvr::python

PYBIND11_MODULE(_kvr, module) {
    using namespace kvr::python;
    module.doc() = "Decoding and encoding .kvr pictures.";
    // Static, so that the translator below, a lambda without captures, can still use it after this
    // function has returned.
    static py::exception<DecodeFailure> error(module, "Error", PyExc_ValueError);
    // Only DecodeFailure is caught here; any other exception leaves the lambda again and goes on
    // to pybind11's other translators.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const DecodeFailure& failure) {
            const char* message = kvr_status_string(failure.status());
            if (failure.status() == KVR_ERROR_OUT_OF_MEMORY) {
                PyErr_SetString(PyExc_MemoryError, message);
            } else {
                error(message);
            }
        }
    });

    module.def("version", &kvr_version_string, "The version of the decoding library.");
    module.def("decode", &Decode, py::arg("data"), py::kw_only(),
               py::arg("max_pixels") = kvr::kDefaultMaxPixels, py::arg("threads") = 0,
               "Decodes a .kvr file's bytes into (width, height, mode, pixels): mode \"L\" for "
               "grey pictures, one byte a pixel, or \"RGB\", three; rows top-down. Raises "
               "kvr.Error for data that is no picture or cannot be decoded.");
    module.def("info", &Info, py::arg("data"),
               "The facts of a .kvr file from its first bytes: width, height, mode, version, "
               "levels, file_size and its channels.");
    module.def("encode", &Encode, py::arg("width"), py::arg("height"), py::arg("mode"),
               py::arg("pixels"), py::kw_only(), py::arg("quality") = 75.0,
               py::arg("levels") = py::none(), py::arg("version") = "2.5",
               py::arg("max_pixels") = kvr::kDefaultMaxPixels,
               "Encodes pixels (mode \"L\" or \"RGB\", rows top-down) into the bytes of a .kvr "
               "file; quality from 1 to 100, as for JPEG.");
}
