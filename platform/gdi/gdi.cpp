/*
 * Keeps the engine's palettes, surfaces and devices in one process-wide store guarded by a single
 * mutex, and implements the driver services and harness calls over it. Each handle is the address
 * of its store object, and calls look it up in the matching set before touching it, so a deleted
 * or foreign handle is refused. Several services first check the failure-injection names, each of
 * which fires once. Surfaces count their locks and cannot be deleted while any are held. A device
 * remembers the first bitmap tied to it until that bitmap is deleted.
 */
#include "platform/gdi/gdi.h"

#include "platform/gdi/engdraw.h"
#include "platform/gdi/gdi_internal.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct EngPalette {
    ULONG mode;
    std::vector<ULONG> colors;
    // Red, green and blue masks as passed, stored whatever the mode.
    FLONG masks[3];
};

struct EngSurface {
    SURFOBJ so;
    std::unique_ptr<uint8_t[]> owned;  // engine-allocated bits
    // Flags from the last EngAssociateSurface, reported by GdiQuerySurface.
    FLONG hooks = 0;
    BOOL banding = FALSE;
    uint32_t locks = 0;  // the driver and the engine may both hold a lock
};

struct EngDevice {
    DHPDEV dhpdev;
    bool aborted = false;
    HSURF bitmap = nullptr;  // last bitmap associated with the device
    std::vector<uint8_t> halftone;  // size x size thresholds, row by row
    // Zero means no pattern; GdiDeviceHalftone then returns false.
    ULONG halftoneSize = 0;
};

namespace {

struct Engine {
    std::mutex lock;
    std::set<EngPalette*> palettes;
    std::set<EngSurface*> surfaces;
    std::set<EngDevice*> devices;
    // Names armed by GdiFailNext; being a set, arming one name twice still fails only one call.
    std::set<std::string> failNext;
    // Source of iUniq; the first surface gets 1.
    ULONG uniq = 0;

    // erase reports whether the name was present and removes it, so each arming fails exactly one
    // call.
    bool ShouldFail(const char* service) { return failNext.erase(service) > 0; }
};

Engine& E() {
    static Engine* engine = new Engine;  // never destroyed: drivers may call during exit
    return *engine;
}

// Per thread, so an error set on one thread is never seen by another.
thread_local ULONG gLastError = 0;

// Bytes of one line of width pixels.
size_t MinLineBytes(ULONG format, LONG width) {
    // Width 10 gives (10+7)/8 = 2 bytes at 1 bpp and 30 bytes at 24 bpp.
    return format == BMF_1BPP ? (size_t(width) + 7) / 8 : size_t(width) * 3;
}

bool ValidFormat(ULONG format) { return format == BMF_1BPP || format == BMF_24BPP; }

// The caller must hold the store lock; the surface is registered here, before any memory is
// attached.
EngSurface* NewSurface(SIZEL size, ULONG format, uint16_t type) {
    auto* s = new EngSurface{};
    s->so.hsurf = s;
    s->so.sizlBitmap = size;
    s->so.iBitmapFormat = format;
    s->so.iType = type;
    s->so.iUniq = ++E().uniq;
    E().surfaces.insert(s);
    return s;
}

// Compares pointer values only, so an unknown handle is never dereferenced.
EngSurface* Known(HSURF h) {
    auto& e = E();
    return e.surfaces.count(h) ? h : nullptr;
}

}  // namespace

