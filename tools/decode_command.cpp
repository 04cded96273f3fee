/*
 * Turns the parsed command line into decoded picture files and an exit status. AddDecodeCommand
 * binds the options to a DecodeRequest; RunDecode then settles format, depth and scale, makes the
 * folder if one is asked for, and passes each input to one FileDecode. That reads, checks, decodes
 * and writes a single picture and returns a Status. A usage error ends the command before any
 * input is read, while a failed input is reported and the others still run.
 */
#include "tools/decode_command.h"

#include <cstdlib>
#include <filesystem>
#include <set>

#include "kvr/kvr.h"
#include "tools/compressed_input.h"
#include "tools/decoded_picture.h"
#include "tools/library_decode.h"
#include "tools/output_file.h"
#include "tools/output_format.h"

namespace kvr::tool {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The array decides what is accepted and the text below is what messages list, so the two must
// change together.
constexpr int kDisplayDepths[] = {1, 2, 4, 8, 12, 15, 16, 24, 32};
constexpr const char* kDisplayDepthList = "1, 2, 4, 8, 12, 15, 16, 24 or 32";

// Usage and Fail print and hand back the exit status, so a caller can report and return in one
// step.
int Usage(const std::string& message) {
    std::fprintf(stderr, "kvr: %s\n", message.c_str());
    return kExitUsage;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "kvr: %s\n", message.c_str());
    return kExitFailure;
}

// "1", "1/1", "1/2", "1/4" ... "1/1024": the denominator, or 0 for anything else.
int ScaleDenominator(const std::string& scale) {
    if (scale == "1") return 1;
    // "1/1024", the longest form taken, has 6 characters. The length limit leaves at most four
    // digits, which atoi can always hold.
    if (scale.rfind("1/", 0) != 0 || scale.size() > 6) return 0;
    const std::string digits = scale.substr(2);
    // Signs and spaces, which atoi would accept, are refused here.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int denominator = std::atoi(digits.c_str());
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4. The test
    // for at least 1 keeps out "1/0", which would pass the bit test.
    const bool powerOfTwo = denominator >= 1 && (denominator & (denominator - 1)) == 0;
    return powerOfTwo && denominator <= 1024 ? denominator : 0;
}

// The display depth: --display-bpp, else KVR_DISPLAY_BPP, else 24. A usage error for an
// environment value that is no display depth.
Status DisplayDepth(const DecodeRequest& request, int& depth) {
    depth = 24;
    if (request.displayBitsPerPixel) {
        depth = *request.displayBitsPerPixel;
        return Status::Ok();
    }
    const char* text = std::getenv("KVR_DISPLAY_BPP");
    // A variable set to nothing counts as not set.
    if (text == nullptr || *text == '\0') return Status::Ok();
    char* end = nullptr;
    const long bits = std::strtol(text, &end, 10);
    // strtol stops at the first character it cannot use, so "24x" leaves `end` on the x and is
    // refused. A number out of range comes back as the largest or smallest long, which is no depth
    // either.
    if (*end != '\0' || !IsDisplayDepth(bits)) {
        return Status::Error(std::string("KVR_DISPLAY_BPP=") + text +
                             " is no display depth: give " + kDisplayDepthList);
    }
    depth = static_cast<int>(bits);
    return Status::Ok();
}

// One input's picture, decoded and written, with what it had to say.
class FileDecode {
  public:
    // Keeps references only: the request, options and console must outlive this object.
    FileDecode(const DecodeRequest& request, const DecodeOptions& options, const Console& console)
        : request_(request), options_(options), console_(console) {}

    // The output for the input in a batch, or the one -o names.
    Status Run(const std::string& file, const std::string& output,
               const std::optional<OutputFormat>& format) {
        const std::string input = InputName(file);
        StageTimes times;
        std::vector<std::uint8_t> bytes;
        KVR_RETURN_IF_ERROR(ReadCompressedFile(file, request_.maxPixels, bytes));
        // The scale is compared with the file's levels before the costly decoding, while the
        // refusal can still name the smallest scale possible.
        KVR_RETURN_IF_ERROR(CheckScale(input, bytes));
        times.End("read");
        BitmapBytes bitmap;
        std::uint64_t missing = 0;
        const Status decoded = DecodeBitmap(bytes, options_, bitmap, &missing);
        // The decoder's message does not name the input, so it is added here.
        if (!decoded.ok()) return Status::Error(input + ": " + decoded.message());
        // With --strict a cut file fails at this point, before any output is opened.
        KVR_RETURN_IF_ERROR(Truncation(input, missing));
        times.End("decode");
        // Greyness is known only from the decoded bitmap, and both the batch name's extension and
        // the PGM check below depend on it.
        const bool grey = IsGreyBitmap(bitmap.data());
        const OutputFormat chosen = format.value_or(OutputFormat::Png);
        const std::string name = output.empty() ? BatchName(file, chosen, grey) : output;
        // Refused before WriteOutputFile is called, so a colour picture leaves no PGM file behind.
        if (chosen == OutputFormat::Pgm && !grey) {
            return Status::Error(input +
                                 ": a colour picture, which PGM cannot hold: name a .ppm, "
                                 ".pnm or other file");
        }
        KVR_RETURN_IF_ERROR(WriteOutputFile(name, [&](std::FILE* out) {
            return WriteDecoded(bitmap.data(), chosen, request_.pngLevel, request_.threads, out);
        }));
        times.End("write");
        console_.Detail(input + ": " + times.text());
        return Status::Ok();
    }

