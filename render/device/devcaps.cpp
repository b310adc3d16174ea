// The device capabilities and device information reported to the engine.
#include <algorithm>
#include <cmath>

#include "common/trace/trace.h"
#include "render/device/device.h"
#include "render/enhance/threshold.h"

namespace {

constexpr ULONG kGamma600[7] = {5000, 7000, 9000, 12000, 15000, 20000, 25000};
constexpr ULONG kGamma1200[7] = {11000, 13200, 17500, 22000, 27000, 36000, 44000};

// Only exactly 1200 dpi uses the high table; every other resolution uses the 600 dpi table. Toner
// saving overrides density.
ULONG DeviceGamma(uint32_t dpi, uint32_t density, bool tonerSaving) {
    const bool hi = dpi == 1200;
    if (tonerSaving) return hi ? 9600 : 5000;
    // Density outside 1..7 falls back to the fourth entry. For example, 600 dpi with density 0
    // gives kGamma600[3] = 12000.
    const uint32_t i = density >= 1 && density <= 7 ? density - 1 : 3;
    return hi ? kGamma1200[i] : kGamma600[i];
}

// Dither cell: 32 at 1200 dpi, 16 at 600, 6 at 300, 8 otherwise.
uint32_t DitherCell(uint32_t dpi) {
    switch (dpi) {
        case 1200: return 32;
        case 600: return 16;
        case 300: return 6;
        default: return 8;
    }
}

// The engine screens with 255 - the device's threshold matrix, so its
// screening matches the host's. At 1200 dpi in landscape the 32 x 32 pattern
// is turned: entry (i, j) = 255 - matrix(31 - j, i).
uint32_t FillHalftonePattern(const PDEV* pdev, uint8_t* out) {
    const bool hi = pdev->resolution == 1200;
    const uint8_t* m = hi ? g_Threshold32 : g_Threshold16;
    const uint32_t n = hi ? 32 : 16;
    const bool turn = hi && pdev->orientation == DMORIENT_LANDSCAPE;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
            out[i * n + j] = static_cast<uint8_t>(255 - (turn ? m[(31 - j) * n + i] : m[i * n + j]));
    return n;
}

}  // namespace