extern "C" {

HPALETTE EngCreatePalette(ULONG mode, ULONG count, const ULONG* colors, FLONG red, FLONG green, FLONG blue) {
    std::lock_guard g(E().lock);
    if (E().ShouldFail("EngCreatePalette")) {
        gLastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    auto* p = new EngPalette{mode, {}, {red, green, blue}};
    if (mode == PAL_INDEXED) {
        // Indexed palettes need between 1 and 256 colours.
        if (!colors || count == 0 || count > 256) {
            delete p;
            gLastError = ERROR_INVALID_PARAMETER;
            return nullptr;
        }
        p->colors.assign(colors, colors + count);
    } else if (mode != PAL_BITFIELDS && mode != PAL_BGR) {
        delete p;
        gLastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    E().palettes.insert(p);
    return p;
}

BOOL EngDeletePalette(HPALETTE palette) {
    std::lock_guard g(E().lock);
    if (!E().palettes.erase(palette)) {
        gLastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    delete palette;
    return TRUE;
}

HBITMAP EngCreateBitmap(SIZEL size, LONG stride, ULONG format, FLONG flags, void* bits) {
    std::lock_guard g(E().lock);
    if (E().ShouldFail("EngCreateBitmap")) {
        gLastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    // Widens before negating so the most negative LONG does not overflow; a stride of -32 gives
    // 32.
    const size_t absStride = stride < 0 ? size_t(-int64_t(stride)) : size_t(stride);
    if (!ValidFormat(format) || size.cx <= 0 || size.cy <= 0 || absStride < MinLineBytes(format, size.cx)) {
        gLastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // A 10x4 24 bpp bitmap with stride 32 needs 32 x 4 = 128 bytes.
    const size_t total = absStride * size_t(size.cy);
    EngSurface* s = NewSurface(size, format, STYPE_BITMAP);
    if (!bits) {
        s->owned.reset(new (std::nothrow) uint8_t[total]);
        if (!s->owned) {
            // NewSurface already registered the surface, so it must leave the set before being
            // freed.
            E().surfaces.erase(s);
            delete s;
            gLastError = ERROR_NOT_ENOUGH_MEMORY;
            return nullptr;
        }
        if (!(flags & BMF_NOZEROINIT)) std::memset(s->owned.get(), 0, total);
        bits = s->owned.get();
    }
    s->so.cjBits = static_cast<ULONG>(total);
    s->so.pvBits = bits;
    // Top-down: line 0 first. Bottom-up: line 0 is the last in memory.
    const bool topDown = (flags & BMF_TOPDOWN) != 0;
    s->so.lDelta = topDown ? LONG(absStride) : -LONG(absStride);
    // Bottom-up with 128 bytes and stride 32: pvScan0 is bits + 96 and lDelta is -32.
    s->so.pvScan0 = topDown ? bits : static_cast<uint8_t*>(bits) + total - absStride;
    // Only the top-down bit of the flags is kept.
    s->so.fjBitmap = static_cast<uint16_t>(flags & BMF_TOPDOWN);
    return s;
}

HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format) {
    std::lock_guard g(E().lock);
    if (E().ShouldFail("EngCreateDeviceSurface")) {
        gLastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    if (!ValidFormat(format) || size.cx <= 0 || size.cy <= 0) {
        gLastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    EngSurface* s = NewSurface(size, format, STYPE_DEVICE);
    s->so.dhsurf = dhsurf;
    return s;
}

SURFOBJ* EngLockSurface(HSURF surface) {
    std::lock_guard g(E().lock);
    EngSurface* s = Known(surface);
    // The handle is checked first, so a bad handle neither consumes an armed failure nor reports
    // out of memory.
    if (!s || E().ShouldFail("EngLockSurface")) {
        gLastError = s ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE;
        return nullptr;
    }
    ++s->locks;
    return &s->so;
}

void EngUnlockSurface(SURFOBJ* locked) {
    if (!locked) return;
    std::lock_guard g(E().lock);
    // Unknown handles are ignored, and the count never drops below zero.
    if (EngSurface* s = Known(locked->hsurf); s && s->locks > 0) --s->locks;
}

BOOL EngAssociateSurface(HSURF surface, HDEV device, FLONG hooks) {
    std::lock_guard g(E().lock);
    EngSurface* s = Known(surface);
    // Handles are checked before failure injection, so an armed failure survives a call with a bad
    // handle.
    if (!s || !E().devices.count(device)) {
        gLastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (E().ShouldFail("EngAssociateSurface")) {
        gLastError = ERROR_NOT_ENOUGH_MEMORY;
        return FALSE;
    }
    s->so.hdev = device;
    s->so.dhpdev = device->dhpdev;
    s->hooks = hooks;
    // Only the first bitmap becomes the device bitmap; later associations leave it unchanged.
    if (s->so.iType == STYPE_BITMAP && !device->bitmap) device->bitmap = s;
    return TRUE;
}

BOOL EngMarkBandingSurface(HSURF surface) {
    std::lock_guard g(E().lock);
    EngSurface* s = Known(surface);
    if (!s) {
        gLastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    s->banding = TRUE;
    return TRUE;
}

BOOL EngDeleteSurface(HSURF surface) {
    std::lock_guard g(E().lock);
    EngSurface* s = Known(surface);
    if (!s || s->locks > 0) {
        gLastError = s ? ERROR_INVALID_ACCESS : ERROR_INVALID_HANDLE;
        return FALSE;
    }
    // Clears the device link so GdiLockDeviceBitmap cannot return a freed surface; a later bitmap
    // association may then take its place.
    for (EngDevice* d : E().devices)
        if (d->bitmap == s) d->bitmap = nullptr;
    E().surfaces.erase(s);
    delete s;
    return TRUE;
}

BOOL EngCheckAbort(SURFOBJ* surface) {
    if (!surface) return FALSE;
    std::lock_guard g(E().lock);
    EngSurface* s = Known(surface->hsurf);
    // The SURFOBJ can still hold a deleted device, so the device set is checked before aborted is
    // read.
    return s && s->so.hdev && E().devices.count(s->so.hdev) && s->so.hdev->aborted ? TRUE : FALSE;
}

void EngSetLastError(ULONG error) { gLastError = error; }
ULONG EngGetLastError() { return gLastError; }

HDEV GdiCreateDevice(DHPDEV dhpdev) {
    std::lock_guard g(E().lock);
    // Null rather than an exception when memory runs out.
    auto* d = new (std::nothrow) EngDevice{dhpdev, false, nullptr, {}, 0};
    if (d) E().devices.insert(d);
    return d;
}

void GdiDeleteDevice(HDEV device) {
    std::lock_guard g(E().lock);
    // Surfaces keep their hdev; EngCheckAbort rechecks the device set before using it.
    if (E().devices.erase(device)) delete device;
}

void GdiSetAbort(HDEV device, BOOL aborted) {
    std::lock_guard g(E().lock);
    if (E().devices.count(device)) device->aborted = aborted != FALSE;
}

SURFOBJ* GdiLockDeviceBitmap(HDEV device) {
    // The store mutex is released before EngLockSurface, which takes the same non-recursive mutex
    // and would otherwise deadlock.
    HSURF bitmap = nullptr;
    {
        std::lock_guard g(E().lock);
        if (E().devices.count(device)) bitmap = device->bitmap;
    }
    return bitmap ? EngLockSurface(bitmap) : nullptr;
}

BOOL GdiQuerySurface(HSURF surface, GdiSurfaceInfo* info) {
    std::lock_guard g(E().lock);
    EngSurface* s = Known(surface);
    if (!s || !info) return FALSE;
    *info = GdiSurfaceInfo{s->so.iType, s->hooks, s->banding, s->so.hdev, s->so.iBitmapFormat, s->so.sizlBitmap};
    return TRUE;
}

GdiCounts GdiLiveObjects() {
    std::lock_guard g(E().lock);
    size_t locks = 0;
    // Sums lock counts over every live surface.
    for (EngSurface* s : E().surfaces) locks += s->locks;
    return {E().palettes.size(), E().surfaces.size(), E().devices.size(), locks};
}

BOOL GdiSetDeviceHalftone(HDEV device, ULONG size, const uint8_t* pattern) {
    std::lock_guard g(E().lock);
    // A size of zero clears the pattern; at most 256 x 256 bytes are copied.
    if (!E().devices.count(device) || (size && !pattern) || size > 256) {
        gLastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    device->halftone.assign(pattern, pattern + size_t{size} * size);
    device->halftoneSize = size;
    return TRUE;
}

void GdiFailNext(const char* service) {
    std::lock_guard g(E().lock);
    E().failNext.insert(service);
}

}  // extern "C"

// Copies the pattern out under the lock, so the caller keeps it after the device changes.
bool GdiDeviceHalftone(HDEV device, std::vector<uint8_t>* pattern, ULONG* size) {
    std::lock_guard g(E().lock);
    if (!E().devices.count(device) || device->halftoneSize == 0) return false;
    *pattern = device->halftone;
    *size = device->halftoneSize;
    return true;
}

// Takes the store lock, for drawing code outside this file.
bool GdiShouldFail(const char* service) {
    std::lock_guard g(E().lock);
    return E().ShouldFail(service);
}
