#include "platform/engine_harness/engine_harness.h"

#include <algorithm>
#include <cstring>

#include "platform/spooler/spooler.h"

namespace tq482::platform {

PageImage PageImage::Blank(uint32_t width, uint32_t height) {
    return PageImage{width, height, RowFormat::Gray8, std::vector<uint8_t>(size_t{width} * height, 0xFF)};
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

namespace {

// Rows of a page held in memory.
class ImageRows : public PageRows {
public:
    explicit ImageRows(const PageImage& page) : page_(page), rowBytes_(RowBytes(page.format, page.width)) {}
    RowFormat Format() const override { return page_.format; }
    uint32_t Width() const override { return page_.width; }
    uint32_t Height() const override { return page_.height; }
    const uint8_t* Row(uint32_t y) override { return page_.pixels.data() + size_t{y} * rowBytes_; }

private:
    const PageImage& page_;
    size_t rowBytes_;
};

// Sets bits [from, to) of a 1-bit line to white (1).
void WhiteBits(uint8_t* line, size_t from, size_t to) {
    for (; from < to && from % 8 != 0; ++from) line[from / 8] |= static_cast<uint8_t>(0x80 >> (from % 8));
    const size_t whole = (to - from) / 8;
    std::memset(line + from / 8, 0xFF, whole);
    for (from += whole * 8; from < to; ++from) line[from / 8] |= static_cast<uint8_t>(0x80 >> (from % 8));
}

// Bits [from, to) of a 1-bit line from `bit(c)` (true = white), eight at a
// time where a whole byte is covered.
template <typename BitFn>
void PutBits(uint8_t* line, size_t from, size_t to, BitFn bit) {
    size_t c = from;
    while (c < to) {
        const size_t byteEnd = std::min(to, (c / 8 + 1) * 8);
        uint8_t v = line[c / 8];
        for (; c < byteEnd; ++c) {
            const auto mask = static_cast<uint8_t>(0x80 >> (c % 8));
            v = bit(c) ? v | mask : v & static_cast<uint8_t>(~mask);
        }
        line[(c - 1) / 8] = v;
    }
}

// n pixels of a bitmap row from pixel `src` on, into a 1-bit line from pixel
// `dst` on, inverted (the engine's 1 is white).
void CopyBitmapBits(uint8_t* line, size_t dst, const uint8_t* row, size_t src, size_t n) {
    if (dst % 8 == 0 && src % 8 == 0) {
        uint8_t* out = line + dst / 8;
        const uint8_t* in = row + src / 8;
        const size_t whole = n / 8;
        for (size_t i = 0; i < whole; ++i) out[i] = static_cast<uint8_t>(~in[i]);
        dst += whole * 8, src += whole * 8, n -= whole * 8;
    }
    PutBits(line, dst, dst + n, [&](size_t c) { return !((row[(src + c - dst) / 8] << ((src + c - dst) % 8)) & 0x80); });
}

uint8_t GrayOf(const uint8_t* rgb) { return static_cast<uint8_t>((rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114) / 1000); }

}  // namespace

size_t RowBytes(RowFormat format, uint32_t width) {
    switch (format) {
        case RowFormat::Bitmap: return (size_t{width} + 7) / 8;
        case RowFormat::Gray8: return width;
        case RowFormat::Rgb24: return size_t{width} * 3;
    }
    return 0;
}

bool EngineHarness::FillBand(PageRows& page, POINTL origin, SIZEL band) {
    SURFOBJ* bitmap = GdiLockDeviceBitmap(hdev_);
    if (!bitmap) return Fail("the driver associated no drawing bitmap");
    const bool oneBit = bitmap->iBitmapFormat == BMF_1BPP;
    const uint32_t n = caps_.cxHTPat ? caps_.cxHTPat : 1;
    const LONG lines = std::min(band.cy, bitmap->sizlBitmap.cy);
    const LONG width = std::max<LONG>(std::min(band.cx, bitmap->sizlBitmap.cx), 0);
    const RowFormat format = page.Format();
    // Band columns [from, to) lie on the page image.
    const int64_t from = std::clamp<int64_t>(-int64_t{origin.x}, 0, width);
    const int64_t to = std::clamp<int64_t>(int64_t{page.Width()} - origin.x, from, width);
    bool ok = true;
    for (LONG r = 0; r < lines && ok; ++r) {
        auto* line = static_cast<uint8_t*>(bitmap->pvScan0) + int64_t{r} * bitmap->lDelta;
        const int64_t py = int64_t{origin.y} + r;
        const uint8_t* row = nullptr;
        if (py >= 0 && py < page.Height() && to > from) {
            if (py < nextRow_) {
                ok = Fail("the page's rows were asked for out of order");
                break;
            }
            row = page.Row(static_cast<uint32_t>(py));
            nextRow_ = py + 1;
            if (!row) {
                ok = Fail(page.Error());
                break;
            }
        }
        // Row pixel of band column c: c + origin.x.
        const int64_t x0 = int64_t{origin.x};
        if (oneBit) {
            WhiteBits(line, 0, static_cast<size_t>(row ? from : width));
            if (!row) continue;
            WhiteBits(line, static_cast<size_t>(to), static_cast<size_t>(width));
            if (format == RowFormat::Bitmap) {
                CopyBitmapBits(line, static_cast<size_t>(from), row, static_cast<size_t>(from + x0),
                               static_cast<size_t>(to - from));
                continue;
            }
            // The pattern entry of each pixel, walked along the row (PutBits
            // asks for the columns in order).
            const uint8_t* pattern = caps_.pHTPatA ? caps_.pHTPatA + (py % n) * n : nullptr;
            uint32_t k = static_cast<uint32_t>((from + x0) % n);
            const auto white = [&](int gray) {
                const int threshold = 255 - (pattern ? pattern[k] : 128);
                if (++k == n) k = 0;
                return gray == 255 || (gray != 0 && gray >= threshold);
            };
            if (format == RowFormat::Gray8)
                PutBits(line, from, to, [&](size_t c) { return white(row[int64_t(c) + x0]); });
            else
                PutBits(line, from, to, [&](size_t c) { return white(GrayOf(row + (int64_t(c) + x0) * 3)); });
            continue;
        }
        // 24 bits: B, G, R.
        std::memset(line, 0xFF, static_cast<size_t>(row ? from : width) * 3);
        if (!row) continue;
        std::memset(line + to * 3, 0xFF, static_cast<size_t>(width - to) * 3);
        uint8_t* out = line + from * 3;
        const int64_t end = to + x0;
        if (format == RowFormat::Bitmap) {
            for (int64_t px = from + x0; px < end; ++px, out += 3)
                out[0] = out[1] = out[2] = (row[px / 8] << (px % 8)) & 0x80 ? 0 : 255;
        } else if (format == RowFormat::Gray8) {
            for (int64_t px = from + x0; px < end; ++px, out += 3) out[0] = out[1] = out[2] = row[px];
        } else {
            for (int64_t px = from + x0; px < end; ++px, out += 3) {
                out[0] = row[px * 3 + 2];
                out[1] = row[px * 3 + 1];
                out[2] = row[px * 3];
            }
        }
    }
    EngUnlockSurface(bitmap);
    return ok;
}

bool EngineHarness::PrintPage(const PageImage& page) {
    if (page.pixels.size() < RowBytes(page.format, page.width) * page.height)
        return Fail("page image smaller than its size");
    ImageRows rows(page);
    return PrintPage(rows);
}

bool EngineHarness::PrintPage(PageRows& page) {
    auto startPage = As<PFN_DrvStartPage>(Function(INDEX_DrvStartPage));
    auto sendPage = As<PFN_DrvSendPage>(Function(INDEX_DrvSendPage));
    auto startBanding = As<PFN_DrvStartBanding>(Function(INDEX_DrvStartBanding));
    auto nextBand = As<PFN_DrvNextBand>(Function(INDEX_DrvNextBand));
    auto perBand = As<PFN_DrvQueryPerBandInfo>(Function(INDEX_DrvQueryPerBandInfo));
    if (!startPage || !sendPage || !startBanding || !nextBand || !perBand)
        return Fail("the driver lacks a page entry point");
    nextRow_ = 0;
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
