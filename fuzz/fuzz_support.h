// What the fuzz targets share: reading an input field by field, files of their own for the
// system to read and write, and the checks that nothing of one input outlives it.
//
// Memory from the platform's global heap, drawing objects, device contexts, menus and windows
// are all kept in the platform's tables, so a leak of one of them is no leak to the address
// sanitizer: the targets count them before and after every input instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// libFuzzer's entry points (fuzz_entry.cpp), which hand over to the target's own.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace kvr::fuzz {

// What every target defines: set-up before the first input, and one input's run (0 when it
// ran; a broken expectation ends the process). The replay test calls them too.
int Initialize();
int TestOneInput(const std::uint8_t* data, std::size_t size);

// Reads an input from its front; once it is used up every read gives 0, as the decoder reads
// a file.
class InputReader {
  public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}

    std::uint8_t Byte();
    std::uint16_t U16();
    bool Flag() { return (Byte() & 1) != 0; }
    // A number from 0 to count - 1.
    unsigned Below(unsigned count) { return U16() % count; }
    // The next `count` bytes, or fewer when the input ends first.
    std::vector<std::uint8_t> Bytes(std::size_t count);
    std::vector<std::uint8_t> Rest() { return Bytes(left_); }
    bool AtEnd() const { return left_ == 0; }

  private:
    const std::uint8_t* data_;
    std::size_t left_;
};

// Reports the broken expectation and aborts, which libFuzzer and the replay tests both take
// for a failure of the input.
void Require(bool condition, const char* what);

struct LiveObjects {
    std::size_t globalBlocks;
    std::size_t gdiObjects;
    std::size_t deviceContexts;
    std::size_t menus;
    std::size_t windows;
};

LiveObjects CountLiveObjects();

// Requires every count to be back where it was.
void RequireNothingLeft(const LiveObjects& before);

// Writes the bytes to a file of that name in a folder of the process's own (under TMPDIR)
// and returns its path.
std::string WriteScratchFile(const std::string& name, const std::vector<std::uint8_t>& bytes);

// The path of a file of that name in the same folder, not written.
std::string ScratchPath(const std::string& name);

}  // namespace kvr::fuzz
