// A stand-in render module for testing the engine harness: its drawing hooks
// hand every call to the engine's own drawing on the band (the screen placed
// by the band's place on the page), and every band drawn is copied into a
// page capture, so a test can compare what the harness drew with the page
// image it was given.
// Its geometry comes from the settings record: dmPaperWidth x dmPaperLength
// pixels, bands of dmScale lines, dmColor bits per pixel (1 or 24).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/devmode/devmode_layout.h"
#include "platform/gdi/ddi.h"

namespace {

struct MockContext {
    LONG width = 0, height = 0, bandLines = 0;
    ULONG format = BMF_1BPP;
    size_t lineBytes = 0;
    HDEV hdev = nullptr;
    std::vector<uint8_t> band;
    HSURF bitmap = nullptr, device = nullptr;
    SURFOBJ* locked = nullptr;
    POINTL origin{};
    std::vector<uint8_t> page;  // the capture, lineBytes per line
    int bands = 0;
};

MockContext* gLast = nullptr;
const uint8_t kPattern[4] = {0, 64, 128, 192};

MockContext* Of(SURFOBJ* so) { return so ? static_cast<MockContext*>(so->dhpdev) : nullptr; }

DHPDEV EnablePDEV(const DEVMODEW* dm, ULONG bytes, const char16_t*, ULONG, HSURF*, ULONG, GDIINFO* caps, ULONG,
                  DEVINFO* info, HDEV, const char16_t*, HANDLE) {
    if (!dm || bytes < sizeof(DEVMODEW)) return nullptr;
    auto* c = new MockContext;
    c->width = dm->dmPaperWidth;
    c->height = dm->dmPaperLength;
    c->bandLines = dm->dmScale;
    c->format = dm->dmColor == 24 ? BMF_24BPP : BMF_1BPP;
    c->lineBytes = c->format == BMF_24BPP ? size_t(c->width) * 3 : (size_t(c->width) + 7) / 8;
    *caps = GDIINFO{};
    caps->ulHorzRes = ULONG(c->width);
    caps->ulVertRes = ULONG(c->height);
    caps->ulHTPatternSize = HT_PATSIZE_USER;
    caps->cxHTPat = caps->cyHTPat = 2;
    caps->pHTPatA = caps->pHTPatB = caps->pHTPatC = kPattern;
    *info = DEVINFO{};
    gLast = c;
    return c;
}

void CompletePDEV(DHPDEV p, HDEV hdev) { static_cast<MockContext*>(p)->hdev = hdev; }

HSURF EnableSurface(DHPDEV p) {
    auto* c = static_cast<MockContext*>(p);
    const SIZEL size{c->width, c->bandLines};
    c->band.assign(c->lineBytes * size_t(c->bandLines), 0);
    c->bitmap = EngCreateBitmap(size, LONG(c->lineBytes), c->format, BMF_TOPDOWN, c->band.data());
    c->locked = EngLockSurface(c->bitmap);
    EngAssociateSurface(c->bitmap, c->hdev, 0);
    c->device = EngCreateDeviceSurface(c, size, c->format);
    if (c->bandLines < c->height) EngMarkBandingSurface(c->device);
    EngAssociateSurface(c->device, c->hdev, HOOK_BITBLT | HOOK_COPYBITS | HOOK_STRETCHBLT);
    return c->device;
}

void DisableSurface(DHPDEV p) {
    auto* c = static_cast<MockContext*>(p);
    EngUnlockSurface(c->locked);
    EngDeleteSurface(c->bitmap);
    EngDeleteSurface(c->device);
}

void DisablePDEV(DHPDEV p) {
    if (gLast == p) gLast = nullptr;
    delete static_cast<MockContext*>(p);
}

BOOL StartDoc(SURFOBJ*, const char16_t*, DWORD) { return TRUE; }
BOOL EndDoc(SURFOBJ*, FLONG) { return TRUE; }

BOOL StartPage(SURFOBJ* so) {
    MockContext* c = Of(so);
    c->page.assign(c->lineBytes * size_t(c->height), 0);
    c->bands = 0;
    c->origin = {0, 0};
    return TRUE;
}

// Copies the band the engine drew at the current origin into the capture.
void Capture(MockContext* c) {
    const LONG lines = std::min(c->bandLines, c->height - c->origin.y);
    std::memcpy(&c->page[size_t(c->origin.y) * c->lineBytes], c->band.data(), size_t(lines) * c->lineBytes);
    ++c->bands;
}

BOOL SendPage(SURFOBJ* so) {
    Capture(Of(so));
    return TRUE;
}

BOOL StartBanding(SURFOBJ* so, POINTL* origin) {
    *origin = Of(so)->origin = {0, 0};
    return TRUE;
}

BOOL NextBand(SURFOBJ* so, POINTL* origin) {
    MockContext* c = Of(so);
    Capture(c);
    c->origin.y += c->bandLines;
    if (c->origin.y >= c->height) c->origin = {-1, -1};
    *origin = c->origin;
    return TRUE;
}

BOOL QueryPerBandInfo(SURFOBJ* so, PERBANDINFO* info) {
    MockContext* c = Of(so);
    *info = PERBANDINFO{};
    info->szlBand = {c->width, std::min(c->bandLines, c->height - c->origin.y)};
    return TRUE;
}

void DisableDriver() {}

// The 2 x 2 screen continued from the band's place on the page.
POINTL ScreenOrigin(const MockContext* c) { return {-(c->origin.x % 2), -(c->origin.y % 2)}; }

BOOL BitBlt(SURFOBJ* so, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
            POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4) {
    return EngBitBlt(Of(so)->locked, source, mask, clip, xlate, target, sourcePoint, maskPoint, brush, brushOrigin,
                     rop4);
}

BOOL CopyBits(SURFOBJ* so, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target, POINTL* sourcePoint) {
    return EngCopyBits(Of(so)->locked, source, clip, xlate, target, sourcePoint);
}

BOOL StretchBlt(SURFOBJ* so, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* adjust,
                POINTL*, RECTL* target, RECTL* sourceRect, POINTL* maskPoint, ULONG mode) {
    POINTL origin = ScreenOrigin(Of(so));
    return EngStretchBlt(Of(so)->locked, source, mask, clip, xlate, adjust, &origin, target, sourceRect, maskPoint,
                         mode);
}

DRVFN gTable[] = {
    {INDEX_DrvEnablePDEV, reinterpret_cast<void*>(&EnablePDEV)},
    {INDEX_DrvCompletePDEV, reinterpret_cast<void*>(&CompletePDEV)},
    {INDEX_DrvEnableSurface, reinterpret_cast<void*>(&EnableSurface)},
    {INDEX_DrvDisableSurface, reinterpret_cast<void*>(&DisableSurface)},
    {INDEX_DrvDisablePDEV, reinterpret_cast<void*>(&DisablePDEV)},
    {INDEX_DrvStartDoc, reinterpret_cast<void*>(&StartDoc)},
    {INDEX_DrvEndDoc, reinterpret_cast<void*>(&EndDoc)},
    {INDEX_DrvStartPage, reinterpret_cast<void*>(&StartPage)},
    {INDEX_DrvSendPage, reinterpret_cast<void*>(&SendPage)},
    {INDEX_DrvStartBanding, reinterpret_cast<void*>(&StartBanding)},
    {INDEX_DrvNextBand, reinterpret_cast<void*>(&NextBand)},
    {INDEX_DrvQueryPerBandInfo, reinterpret_cast<void*>(&QueryPerBandInfo)},
    {INDEX_DrvDisableDriver, reinterpret_cast<void*>(&DisableDriver)},
    {INDEX_DrvBitBlt, reinterpret_cast<void*>(&BitBlt)},
    {INDEX_DrvCopyBits, reinterpret_cast<void*>(&CopyBits)},
    {INDEX_DrvStretchBlt, reinterpret_cast<void*>(&StretchBlt)},
};

}  // namespace

extern "C" {

BOOL DrvEnableDriver(ULONG, ULONG, DRVENABLEDATA* ded) {
    ded->iDriverVersion = DDI_DRIVER_VERSION;
    ded->c = sizeof gTable / sizeof gTable[0];
    ded->pdrvfn = gTable;
    return TRUE;
}

// The last page captured by the newest context, and the bands it took.
const uint8_t* MockCapturedPage(size_t* bytes, int* bands) {
    if (!gLast) return nullptr;
    *bytes = gLast->page.size();
    *bands = gLast->bands;
    return gLast->page.data();
}

}  // extern "C"
