// Any bytes as what an application hands the render module's escapes and
// brush realisation: the escape's input (with any count it claims) and an
// 8 x 8 pattern with its two colours at any resolution. Nothing may be read
// past the input, the copy count stays within 1..99 and no more bytes reach
// the printer than the input carried.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/spooler/spooler.h"
#include "render/device/device.h"
#include "render/hooks/hooks.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

size_t gWritten = 0;

struct Context {
    PDEV* pdev = static_cast<PDEV*>(std::calloc(1, sizeof(PDEV)));
    HDEV dev = nullptr;
    std::vector<uint8_t> band = std::vector<uint8_t>(8 * 32, 0xFF);
    HBITMAP bitmap = nullptr;
    HSURF device = nullptr;
    SURFOBJ* so = nullptr;
    HANDLE printer = nullptr;

    explicit Context(uint32_t dpi) {
        pdev->dwBeginID = PDEV_BEGIN_ID;
        pdev->dwEndID = PDEV_END_ID;
        pdev->dwSize = sizeof(PDEV);
        pdev->resolution = dpi;
        pdev->cxDither = pdev->cyDither = 16;
        pdev->cCopies = 1;
        pdev->dwSurfFormat = DEV_1BPP;
        dev = GdiCreateDevice(pdev);
        pdev->hEngDev = dev;
        bitmap = EngCreateBitmap({64, 32}, 8, BMF_1BPP, BMF_TOPDOWN, band.data());
        pdev->psurf = EngLockSurface(bitmap);
        EngAssociateSurface(bitmap, dev, 0);
        device = EngCreateDeviceSurface(pdev, {64, 32}, BMF_1BPP);
        EngAssociateSurface(device, dev, HOOK_BITBLT);
        so = EngLockSurface(device);
        OpenPrinterW(u"fuzz", &printer);
        StartDocPrinterW(printer, u"fuzz");
        pdev->hPrinter = printer;
    }
    ~Context() {
        EndDocPrinter(printer);
        ClosePrinter(printer);
        EngUnlockSurface(so);
        EngUnlockSurface(pdev->psurf);
        EngDeleteSurface(device);
        EngDeleteSurface(bitmap);
        GdiDeleteDevice(dev);
        std::free(pdev->patClipList);
        std::free(pdev);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool added = SpoolAddPrinter({u"fuzz", [](const uint8_t*, size_t n) {
                                                   gWritten += n;
                                                   return true;
                                               }, nullptr});
    (void)added;
    if (size < 2) return 0;
    const uint8_t mode = data[0], which = data[1];
    // An exact-size copy, so reading one byte past the input is caught.
    std::vector<uint8_t> in(data + 2, data + size);
    static constexpr uint32_t kDpi[4] = {300, 600, 1200, 150};
    Context c(kDpi[which & 3]);
    if (mode & 1) {
        static constexpr ULONG kEscapes[5] = {QUERYESCSUPPORT, SETCOPYCOUNT, PASSTHROUGH, ESCAPE_SAVE_HDC, 4242};
        const ULONG escape = kEscapes[which % 5];
        uint8_t out[2] = {};
        gWritten = 0;
        const ULONG answer = DrvEscape(c.so, escape, static_cast<ULONG>(in.size()), in.empty() ? nullptr : in.data(),
                                       which & 0x80 ? 2 : 0, out);
        Check(c.pdev->cCopies >= 1 && c.pdev->cCopies <= kMaxEscapeCopies);
        Check(gWritten == (escape == PASSTHROUGH ? answer : 0));
        Check(gWritten + 2 <= in.size() || gWritten == 0);
        return 0;
    }
    // A pattern brush: eight rows, then the colours of bits 0 and 1.
    if (in.size() < 8 + 6) return 0;
    HBITMAP pattern = EngCreateBitmap({8, 8}, 1, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* p = EngLockSurface(pattern);
    std::memcpy(p->pvScan0, in.data(), 8);
    EngUnlockSurface(p);
    const ULONG colors[2] = {ULONG{in[8]} << 16 | ULONG{in[9]} << 8 | in[10],
                             ULONG{in[11]} << 16 | ULONG{in[12]} << 8 | in[13]};
    BRUSHOBJ* brush = GdiCreatePatternBrush(pattern, colors, (which >> 2) % 8, c.so, &DrvRealizeBrush);
    const auto* rb = static_cast<const RBRUSH*>(BRUSHOBJ_pvGetRbrush(brush));
    Check(rb != nullptr);
    Check((rb->devWidth == 32 && rb->devHeight == 32) || (rb->devWidth == 96 && rb->devHeight == 96));
    RECTL all{0, 0, 64, 32};
    Check(DrvBitBlt(c.so, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, brush, nullptr,
                    ROP4{0x5A5A}) == TRUE);
    GdiDeleteBrush(brush);
    EngDeleteSurface(pattern);
    return 0;
}
