#include "platform/engine_harness/engine_harness.h"

#include <algorithm>
#include <cstring>

#include "platform/spooler/spooler.h"

namespace tq482::platform {

PageImage PageImage::Blank(uint32_t width, uint32_t height) {
    return PageImage{width, height, Format::Gray8, std::vector<uint8_t>(size_t{width} * height, 0xFF)};
}

EngineHarness::~EngineHarness() {
    if (jobId_) EndDoc(true);
    DisableContext();
    Unload();
    if (printer_) ClosePrinter(printer_);
}

bool EngineHarness::Fail(std::string what) {
    error_ = std::move(what) + " (error " + std::to_string(EngGetLastError()) + ")";
    return false;
}

void* EngineHarness::Function(ULONG index) const {
    for (ULONG i = 0; i < enableData_.c; ++i)
        if (enableData_.pdrvfn[i].iFunc == index) return enableData_.pdrvfn[i].pfn;
    return nullptr;
}

template <typename Fn>
static Fn As(void* p) {
    return reinterpret_cast<Fn>(p);
}

bool EngineHarness::Load(const std::filesystem::path& driver, ULONG engineVersion) {
    module_ = LoadModule(driver);
    if (!module_) return Fail("cannot load " + driver.string() + ": " + LastModuleError());
    auto enable = As<PFN_DrvEnableDriver>(GetModuleSymbol(module_, "DrvEnableDriver"));
    if (!enable) return Fail("no DrvEnableDriver in " + driver.string());
    enableData_ = {};
    if (!enable(engineVersion, sizeof enableData_, &enableData_)) {
        enableData_ = {};
        return Fail("DrvEnableDriver failed");
    }
    return true;
}

bool EngineHarness::OpenPrinter(const std::u16string& name) {
    if (!OpenPrinterW(name.c_str(), &printer_)) return Fail("cannot open the printer");
    return true;
}

bool EngineHarness::EnableContext(const void* devmode, size_t devmodeBytes) {
    auto enablePdev = As<PFN_DrvEnablePDEV>(Function(INDEX_DrvEnablePDEV));
    auto complete = As<PFN_DrvCompletePDEV>(Function(INDEX_DrvCompletePDEV));
    auto enableSurface = As<PFN_DrvEnableSurface>(Function(INDEX_DrvEnableSurface));
    if (!enablePdev || !complete || !enableSurface) return Fail("the driver lacks a context entry point");
    HSURF patterns[6] = {};
    caps_ = {};
    devInfo_ = {};
    pdev_ = enablePdev(static_cast<const DEVMODEW*>(devmode), static_cast<ULONG>(devmodeBytes), nullptr, 6, patterns,
                       sizeof caps_, &caps_, sizeof devInfo_, &devInfo_, nullptr, u"TQ482", printer_);
    if (!pdev_) return Fail("DrvEnablePDEV failed");
    hdev_ = GdiCreateDevice(pdev_);
    if (!hdev_) return Fail("no engine device");
    complete(pdev_, hdev_);
    hsurf_ = enableSurface(pdev_);
    if (!hsurf_) return Fail("DrvEnableSurface failed");
    surface_ = EngLockSurface(hsurf_);
    if (!surface_) return Fail("cannot lock the device surface");
    return true;
}

bool EngineHarness::StartDoc(const std::u16string& docName) {
    auto startDoc = As<PFN_DrvStartDoc>(Function(INDEX_DrvStartDoc));
    if (!startDoc || !surface_) return Fail("no context or no DrvStartDoc");
    jobId_ = StartDocPrinterW(printer_, docName.c_str());
    if (!jobId_) return Fail("StartDocPrinter failed");
    if (!startDoc(surface_, docName.c_str(), jobId_)) return Fail("DrvStartDoc failed");
    return true;
}

bool EngineHarness::FillBand(const PageImage& page, POINTL origin, SIZEL band) {
    SURFOBJ* bitmap = GdiLockDeviceBitmap(hdev_);
    if (!bitmap) return Fail("the driver associated no drawing bitmap");
    const bool oneBit = bitmap->iBitmapFormat == BMF_1BPP;
    const uint32_t n = caps_.cxHTPat ? caps_.cxHTPat : 1;
    const LONG lines = std::min(band.cy, bitmap->sizlBitmap.cy);
    const LONG width = std::min(band.cx, bitmap->sizlBitmap.cx);
    for (LONG r = 0; r < lines; ++r) {
        auto* line = static_cast<uint8_t*>(bitmap->pvScan0) + int64_t{r} * bitmap->lDelta;
        const int64_t py = int64_t{origin.y} + r;
        for (LONG c = 0; c < width; ++c) {
            const int64_t px = int64_t{origin.x} + c;
            uint8_t rgb[3] = {255, 255, 255};
            if (py >= 0 && px >= 0 && py < page.height && px < page.width) {
                const size_t at = size_t(py) * page.width + size_t(px);
                if (page.format == PageImage::Format::Gray8)
                    rgb[0] = rgb[1] = rgb[2] = page.pixels[at];
                else
                    std::memcpy(rgb, &page.pixels[at * 3], 3);
            }
            if (oneBit) {
                const int gray = (rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114) / 1000;
                const uint8_t pattern = caps_.pHTPatA ? caps_.pHTPatA[(py % n) * n + (px % n)] : 128;
                const bool white = gray == 255 || (gray != 0 && gray >= 255 - pattern);
                const uint8_t bit = static_cast<uint8_t>(0x80 >> (c % 8));
                line[c / 8] = static_cast<uint8_t>(white ? line[c / 8] | bit : line[c / 8] & ~bit);
            } else {
                line[c * 3] = rgb[2];
                line[c * 3 + 1] = rgb[1];
                line[c * 3 + 2] = rgb[0];
            }
        }
    }
    EngUnlockSurface(bitmap);
    return true;
}

bool EngineHarness::PrintPage(const PageImage& page) {
    if (page.pixels.size() <
        size_t{page.width} * page.height * (page.format == PageImage::Format::Rgb24 ? 3 : 1))
        return Fail("page image smaller than its size");
    auto startPage = As<PFN_DrvStartPage>(Function(INDEX_DrvStartPage));
    auto sendPage = As<PFN_DrvSendPage>(Function(INDEX_DrvSendPage));
    auto startBanding = As<PFN_DrvStartBanding>(Function(INDEX_DrvStartBanding));
    auto nextBand = As<PFN_DrvNextBand>(Function(INDEX_DrvNextBand));
    auto perBand = As<PFN_DrvQueryPerBandInfo>(Function(INDEX_DrvQueryPerBandInfo));
    if (!startPage || !sendPage || !startBanding || !nextBand || !perBand)
        return Fail("the driver lacks a page entry point");
    if (!startPage(surface_)) return Fail("DrvStartPage failed");
    GdiSurfaceInfo info{};
    GdiQuerySurface(hsurf_, &info);
    if (!info.banding) {
        if (!FillBand(page, {0, 0}, info.size)) return false;
        return sendPage(surface_) ? true : Fail("DrvSendPage failed");
    }
    POINTL origin{};
    if (!startBanding(surface_, &origin)) return Fail("DrvStartBanding failed");
    // A band count far above any page's keeps a driver fault from looping forever.
    for (int bands = 0; bands < 100000; ++bands) {
        if (origin.x == -1 && origin.y == -1) return true;
        PERBANDINFO band{};
        if (!perBand(surface_, &band)) return Fail("DrvQueryPerBandInfo failed");
        if (!FillBand(page, origin, band.szlBand)) return false;
        if (!nextBand(surface_, &origin)) return Fail("DrvNextBand failed");
    }
    return Fail("the band loop did not end");
}

bool EngineHarness::EndDoc(bool abort) {
    auto endDoc = As<PFN_DrvEndDoc>(Function(INDEX_DrvEndDoc));
    if (!endDoc || !surface_) return Fail("no context or no DrvEndDoc");
    if (abort) GdiSetAbort(hdev_, TRUE);
    const BOOL ok = endDoc(surface_, abort ? ED_ABORTDOC : 0);
    if (jobId_) EndDocPrinter(printer_);
    jobId_ = 0;
    GdiSetAbort(hdev_, FALSE);
    return ok ? true : Fail("DrvEndDoc failed");
}

void EngineHarness::DisableContext() {
    if (surface_) EngUnlockSurface(surface_);
    surface_ = nullptr;
    if (pdev_) {
        if (auto disableSurface = As<PFN_DrvDisableSurface>(Function(INDEX_DrvDisableSurface))) disableSurface(pdev_);
        if (auto disablePdev = As<PFN_DrvDisablePDEV>(Function(INDEX_DrvDisablePDEV))) disablePdev(pdev_);
    }
    pdev_ = nullptr;
    hsurf_ = nullptr;
    if (hdev_) GdiDeleteDevice(hdev_);
    hdev_ = nullptr;
}

void EngineHarness::Unload() {
    if (module_) {
        if (auto disable = As<PFN_DrvDisableDriver>(Function(INDEX_DrvDisableDriver))) disable();
        FreeModule(module_);
    }
    module_ = nullptr;
    enableData_ = {};
}

bool EngineHarness::RunDocument(const std::u16string& docName, const std::vector<PageImage>& pages) {
    if (!StartDoc(docName)) return false;
    for (const PageImage& page : pages)
        if (!PrintPage(page)) {
            EndDoc(true);
            return false;
        }
    return EndDoc();
}

}  // namespace tq482::platform
