// Scalar and handle types of the Windows API, as the stand-in platform declares them.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using BOOL = int;
using SIZE_T = std::size_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPCSTR = const char*;

// Distinct incomplete types keep handles of different kinds apart at compile time.
struct HWND__;
struct HDC__;
struct HGLOBAL__;
struct HPALETTE__;
using HWND = HWND__*;
using HDC = HDC__*;
using HGLOBAL = HGLOBAL__*;
using HPALETTE = HPALETTE__*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
