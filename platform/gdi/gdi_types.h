// Basic types shared by the graphics-engine stand-in and the printer drivers
// it loads.
#pragma once
#include <cstdint>

using BOOL = int;
using ULONG = uint32_t;
using LONG = int32_t;
using FLONG = uint32_t;
using DWORD = uint32_t;
using HANDLE = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Plain records (trivial, so records holding them can be zero-filled).
struct SIZEL {
    LONG cx;
    LONG cy;
};
struct POINTL {
    LONG x;
    LONG y;
};
struct RECTL {
    LONG left, top, right, bottom;
};

struct EngPalette;
struct EngSurface;
struct EngDevice;
using HPALETTE = EngPalette*;
using HSURF = EngSurface*;
using HBITMAP = EngSurface*;
using HDEV = EngDevice*;
using DHPDEV = void*;  // the driver's device context
using DHSURF = void*;  // the driver's surface context

// Error codes of EngSetLastError / EngGetLastError.
inline constexpr ULONG ERROR_INVALID_HANDLE = 6;
inline constexpr ULONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr ULONG ERROR_INVALID_ACCESS = 12;
inline constexpr ULONG ERROR_INVALID_DATA = 13;
inline constexpr ULONG ERROR_INVALID_PARAMETER = 87;
inline constexpr ULONG ERROR_BAD_DRIVER_LEVEL = 119;
inline constexpr ULONG ERROR_INSUFFICIENT_BUFFER = 122;
