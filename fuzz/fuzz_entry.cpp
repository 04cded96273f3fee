// libFuzzer calls these; each target's own entry points do the work.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return kvr::fuzz::Initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kvr::fuzz::TestOneInput(data, size);
}