    // A file of the folder for each input, named after it; two inputs of one name are refused.
    std::string BatchName(const std::string& input, OutputFormat format, bool grey) {
        // Just the last extension goes: "in/a.b.kvr" has the stem "a.b". The new one is appended,
        // since replacing an extension would then drop ".b" too.
        const std::filesystem::path stem = std::filesystem::path(input).stem();
        return (std::filesystem::path(request_.folder) / stem).string() + "." +
               ExtensionFor(format, grey);
    }

  private:
    Status CheckScale(const std::string& input, const std::vector<std::uint8_t>& file) const {
        if (options_.scale == 1) return Status::Ok();
        kvr_info info{};
        // An unreadable header is let through here, so that the decoder gives its own reason for
        // refusing it.
        if (kvr_read_info(file.data(), file.size(), &info) != KVR_OK) return Status::Ok();
        // Each level halves the size once. With 3 levels the smallest scale is 1/8, so 8 passes
        // and 16 is refused.
        if (options_.scale <= (1 << info.levels)) return Status::Ok();
        return Status::Error(input + ": --scale " + request_.scale + " is beyond the file's " +
                             std::to_string(info.levels) + " levels: 1/" +
                             std::to_string(1 << info.levels) + " is the smallest it makes");
    }

    Status Truncation(const std::string& input, std::uint64_t missing) const {
        if (missing == 0) return Status::Ok();
        const std::string text = input + ": the file ends early: about " + std::to_string(missing) +
                                 " bytes are missing, decoded as zero, as the plug-in does";
        // The same text serves as failure or warning; --quiet silences the warning but not the
        // failure.
        if (request_.strict) return Status::Error(text + " (--strict)");
        console_.Warn(text);
        return Status::Ok();
    }

    const DecodeRequest& request_;
    const DecodeOptions& options_;
    const Console& console_;
};

Status CheckOutputs(const DecodeRequest& request, std::optional<OutputFormat>& format) {
    // Equal means both were given or neither was, and both cases are errors.
    if (request.output.empty() == request.folder.empty())
        return Status::Error(
            "give either -o OUTPUT for one file or -d FOLDER for a folder of them");
    if (!request.output.empty()) {
        if (request.inputs.size() > 1)
            return Status::Error("-o names one output: give -d FOLDER to decode several files");
        OutputFormat chosen{};
        // The format comes from the output's name and --format together, and a failure here ends
        // as a usage error.
        KVR_RETURN_IF_ERROR(ChooseFormat(request.output, request.format, chosen));
        format = chosen;
        return Status::Ok();
    }
    if (!request.format.empty()) {
        format = FormatOfName(request.format);
    } else {
        // Without --format a folder gets PNG where this build can write it, otherwise BMP.
        format = IsAvailable(OutputFormat::Png) ? OutputFormat::Png : OutputFormat::Bmp;
    }
    if (!IsAvailable(*format))
        return Status::Error("this build writes no " + request.format + " files");
    for (const std::string& input : request.inputs) {
        // Pictures in a folder are named after their input files, and standard input has no name
        // to take.
        if (input == "-") return Status::Error("standard input needs -o OUTPUT, not -d");
    }
    return Status::Ok();
}

}  // namespace

// Takes a long so that a parsed number is compared whole, before any narrowing to int could make
// it look like a valid depth.
bool IsDisplayDepth(long bits) {
    for (int depth : kDisplayDepths) {
        if (bits == depth) return true;
    }
    return false;
}