void Enable_FillDevCaps(PDEV* pdev, GDIINFO* caps) {
    DBG_SCOPE(1, "Enable_FillDevCaps");
    const uint32_t r = pdev->resolution;
    const bool is24 = PdevIs24Bit(pdev);
    *caps = GDIINFO{};
    caps->ulVersion = GDI_DRIVER_VERSION;
    caps->ulTechnology = DT_RASPRINTER;
    caps->ulHorzRes = pdev->curPaper.XPhys;
    caps->ulVertRes = pdev->curPaper.YPhys;
    // 24-bit output reports the plain resolution. Otherwise the resolution is scaled by imgScale
    // per mille, so 600 dpi at 500 gives 300. A negative scale is clamped to 0, and the 64-bit
    // product cannot overflow.
    const ULONG logPixels = is24 ? r : static_cast<ULONG>(uint64_t{r} * std::max<int16_t>(pdev->imgScale, 0) / 1000);
    caps->ulLogPixelsX = caps->ulLogPixelsY = caps->ulDevicePelsDPI = logPixels;
    const float mmPerInch = 25.4f;
    // When logPixels is 0 the sizes stay 0 rather than dividing by zero.
    if (logPixels) {
        // Pixels to millimetres, rounded down. For example, 4960 pixels at 600 dpi gives
        // floor(209.97) = 209.
        caps->ulHorzSize = static_cast<ULONG>(std::floor(caps->ulHorzRes * mmPerInch / logPixels));
        caps->ulVertSize = static_cast<ULONG>(std::floor(caps->ulVertRes * mmPerInch / logPixels));
    }
    if (is24) {
        caps->cBitsPixel = 8;
        caps->cPlanes = 3;
        caps->ulNumColors = -1;
        caps->ulNumPalReg = -1;
        caps->ulDACRed = caps->ulDACGreen = caps->ulDACBlue = 8;
        caps->ulHTOutputFormat = HT_FORMAT_24BPP;
    } else {
        caps->cBitsPixel = 1;
        caps->cPlanes = 3;
        caps->ulNumColors = 2;
        caps->ulNumPalReg = 2;
        caps->ulDACRed = caps->ulDACGreen = caps->ulDACBlue = 1;
        caps->ulHTOutputFormat = HT_FORMAT_1BPP;
    }
    caps->ulAspectX = caps->ulAspectY = r;
    // The diagonal aspect is r times the square root of 2, rounded up. At 600 dpi that is
    // ceil(848.53) = 849.
    caps->ulAspectXY = static_cast<ULONG>(std::ceil(r * std::sqrt(2.0)));
    caps->xStyleStep = caps->yStyleStep = 1;
    // One style unit is r / 25 device pixels, which is 24 at 600 dpi.
    caps->denStyleStep = static_cast<LONG>(r / 25);
    caps->ptlPhysOffset = {static_cast<LONG>(pdev->curPaper.XPrintingOffset),
                           static_cast<LONG>(pdev->curPaper.YPrintingOffset)};
    caps->szlPhysSize = {static_cast<LONG>(pdev->curPaper.XPaperSize), static_cast<LONG>(pdev->curPaper.YPaperSize)};
    const ULONG gamma = DeviceGamma(r, pdev->density, pdev->tonerSaving != 0);
    caps->ciDevice = {gamma, gamma, gamma};
    caps->flHTFlags = HT_FLAG_HAS_BLACK_DYE;
    if (r == 600 || r == 1200) {
        // The engine is given pointers into pdev->htPattern, not a copy, so the pattern stays in
        // the context.
        const uint32_t n = FillHalftonePattern(pdev, pdev->htPattern);
        caps->ulHTPatternSize = HT_PATSIZE_USER;
        caps->cxHTPat = caps->cyHTPat = n;
        caps->pHTPatA = caps->pHTPatB = caps->pHTPatC = pdev->htPattern;
    } else {
        // The other resolutions use the engine's stock patterns. Their 6 and 8 cells match what
        // DitherCell reports.
        caps->ulHTPatternSize = r == 300 ? HT_PATSIZE_6x6_M : HT_PATSIZE_8x8_M;
    }
    // The pixel extents are kept on the context for later use by the page path.
    pdev->ulHorzRes = caps->ulHorzRes;
    pdev->ulVertRes = caps->ulVertRes;
}

bool Enable_FillDevInfo(PDEV* pdev, DEVINFO* info) {
    DBG_SCOPE(1, "Enable_FillDevInfo");
    *info = DEVINFO{};
    info->flGraphicsCaps = GCAPS_PRINTER_DEFAULT;
    // Deleting the previous palette first lets this run again on the same context without leaking
    // it. On failure, hPalDefault is left null.
    if (pdev->hPalDefault) EngDeletePalette(pdev->hPalDefault);
    if (PdevIs24Bit(pdev)) {
        info->iDitherFormat = BMF_DITHER_24BPP;
        pdev->hPalDefault = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    } else {
        Dbg_Msg(1, "BMF_1BPP");
        info->iDitherFormat = BMF_DITHER_1BPP;
        const ULONG blackWhite[2] = {0x000000, 0xFFFFFF};
        pdev->hPalDefault = EngCreatePalette(PAL_INDEXED, 2, blackWhite, 0, 0, 0);
    }
    if (!pdev->hPalDefault) {
        Dbg_Msg(4, "EngCreatePalette fail");
        return false;
    }
    info->hpalDefault = pdev->hPalDefault;
    // The cell size is stored on the context as well as reported, so the two stay the same.
    pdev->cxDither = pdev->cyDither = DitherCell(pdev->resolution);
    info->cxDither = pdev->cxDither;
    info->cyDither = pdev->cyDither;
    return true;
}
