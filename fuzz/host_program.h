// The steps of the plug-in host fuzzer's programs, shared with the seed maker that writes a few
// programs by hand. Each choice is read as a 16-bit number modulo the count of its kind.
#pragma once

namespace kvr::fuzz {

enum class HostStep : unsigned {
    New,
    Destroy,
    SetWindow,
    Deliver,
    Print,
    Refuse,
    Display,
    UseWindow,
    Pump,
    kCount
};

// What NPP_SetWindow is given: a window, the same with another choice of window, a null
// handle, or no description at all.
enum class WindowGiven : unsigned { Window, OtherWindow, NullHandle, NoDescription, kCount };

// The file a delivery names.
enum class DeliveredFile : unsigned { Colour, Grey, FromInput, Missing, EmptyName, kCount };

enum class WindowUse : unsigned {
    LeftClick,
    RightClick,
    Report,
    Save,
    Paint,
    Resize,
    Replace,
    kCount
};

enum class Refusal : unsigned { HostAllocator, GlobalHeap, OneGlobalBlock, OneGdiCreation, kCount };

template <typename Kind>
constexpr unsigned CountOf() {
    return static_cast<unsigned>(Kind::kCount);
}

}  // namespace kvr::fuzz
