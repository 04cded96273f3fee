// Writes the seed corpora of the fuzz targets into fuzz/corpus/: small files of every version
// and kind made by the encoder, and a few inputs for each of the other targets that take the
// paths a fuzzer would be slow to find (a finished image with its menu, a second delivery, a
// window destroyed under an instance). Run by hand when an input format changes:
//   seed_maker fuzz/corpus
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encoder/image_encoder.h"
#include "fuzz/host_program.h"
#include "render/palette_tables.h"
#include "testing/kvr_file_builder.h"

namespace kvr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Path = std::filesystem::path;

// Inputs written as the targets read them: choices as 16-bit numbers, flags as bytes.
class InputWriter {
  public:
    // Only the low eight bits are kept. Each writing method returns the writer itself, so a seed
    // can be written as one chain in the order its target reads it.
    InputWriter& Byte(unsigned value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    // The low byte goes first: 400 is written as 0x90 and then 0x01. Bits above the sixteenth are
    // dropped.
    InputWriter& U16(unsigned value) { return Byte(value & 0xFF).Byte(value >> 8); }
    template <typename Kind>
    InputWriter& Choose(Kind kind) {
        // The enumerator's position is what gets stored, so reordering or inserting enumerators
        // changes the meaning of seeds already written, and the corpus must then be made again.
        return U16(static_cast<unsigned>(kind));
    }
    InputWriter& Append(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    Bytes bytes;
};

// A seed of the same name is overwritten, but nothing is deleted: after a seed is renamed, its old
// file stays in the folder and is still replayed. Binary mode keeps the bytes exact on platforms
// that translate line ends.
void Write(const Path& folder, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

encoder::SourceImage Picture(std::uint32_t width, std::uint32_t height, int channels) {
    encoder::SourceImage image{width, height, channels, {}};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The samples of a pixel lie together, row after row, and the sum wraps at 256. At x
            // 23, y 15 and channel 2 it is 207 + 75 + 140 + 24 = 446, stored as 190. The formula
            // has no random part, so every run makes the same picture.
            for (int c = 0; c < channels; ++c)
                image.pixels.push_back(static_cast<std::uint8_t>(x * 9 + y * 5 + c * 70 + (x ^ y)));
        }
    }
    return image;
}

Bytes Encoded(const encoder::SourceImage& image, const encoder::EncoderSettings& settings) {
    encoder::EncodedImage encoded;
    // A refusal here means the settings in this program are wrong, so the run stops rather than
    // leave an empty file in the corpus.
    if (!encoder::EncodeImage(image, settings, encoded).ok()) std::abort();
    return encoded.file;
}

struct FileSeed {
    // Serves as the file's name in the corpus and as the key by which the library interface seeds
    // find it. The replay test turns everything but letters and digits into underscores and needs
    // unique test names, so two names must not differ in punctuation alone.
    const char* name;
    std::uint8_t settings;  // display depth, colormap, dither, drawn levels (file_fuzzer.cpp)
    Bytes file;
};

std::vector<FileSeed> FileSeeds() {
    using encoder::EncoderSettings;
    const encoder::SourceImage colour = Picture(24, 16, 3);
    // Each of these changes one aspect of the default settings, so a seed that starts to fail
    // points at the feature it is named after.
    EncoderSettings v24, v23, restart, headerLength, extension, noLevels, omitted, greyFile;
    v24.minorVersion = '4';
    v23.minorVersion = '3';
    restart.restarts = encoder::Restarts::Every;
    headerLength.headerLength = 300;
    extension.extension = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    noLevels.levels = 0;
    omitted.lumaOmittedLevels = 1;
    omitted.chromaOmittedLevels = 2;
    greyFile.grey = true;
    EncoderSettings rough;
    rough.quality = 20;
    return {
        {"colour-2.5", 0x03, Encoded(colour, {})},
        {"colour-2.5-palette-display", 0x1C, Encoded(colour, {})},
        {"colour-2.4", 0x12, Encoded(colour, v24)},
        {"colour-2.3", 0x10, Encoded(colour, v23)},
        {"grey", 0x04, Encoded(Picture(16, 16, 1), {})},
        {"grey-file-of-colour", 0x13, Encoded(colour, greyFile)},
        {"restart-segments", 0x18, Encoded(colour, restart)},
        {"header-length", 0x03, Encoded(colour, headerLength)},
        {"extension-block", 0x1D, Encoded(colour, extension)},
        {"no-levels", 0x0F, Encoded(Picture(7, 5, 3), noLevels)},
        {"omitted-levels", 0x14, Encoded(colour, omitted)},
        {"odd-size", 0x1C, Encoded(Picture(13, 7, 3), rough)},
        {"uniform-grey", 0x00,
         test::AssembleFile(test::UniformGreyHeader(), {test::ChannelBlock{}})},
    };
}

void WriteFileSeeds(const Path& corpus) {
    for (const FileSeed& seed : FileSeeds())
        Write(corpus / "file_fuzzer", seed.name,
              InputWriter().Byte(seed.settings).Append(seed.file).bytes);
    // A file that another one replaces between the header read and the load.
    const Bytes first = Encoded(Picture(8, 8, 1), {});
    // Differs from the first file in both size and channel count, so values kept from the first
    // header do not fit the second file. The first file's length is written ahead of the two,
    // because nothing else marks where one ends and the other begins.
    const Bytes later = Encoded(Picture(24, 16, 3), {});
    Write(corpus / "file_fuzzer", "changed-between-reads",
          InputWriter()
              .Byte(0x23)
              .U16(static_cast<unsigned>(first.size()))
              .Append(first)
              .Append(later)
              .bytes);
}

void WriteQuantizerSeeds(const Path& corpus) {
    const Bytes palette(fixedPalette.begin(), fixedPalette.end());
    const Bytes pixels = Picture(16, 8, 3).pixels;
    const char* entries[] = {"to-buffer", "in-place", "indexed-image"};
    for (unsigned entry = 0; entry < 3; ++entry) {
        for (unsigned given = 0; given < 2; ++given) {
            InputWriter input;
            // The 16 and 8 repeat the size of the picture made above, whose pixels take 16 * 8 * 3
            // = 384 bytes; change them together. The two flags are opposites: the runs without a
            // given palette are the dithered ones.
            input.U16(entry).Byte(16).Byte(8).Byte(given == 0 ? 1 : 0).Byte(given).U16(256);
            // The palette is written even when the flag says none is given, so the pixels start at
            // the same offset in all six seeds.
            input.U16(0).U16(entry == 2 ? 1 : 0).Append(palette).Append(pixels);
            Write(corpus / "quantizer_fuzzer",
                  std::string(entries[entry]) + (given ? "-given-palette" : "-chosen-dithered"),
                  input.bytes);
        }
    }
}

void WriteRoundTripSeeds(const Path& corpus) {
    struct Seed {
        const char* name;
        unsigned channels, levels, version, restart, headerLength;
    };
    // The version is a number that CaseOf adds to '3', so 2 stands for '5'. Levels of 255 keep the
    // encoder's default; other values are taken modulo 12.
    const Seed seeds[] = {{"colour", 1, 255, 2, 0, 0},      {"grey", 0, 255, 2, 0, 0},
                          {"colour-2.3", 1, 3, 0, 0, 0},    {"colour-2.4-restart", 1, 2, 1, 1, 0},
                          {"header-length", 1, 1, 2, 0, 1}, {"no-levels", 0, 0, 1, 0, 0}};
    for (const Seed& seed : seeds) {
        InputWriter input;
        // CaseOf adds one to the size and quality bytes, so 19, 11 and 74 ask for a picture of 20
        // by 12 at quality 75.
        input.Byte(19).Byte(11).Byte(seed.channels).Byte(74).Byte(seed.levels).Byte(0).Byte(1);
        input.Byte(0).U16(seed.version).Byte(seed.restart).Byte(seed.headerLength);
        if (seed.headerLength) input.U16(400);
        if (seed.version == 2) input.Byte(3).Append({7, 7, 7});
        input.Append(Picture(19, 11, 3).pixels);
        Write(corpus / "round_trip_fuzzer", seed.name, input.bytes);
    }
}

// Inputs of the library interface fuzzer (library_api_fuzzer.cpp reads them).
void WriteLibraryApiSeeds(const Path& corpus) {
    struct Seed {
        const char* name;
        const char* file;  // one of FileSeeds()
        unsigned display, dither, colormap, threads, hook, pieces, buffer, rgba;
    };
    const Seed seeds[] = {
        {"whole-true-colour", "colour-2.5", 24, 1, 1, 1, 0, 0, 0, 0},
        {"pieces-hook-chosen-palette", "colour-2.5", 8, 1, 0, 2, 1, 7, 1, 1},
        {"stopped-at-level-1", "restart-segments", 16, 0, 1, 4, 3, 0, 0, 0},
        {"short-buffer", "colour-2.3", 8, 0, 1, 1, 0, 1, 2, 0},
        {"grey-in-pieces", "grey", 8, 1, 1, 3, 1, 2, 0, 1},
        {"options-refused", "odd-size", 33, 2, 2, 0, 1, 0, 0, 0},
    };
    const std::vector<FileSeed> files = FileSeeds();
    for (const Seed& seed : seeds) {
        // The result is dereferenced below, so every file named in the table must exist in
        // FileSeeds(); rename a seed in both places. Only its file bytes are used here, not its
        // settings byte. The conversion to a string makes this compare text rather than pointers.
        const auto file = std::find_if(files.begin(), files.end(), [&](const FileSeed& f) {
            return std::string(f.name) == seed.file;
        });
        InputWriter input;
        input.U16(seed.display).U16(seed.dither).U16(seed.colormap).U16(seed.threads);
        input.Byte(seed.hook).Byte(seed.pieces).U16(seed.buffer).Byte(seed.rgba);
        Write(corpus / "library_api_fuzzer", seed.name, input.Append(file->file).bytes);
    }
}

// Programs of the plug-in host fuzzer (plugin_host_fuzzer.cpp reads them).
class Program : public InputWriter {
  public:
    using Step = fuzz::HostStep;
    // The slot must be free: for one already created, Page::New returns before it reads the flags,
    // and that byte would shift every later step. The top two bits of the flags give the attribute
    // count, so the default 0 passes none.
    Program& New(unsigned slot, unsigned flags = 0) {
        Choose(Step::New).U16(slot).Byte(flags);
        return *this;
    }
    Program& SetWindow(unsigned slot, unsigned window) {
        Choose(Step::SetWindow).U16(slot).Choose(fuzz::WindowGiven::Window).U16(window);
        return *this;
    }
    // No window number follows, because Page::SetWindow reads one only when it hands over a real
    // window.
    Program& TakeWindow(unsigned slot) {
        Choose(Step::SetWindow).U16(slot).Choose(fuzz::WindowGiven::NullHandle);
        return *this;
    }
    // The four flags pass a stream type, call writeready, call write and, as the last one is
    // inverted, hand asfile the stream rather than null. FromInput does not fit here: its length
    // and contents would have to come before the flags.
    Program& Deliver(unsigned slot, fuzz::DeliveredFile file) {
        Choose(Step::Deliver).U16(slot).Choose(file).Byte(1).Byte(1).Byte(1).Byte(0);
        return *this;
    }
    // The save name is read only when the window shows a finished image, so a save, or a right
    // click with item 2, belongs after a completed delivery to that window; earlier, its two bytes
    // would be taken for the next step. Resize needs two more bytes than this writes.
    Program& Use(unsigned window, fuzz::WindowUse use, unsigned item = 0, unsigned saveAs = 0) {
        Choose(Step::UseWindow).U16(window).Choose(use);
        if (use == fuzz::WindowUse::RightClick) U16(item);
        if (use == fuzz::WindowUse::RightClick && item == 2) U16(saveAs);
        if (use == fuzz::WindowUse::Save) U16(saveAs);
        return *this;
    }
    Program& Display(bool palette) {
        // The second flag is read only after a set first one; a lone 0 selects 24 bits per pixel.
        Choose(Step::Display).Byte(palette ? 1 : 0);
        if (palette) Byte(1);  // 8 bits per pixel
        return *this;
    }
    Program& Refuse(fuzz::Refusal refusal, unsigned after) {
        // Page::Refuse takes the byte modulo 48 and subtracts one, so 3 is written as 4 and the
        // usable range ends at 46. The count comes before the kind, unlike in the other steps.
        Choose(Step::Refuse).Byte(after + 1).Choose(refusal);
        return *this;
    }
    Program& Print(unsigned slot) {
        // The first 0 selects embedded printing, at position 10, 20 with size 30 by 40. The 1
        // supplies the printer, and the final 0 passes the description instead of null.
        Choose(Step::Print).U16(slot).Byte(0).Byte(10).Byte(20).Byte(30).Byte(40).Byte(1).Byte(0);
        return *this;
    }
    Program& Destroy(unsigned slot) {
        Choose(Step::Destroy).U16(slot);
        return *this;
    }
};

void WritePluginHostSeeds(const Path& corpus) {
    using fuzz::DeliveredFile;
    using fuzz::Refusal;
    using fuzz::WindowUse;
    const Path folder = corpus / "plugin_host_fuzzer";
    // A program may hold at most 64 steps, as the target ignores the rest. Instances it leaves
    // alive are destroyed when the page ends.
    Write(folder, "page-life",
          Program()
              .New(0)
              .SetWindow(0, 0)
              .Deliver(0, DeliveredFile::Colour)
              .Use(0, WindowUse::Paint)
              .Use(0, WindowUse::RightClick, 1)
              .Use(0, WindowUse::RightClick, 2, 0)
              .Use(0, WindowUse::Save, 1)
              .Print(0)
              .Destroy(0)
              .bytes);
    // The display is switched before either instance exists. The last paint comes after the second
    // instance is destroyed, so the first must still draw once its neighbour has released what it
    // held.
    Write(folder, "palette-display-two-images",
          Program()
              .Display(true)
              .New(0)
              .New(1, 4)
              .SetWindow(0, 0)
              .SetWindow(1, 1)
              .Deliver(0, DeliveredFile::Colour)
              .Deliver(1, DeliveredFile::Grey)
              .Use(0, WindowUse::LeftClick)
              .Use(1, WindowUse::Paint)
              .Destroy(1)
              .Use(0, WindowUse::Paint)
              .bytes);
    Write(folder, "stream-before-window-then-again",
          Program()
              .New(0)
              .Deliver(0, DeliveredFile::Colour)
              .SetWindow(0, 0)
              .Deliver(0, DeliveredFile::Grey)
              .Deliver(0, DeliveredFile::Colour)
              .TakeWindow(0)
              .SetWindow(0, 1)
              .Deliver(0, DeliveredFile::Grey)
              .bytes);
    // Replace puts a new window under the same number, so the click reaches a window the instance
    // has not been given yet; SetWindow then hands it over.
    Write(folder, "host-destroys-window",
          Program()
              .New(0)
              .SetWindow(0, 2)
              .Deliver(0, DeliveredFile::Colour)
              .Use(2, WindowUse::Replace)
              .Use(2, WindowUse::LeftClick)
              .SetWindow(0, 2)
              .bytes);
    // Destroying slot 0 is valid even if its creation was refused, because Page::New marks the
    // slot as created whatever the plug-in answers.
    Write(folder, "refusals",
          Program()
              .Refuse(Refusal::HostAllocator, 0)
              .New(0)
              .Destroy(0)
              .New(1)
              .SetWindow(1, 0)
              .Refuse(Refusal::OneGlobalBlock, 3)
              .Deliver(1, DeliveredFile::Colour)
              .Refuse(Refusal::OneGdiCreation, 1)
              .Display(true)
              .Deliver(1, DeliveredFile::Colour)
              .Use(0, WindowUse::Report)
              .bytes);
}

int Main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_maker CORPUS-FOLDER\n");
        return 2;
    }
    const Path corpus = argv[1];
    WriteFileSeeds(corpus);
    WriteQuantizerSeeds(corpus);
    WriteRoundTripSeeds(corpus);
    WritePluginHostSeeds(corpus);
    WriteLibraryApiSeeds(corpus);
    return 0;
}

}  // namespace
}  // namespace kvr

int main(int argc, char** argv) {
    return kvr::Main(argc, argv);
}
