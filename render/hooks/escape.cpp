// DrvEscape: the support query, the copy count, bytes passed through to the
// printer and the saved device context for overlays.
#include <cstring>

#include "common/trace/trace.h"
#include "platform/spooler/spooler.h"
#include "render/device/device.h"
#include "render/hooks/hooks.h"

namespace {

// Copies the four bytes out with memcpy, so the input needs no alignment; the value is read in the
// host's byte order.
uint32_t ReadU32(const void* in) {
    uint32_t v;
    std::memcpy(&v, in, sizeof v);
    return v;
}

// The input is a two-byte little-endian count followed by that many bytes; the answer is the count
// written, or 0 for a cancelled job, bad input or a failed write.
ULONG PassThrough(PDEV* pdev, SURFOBJ* surface, ULONG inSize, const uint8_t* in) {
    if (EngCheckAbort(surface)) {
        pdev->dwFlags |= PDEV_ABORTED;
        Dbg_Msg(3, "(PASSTHROUGH): Job Canceled");
        return 0;
    }
    if (!in || inSize <= 2) {
        Dbg_Msg(4, "(PASSTHROUGH): cjIn <= 2 or pvIn=NULL, nothing to output");
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Example: leading bytes 05 01 give a count of 0x105 = 261, which needs an inSize of at least
    // 263; the inSize <= 2 check above keeps inSize - 2 from wrapping below.
    const ULONG count = in[0] | ULONG{in[1]} << 8;
    if (count == 0 || count > inSize - 2) {
        Dbg_Msg(4, "(PASSTHROUGH): cjIn to small OR wCount is zero/too big");
        EngSetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    DWORD written = 0;
    // A write that reports fewer bytes than asked fails the escape just as a failed call does.
    if (!WritePrinter(pdev->hPrinter, in + 2, count, &written) || written != count) {
        Dbg_Msg(4, "(PASSTHROUGH): WritePrinter() FAILED, cbWritten=%ld bytes", static_cast<long>(written));
        return 0;
    }
    return count;
}

}  // namespace

extern "C" ULONG DrvEscape(SURFOBJ* surface, ULONG escape, ULONG inSize, void* in, ULONG outSize, void* out) {
    DBG_SCOPE(1, "DrvEscape");
    auto* pdev = surface ? static_cast<PDEV*>(surface->dhpdev) : nullptr;
    if (!Enable_bValidatePDEV(pdev)) return 0;
    switch (escape) {
        case QUERYESCSUPPORT: {
            Dbg_Msg(1, "QUERYESCAPESUPPORT");
            // Only a four-byte escape number is answered: 1 for the query itself, the copy count
            // and the pass-through, 0 for any other, ESCAPE_SAVE_HDC included.
            if (!in || inSize != 4) return 0;
            const uint32_t asked = ReadU32(in);
            return asked == QUERYESCSUPPORT || asked == SETCOPYCOUNT || asked == PASSTHROUGH ? 1 : 0;
        }
        case SETCOPYCOUNT: {
            Dbg_Msg(1, "SETCOPYCOUNT");
            // The count is a 32-bit number: fewer input bytes are no count.
            if (!in || inSize < 4) return 0;
            const uint32_t count = ReadU32(in);
            if (count == 0) return 0;
            // A zero count has already returned and left cCopies as it was; larger counts are
            // clamped, so 150 becomes 99.
            pdev->cCopies = count > kMaxEscapeCopies ? kMaxEscapeCopies : count;
            // At most the first four bytes of the stored count are copied back.
            if (out && outSize) std::memcpy(out, &pdev->cCopies, outSize < 4 ? outSize : 4);
            return 1;
        }
        case PASSTHROUGH:
            Dbg_Msg(1, "PASSTHROUGH");
            return PassThrough(pdev, surface, inSize, static_cast<const uint8_t*>(in));
        case ESCAPE_SAVE_HDC:
            Dbg_Msg(1, "save HDC for overlay or watermark");
            // Inputs shorter than eight bytes are ignored, and the escape answers 0 either way.
            if (in && inSize >= 8) std::memcpy(&pdev->savedHDC, in, 8);
            return 0;
        default:
            Dbg_Msg(4, "Unsupported Escape Code : %d", static_cast<int>(escape));
            EngSetLastError(ERROR_INVALID_FUNCTION);
            return 0;
    }
}
