/*
 * Drives a loaded render module through the engine's call sequence. Load resolves DrvEnableDriver
 * and keeps its function table, which Function searches by index for every later step.
 * EnableContext builds the PDEV, the engine device and the locked surface, and StartDoc,
 * PrintPage, Escape and EndDoc all require that surface. PrintPage either draws one band or
 * follows the driver's band loop; each band is erased, filled from the page's rows in strips, then
 * drawn over by the primitives. Rows are asked for in rising order across bands, tracked by
 * nextRow_, and every failure goes through Fail, which records the message and returns false.
 */
#include "platform/engine_harness/engine_harness.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/engdraw.h"
#include "platform/spooler/spooler.h"

namespace tq482::platform {

// Gray8 with 0xFF in every byte, so each pixel is white; the byte count is computed in size_t so
// width * height does not wrap at 32 bits.
PageImage PageImage::Blank(uint32_t width, uint32_t height) {
    return PageImage{width, height, RowFormat::Gray8, std::vector<uint8_t>(size_t{width} * height, 0xFF)};
}

// Teardown runs in reverse order of setup: an open job is aborted while the surface still exists,
// because EndDoc fails without it, then the context is disabled, the module unloaded and the
// printer closed.
EngineHarness::~EngineHarness() {
    if (jobId_) EndDoc(true);
    DisableContext();
    Unload();
    if (printer_) ClosePrinter(printer_);
}

// Appends the engine's last error code, giving e.g. "DrvStartDoc failed (error N)", and returns
// false so callers can write return Fail(...).
bool EngineHarness::Fail(std::string what) {
    error_ = std::move(what) + " (error " + std::to_string(EngGetLastError()) + ")";
    return false;
}

// A linear search of the table DrvEnableDriver filled; before a successful Load, or after Unload,
// c is 0 and every lookup returns null.
void* EngineHarness::Function(ULONG index) const {
    for (ULONG i = 0; i < enableData_.c; ++i)
        if (enableData_.pdrvfn[i].iFunc == index) return enableData_.pdrvfn[i].pfn;
    return nullptr;
}

template <typename Fn>
static Fn As(void* p) {
    return reinterpret_cast<Fn>(p);
}

// On a failed DrvEnableDriver the table is zeroed again, so Function finds nothing in a partly
// filled table; module_ stays loaded until Unload.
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

// Needs a successful Load. printer_ goes to DrvEnablePDEV as is, and is null if OpenPrinter was
// not called first.
bool EngineHarness::EnableContext(const void* devmode, size_t devmodeBytes) {
    auto enablePdev = As<PFN_DrvEnablePDEV>(Function(INDEX_DrvEnablePDEV));
    auto complete = As<PFN_DrvCompletePDEV>(Function(INDEX_DrvCompletePDEV));
    auto enableSurface = As<PFN_DrvEnableSurface>(Function(INDEX_DrvEnableSurface));
    if (!enablePdev || !complete || !enableSurface) return Fail("the driver lacks a context entry point");
    // Six pattern slots for the driver to fill, matching the count 6 passed next to them.
    HSURF patterns[6] = {};
    caps_ = {};
    devInfo_ = {};
    pdev_ = enablePdev(static_cast<const DEVMODEW*>(devmode), static_cast<ULONG>(devmodeBytes), nullptr, 6, patterns,
                       sizeof caps_, &caps_, sizeof devInfo_, &devInfo_, nullptr, u"TQ482", printer_);
    if (!pdev_) return Fail("DrvEnablePDEV failed");
    // The engine device must exist before DrvCompletePDEV, which is handed both the PDEV and this
    // device.
    hdev_ = GdiCreateDevice(pdev_);
    if (!hdev_) return Fail("no engine device");
    complete(pdev_, hdev_);
    hsurf_ = enableSurface(pdev_);
    if (!hsurf_) return Fail("DrvEnableSurface failed");
    // surface_ is what StartDoc, PrintPage, Escape and EndDoc check for a context; it stays null
    // if any earlier step failed.
    surface_ = EngLockSurface(hsurf_);
    if (!surface_) return Fail("cannot lock the device surface");
    // The engine halftones with the pattern the driver asked for.
    if (caps_.ulHTPatternSize == HT_PATSIZE_USER && caps_.pHTPatA && caps_.cxHTPat == caps_.cyHTPat &&
        !GdiSetDeviceHalftone(hdev_, caps_.cxHTPat, caps_.pHTPatA))
        return Fail("the driver's halftone pattern was refused");
    return true;
}

bool EngineHarness::StartDoc(const std::u16string& docName) {
    auto startDoc = As<PFN_DrvStartDoc>(Function(INDEX_DrvStartDoc));
    if (!startDoc || !surface_) return Fail("no context or no DrvStartDoc");
    jobId_ = StartDocPrinterW(printer_, docName.c_str());
    // Reset per document, so OnPageStart numbers the pages from 1.
    pages_ = 0;
    if (!jobId_) return Fail("StartDocPrinter failed");
    // jobId_ stays set when DrvStartDoc fails, so the destructor still aborts the job and ends it
    // with the spooler.
    if (!startDoc(surface_, docName.c_str(), jobId_)) return Fail("DrvStartDoc failed");
    return true;
}

namespace {

// Rows of a page held in memory.
class ImageRows : public PageRows {
public:
    // Row does no bounds check: DrawRows only asks for rows inside Height(), and PrintPage(const
    // PageImage&) checks the pixel buffer's size first. The page must outlive this object, since
    // only a reference is kept.
    explicit ImageRows(const PageImage& page) : page_(page), rowBytes_(RowBytes(page.format, page.width)) {}
    RowFormat Format() const override { return page_.format; }
    uint32_t Width() const override { return page_.width; }
    uint32_t Height() const override { return page_.height; }
    const uint8_t* Row(uint32_t y) override { return page_.pixels.data() + size_t{y} * rowBytes_; }

private:
    const PageImage& page_;
    size_t rowBytes_;
};

// Rows per source strip handed to the driver: the strip bitmap stays small
// however wide the page is.
constexpr LONG kStripRows = 64;

// Bits [0, n) of a row, from bit `src` of `row` on, into `out` (most
// significant bit first, the rest of the last byte 0).
void ShiftBits(uint8_t* out, const uint8_t* row, size_t src, size_t n) {
    // A byte-aligned start needs no shifting: the whole bytes are copied straight from the row.
    if (src % 8 == 0) {
        std::memcpy(out, row + src / 8, (n + 7) / 8);
        return;
    }
    std::memset(out, 0, (n + 7) / 8);
    // Otherwise bit by bit. With src 3, bit i 0 reads row[0] shifted left 3, so the fourth bit
    // from the top lands on 0x80 and sets the top bit of out[0].
    for (size_t i = 0; i < n; ++i)
        if ((row[(src + i) / 8] << ((src + i) % 8)) & 0x80) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
}

// An engine bitmap for the strips of one band, locked while it lives.
struct SourceStrip {
    HBITMAP bitmap = nullptr;
    SURFOBJ* so = nullptr;
    SourceStrip(LONG width, LONG rows, ULONG format) {
        // Strides round up to 4 bytes: a 1-bit strip 70 wide takes (70 + 31) / 32 * 4 = 12 bytes
        // per line, a 24-bit one 210 bytes rounded to 212.
        const LONG stride = format == BMF_1BPP ? (width + 31) / 32 * 4 : (width * 3 + 3) / 4 * 4;
        // The bits are not zeroed: DrawRows writes every line it hands over before the strip is
        // drawn.
        bitmap = EngCreateBitmap({width, rows}, stride, format, BMF_TOPDOWN | BMF_NOZEROINIT, nullptr);
        so = bitmap ? EngLockSurface(bitmap) : nullptr;
    }
    ~SourceStrip() {
        if (so) EngUnlockSurface(so);
        if (bitmap) EngDeleteSurface(bitmap);
    }
    // The offset is computed in 64 bits so y * lDelta cannot overflow a LONG.
    uint8_t* Line(LONG y) const { return static_cast<uint8_t*>(so->pvScan0) + int64_t{y} * so->lDelta; }
};

}  // namespace

// Bitmap rows are whole bytes: width 10 gives 2 bytes, Gray8 gives 10 and Rgb24 gives 30. A value
// outside the enum gives 0.
size_t RowBytes(RowFormat format, uint32_t width) {
    switch (format) {
        case RowFormat::Bitmap: return (size_t{width} + 7) / 8;
        case RowFormat::Gray8: return width;
        case RowFormat::Rgb24: return size_t{width} * 3;
    }
    return 0;
}

// The erase passes no source, mask or brush, only ROP4 0xFFFF. The && chain stops at the first
// failing step, so primitives are not drawn over a band whose rows failed.
bool EngineHarness::DrawBand(PageRows& page, POINTL origin, SIZEL band) {
    auto bitBlt = As<PFN_DrvBitBlt>(Function(INDEX_DrvBitBlt));
    if (!bitBlt) return Fail("the driver lacks DrvBitBlt");
    // The engine erases the band before anything is drawn on it.
    RECTL whole{0, 0, band.cx, band.cy};
    if (!bitBlt(surface_, nullptr, nullptr, nullptr, nullptr, &whole, nullptr, nullptr, nullptr, nullptr, 0xFFFF))
        return Fail("DrvBitBlt failed erasing the band");
    return DrawRows(page, origin, band) && DrawPrimitives(origin, band);
}

bool EngineHarness::DrawRows(PageRows& page, POINTL origin, SIZEL band) {
    auto copyBits = As<PFN_DrvCopyBits>(Function(INDEX_DrvCopyBits));
    auto stretchBlt = As<PFN_DrvStretchBlt>(Function(INDEX_DrvStretchBlt));
    if (!copyBits || !stretchBlt) return Fail("the driver lacks DrvCopyBits or DrvStretchBlt");
    const LONG width = std::max<LONG>(band.cx, 0);
    // Band columns [from, to) and lines [top, bottom) lie on the page image.
    const int64_t from = std::clamp<int64_t>(-int64_t{origin.x}, 0, width);
    const int64_t to = std::clamp<int64_t>(int64_t{page.Width()} - origin.x, from, width);
    const int64_t top = std::clamp<int64_t>(-int64_t{origin.y}, 0, std::max<LONG>(band.cy, 0));
    const int64_t bottom = std::clamp<int64_t>(int64_t{page.Height()} - origin.y, top, std::max<LONG>(band.cy, 0));
    // A band that misses the page entirely stays as erased; this is not an error.
    if (to <= from || bottom <= top) return true;
    const RowFormat format = page.Format();
    const bool bitmapRows = format == RowFormat::Bitmap;
    const bool oneBitBand = surface_->iBitmapFormat == BMF_1BPP;
    const LONG cols = static_cast<LONG>(to - from);
    // A strip is at most kStripRows lines and only as wide as the columns on the page, and the
    // same strip is refilled for each group of lines.
    SourceStrip strip(cols, static_cast<LONG>(std::min<int64_t>(kStripRows, bottom - top)),
                      bitmapRows ? BMF_1BPP : BMF_24BPP);
    if (!strip.so) return Fail("no memory for the page's rows");
    // Bitmap rows: index 1 is black.
    const ULONG bitmapColors[2] = {0xFFFFFF, 0x000000};
    // Only bitmap rows need a translation, from the two colours (0 white, 1 black) to the band's
    // format; gray and colour rows are passed with none.
    XLATEOBJ* xlate = bitmapRows ? GdiCreateXlate(bitmapColors, 2, surface_->iBitmapFormat) : nullptr;
    if (bitmapRows && !xlate) return Fail("no memory for a colour translation");
    bool ok = true;
    const int64_t x0 = from + origin.x;  // first page column drawn
    for (int64_t r0 = top; r0 < bottom && ok; r0 += kStripRows) {
        const LONG rows = static_cast<LONG>(std::min<int64_t>(kStripRows, bottom - r0));
        for (LONG i = 0; i < rows; ++i) {
            const int64_t py = origin.y + r0 + i;
            // A row below one already handed out means the bands overlap or went backwards, which
            // a streaming source could not serve.
            if (py < nextRow_) {
                ok = Fail("the page's rows were asked for out of order");
                break;
            }
            const uint8_t* row = page.Row(static_cast<uint32_t>(py));
            // nextRow_ moves past the row before the null check, so a row that could not be read
            // is never asked for again.
            nextRow_ = py + 1;
            if (!row) {
                ok = Fail(page.Error());
                break;
            }
            uint8_t* out = strip.Line(i);
            if (bitmapRows) {
                ShiftBits(out, row, static_cast<size_t>(x0), static_cast<size_t>(cols));
            } else if (format == RowFormat::Gray8) {
                // Gray is repeated into all three bytes of the 24-bit pixel.
                for (LONG c = 0; c < cols; ++c, out += 3) out[0] = out[1] = out[2] = row[x0 + c];
            } else {
                // Rgb24 input is stored reversed, as B, G, R, the byte order of the 24-bit strip.
                const uint8_t* in = row + x0 * 3;
                for (LONG c = 0; c < cols; ++c, out += 3, in += 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
            }
        }
        if (!ok) break;
        // The target is in band coordinates and the source covers the filled part of the strip, so
        // the two sizes are equal and nothing is scaled.
        RECTL target{static_cast<LONG>(from), static_cast<LONG>(r0), static_cast<LONG>(to),
                     static_cast<LONG>(r0 + rows)};
        RECTL source{0, 0, cols, rows};
        POINTL at{0, 0};
        // A 1-bit band with gray or colour rows goes through DrvStretchBlt in HALFTONE mode so the
        // engine screens it; every other case is a plain DrvCopyBits.
        const BOOL drawn = bitmapRows || !oneBitBand
                               ? copyBits(surface_, strip.so, nullptr, xlate, &target, &at)
                               : stretchBlt(surface_, strip.so, nullptr, nullptr, nullptr, nullptr, nullptr, &target,
                                            &source, nullptr, HALFTONE);
        if (!drawn) ok = Fail(bitmapRows || !oneBitBand ? "DrvCopyBits failed" : "DrvStretchBlt failed");
    }
    GdiDeleteXlate(xlate);
    return ok;
}

// DrvBitBlt is not checked again here: DrawBand, the only caller, has already failed if it is
// missing. realize may be null when the driver has no DrvRealizeBrush.
bool EngineHarness::DrawPrimitives(POINTL origin, SIZEL band) {
    if (primitives_.empty()) return true;
    auto bitBlt = As<PFN_DrvBitBlt>(Function(INDEX_DrvBitBlt));
    auto realize = As<PFN_DrvRealizeBrush>(Function(INDEX_DrvRealizeBrush));
    for (const Primitive& p : primitives_) {
        HBITMAP pattern = nullptr;
        BRUSHOBJ* brush = nullptr;
        // Values 0..5 select a hatch style; any other value builds the 8 x 8 pattern bitmap.
        if (p.hatch < 6) {
            brush = GdiCreateHatchBrush(p.hatch, p.colors, surface_, realize);
        } else if ((pattern = EngCreateBitmap({8, 8}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr))) {
            if (SURFOBJ* so = EngLockSurface(pattern)) {
                for (int r = 0; r < 8; ++r) static_cast<uint8_t*>(so->pvScan0)[r * 4] = p.pattern[r];
                EngUnlockSurface(so);
                brush = GdiCreatePatternBrush(pattern, p.colors, p.hatch, surface_, realize);
            }
        }
        // Band coordinates.
        const auto move = [&](RECTL r) {
            return RECTL{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
        };
        std::vector<RECTL> clipRects;
        for (const RECTL& r : p.clip) clipRects.push_back(move(r));
        CLIPOBJ* clip = clipRects.empty() ? nullptr : GdiCreateClip(clipRects.data(), ULONG(clipRects.size()));
        RECTL rect = move(p.rect);
        // Only the top and bottom are cut to the band; the horizontal extent and the clip
        // rectangles are passed on as they are.
        rect.top = std::max<LONG>(rect.top, 0);
        rect.bottom = std::min<LONG>(rect.bottom, band.cy);
        POINTL brushOrigin{0, 0};
        // Fails when the brush could not be made, or when clipping was asked for but the clip
        // object could not be made.
        bool ok = brush && (clipRects.empty() || clip);
        // A primitive that misses this band vertically is skipped without counting as a failure.
        if (ok && rect.top < rect.bottom)
            ok = bitBlt(surface_, nullptr, nullptr, clip, nullptr, &rect, nullptr, nullptr, brush, &brushOrigin,
                        p.rop4) != FALSE;
        // Everything is freed before ok is checked, so a failed primitive leaves nothing
        // allocated.
        GdiDeleteClip(clip);
        GdiDeleteBrush(brush);
        if (pattern) EngDeleteSurface(pattern);
        if (!ok) return Fail("a primitive could not be drawn");
    }
    return true;
}

ULONG EngineHarness::Escape(ULONG escape, ULONG inSize, const void* in, ULONG outSize, void* out) {
    auto fn = As<PFN_DrvEscape>(Function(INDEX_DrvEscape));
    // Returns 0 both when nothing can be called and when the driver itself returns 0.
    if (!fn || !surface_) return 0;
    // The const_cast is there only because the DrvEscape signature takes a non-const input
    // pointer.
    return fn(surface_, escape, inSize, const_cast<void*>(in), outSize, out);
}

// Guarantees that ImageRows never reads past the buffer; a buffer longer than the image is
// accepted.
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
    // Reset for each page, because every page's rows start again at 0.
    nextRow_ = 0;
    if (!startPage(surface_)) return Fail("DrvStartPage failed");
    // Counted only once DrvStartPage has succeeded, so the number OnPageStart gets is the number
    // of pages actually started.
    ++pages_;
    if (onPageStart_ && !onPageStart_(pages_)) return Fail("the page start action failed");
    GdiSurfaceInfo info{};
    GdiQuerySurface(hsurf_, &info);
    // A surface without banding is drawn as a single band at (0, 0), the full surface size,
    // followed by DrvSendPage; the banding path never calls DrvSendPage.
    if (!info.banding) {
        if (!DrawBand(page, {0, 0}, info.size)) return false;
        return sendPage(surface_) ? true : Fail("DrvSendPage failed");
    }
    // DrvStartBanding gives the first band's origin and each DrvNextBand the next; an origin of
    // (-1, -1) ends the page. Each band's size comes from DrvQueryPerBandInfo.
    POINTL origin{};
    if (!startBanding(surface_, &origin)) return Fail("DrvStartBanding failed");
    // A band count far above any page's keeps a driver fault from looping forever.
    for (int bands = 0; bands < 100000; ++bands) {
        if (origin.x == -1 && origin.y == -1) return true;
        PERBANDINFO band{};
        if (!perBand(surface_, &band)) return Fail("DrvQueryPerBandInfo failed");
        if (!DrawBand(page, origin, band.szlBand)) return false;
        if (!nextBand(surface_, &origin)) return Fail("DrvNextBand failed");
    }
    return Fail("the band loop did not end");
}

// The abort flag is set on the engine device only around the DrvEndDoc call. EndDocPrinter and the
// reset of jobId_ happen even when DrvEndDoc fails, so the job is never ended twice.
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

// The surface is unlocked before DrvDisableSurface. Each step checks its own handle, so a second
// call finds everything null and calls nothing.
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

// DrvDisableDriver is called before FreeModule, since it lives in the module. Clearing enableData_
// makes every later Function lookup return null.
void EngineHarness::Unload() {
    if (module_) {
        if (auto disable = As<PFN_DrvDisableDriver>(Function(INDEX_DrvDisableDriver))) disable();
        FreeModule(module_);
    }
    module_ = nullptr;
    enableData_ = {};
}

// A failed page aborts the job. A failed StartDoc returns at once, and any job it did open is left
// for the destructor to abort.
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