// The options keep references to the fields of `request`, which are filled during parsing, so it
// must still exist then and not have moved.
CLI::App* AddDecodeCommand(CLI::App& app, DecodeRequest& request) {
    CLI::App* decode = app.add_subcommand(
        "decode",
        "Decode files into the pictures the plug-in would show, as BMP, PNG, PPM/PGM, PAM or "
        "TIFF.");
    decode->add_option("FILE", request.inputs, "The .kvr files, or - for standard input")
        ->required();
    decode->add_option("-o,--output", request.output,
                       "The output file of one input (its extension tells the format), or - for "
                       "standard output");
    decode->add_option("-d,--dir", request.folder,
                       "A folder for the pictures of every input, each named after its file "
                       "(made when missing)");
    std::string names;
    for (const std::string& name : FormatNames()) names += (names.empty() ? "" : ", ") + name;
    decode
        ->add_option("--format", request.format,
                     "Output format (" + names +
                         "): needed for standard output, PNG by default with -d; it must agree "
                         "with an output's extension")
        ->check(CLI::IsMember(FormatNames(), CLI::ignore_case));
    decode
        ->add_option("--display-bpp", request.displayBitsPerPixel,
                     std::string("Bits per pixel of the display to decode for: ") +
                         kDisplayDepthList + " (default 24, or KVR_DISPLAY_BPP)")
        ->check(CLI::Validator(
            [](std::string& text) {
                // An empty text parses as 0 with nothing left over, and is refused because 0 is no
                // depth. The empty string returned below is how a CLI11 validator says yes.
                char* end = nullptr;
                const long bits = std::strtol(text.c_str(), &end, 10);
                return *end == '\0' && IsDisplayDepth(bits)
                           ? std::string()
                           : text + " is no display depth: give " + kDisplayDepthList;
            },
            "DEPTH"));
    decode->add_option("--dither", request.dither, "Error diffusion on 8-bit displays (default on)")
        ->check(CLI::IsMember({"on", "off"}));
    decode
        ->add_option("--colormap", request.colormap,
                     "Map 8-bit output onto the fixed palette (default on)")
        ->check(CLI::IsMember({"on", "off"}));
    decode
        ->add_option("--scale", request.scale,
                     "Decode at 1/2, 1/4, ... 1/2^levels of the size, stopping the "
                     "reconstruction early (default 1)")
        ->check(CLI::Validator(
            [](std::string& text) {
                // RunDecode converts the text with the same function, so a scale accepted here
                // cannot become 0 there.
                return ScaleDenominator(text) != 0
                           ? std::string()
                           : text + " is no scale: give 1, 1/2, 1/4, 1/8 ... 1/1024";
            },
            "1/N"));
    decode->add_flag("--strict", request.strict,
                     "Fail on a file that ends early instead of warning and decoding the rest "
                     "as zero");
    decode
        ->add_option("--max-pixels", request.maxPixels,
                     "Refuse pictures of more pixels than this, before decoding (default " +
                         std::to_string(kDefaultMaxPixels) + ")")
        ->check(CLI::PositiveNumber);
    // The range applies to a given value, so the default of 0, which leaves the choice to the
    // library, is reached only by omitting the option.
    decode
        ->add_option("--threads", request.threads,
                     "Threads to decode with, 1 to 64 (default: the processors there are, up "
                     "to 4); the output is the same for any count")
        ->check(CLI::Range(1, 64));
    decode
        ->add_option("--png-level", request.pngLevel,
                     "PNG compression, " + std::to_string(kFastestPngLevel) + " (fastest) to " +
                         std::to_string(kSmallestPngLevel) + " (smallest) (default " +
                         std::to_string(kDefaultPngLevel) + ")")
        ->check(CLI::Range(kFastestPngLevel, kSmallestPngLevel));
    return decode;
}

int RunDecode(const DecodeRequest& request, const Console& console) {
    std::optional<OutputFormat> format;
    // Outputs and depth are both settled before the folder is made, so a usage error leaves
    // nothing on disk.
    const Status outputs = CheckOutputs(request, format);
    if (!outputs.ok()) return Usage(outputs.message());
    DecodeOptions options;
    const Status depth = DisplayDepth(request, options.displayBitsPerPixel);
    if (!depth.ok()) return Usage(depth.message());
    options.dither = request.dither == "on";
    options.colormap = request.colormap == "on";
    options.maxPixels = request.maxPixels;
    options.threads = request.threads;
    options.scale = ScaleDenominator(request.scale);

    if (!request.folder.empty()) {
        std::error_code error;
        // A folder that already exists is no error; the error_code form reports a real failure
        // without throwing.
        std::filesystem::create_directories(request.folder, error);
        if (error)
            return Fail("cannot make the folder '" + request.folder + "': " + error.message());
    }
    FileDecode decode(request, options, console);
    // The stems used so far. They stand in for output names, whose extension is not known until a
    // picture is decoded.
    std::set<std::string> written;
    // Set to failure by any input and never set back, so one bad file among many still shows in
    // the exit status.
    int status = kExitSuccess;
    const std::size_t count = request.inputs.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& input = request.inputs[i];
        if (count > 1) {
            console.Progress("decoding " + std::to_string(i + 1) + " of " + std::to_string(count) +
                             ": " + input);
        }
        if (!request.folder.empty()) {
            const std::string stem = std::filesystem::path(input).stem().string();
            // "a/x.kvr" and "b/x.kvr" share the stem "x", and the second would overwrite the first
            // one's picture.
            if (!written.insert(stem).second) {
                console.Done();
                status = Fail(input + ": another input of the same name was decoded into '" +
                              request.folder + "' already");
                continue;
            }
        }
        const Status done = decode.Run(input, request.output, format);
        if (!done.ok()) {
            // Fail writes to standard error directly, unlike Console::Report, so the progress line
            // has to be cleared by hand.
            console.Done();
            status = Fail(done.message());
        }
    }
    console.Done();
    return status;
}

}  // namespace kvr::tool
