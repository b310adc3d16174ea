// Plays the graphics engine's part for whole documents: loads a render
// module by path, enables it, builds a device context from a settings
// record, and drives documents and pages through the driver's entry points
// in the engine's order, filling each band from a page image.
//
//   EngineHarness h;
//   h.Load(path) && h.OpenPrinter(u"TQ482") && h.EnableContext(devmode, size)
//     && h.StartDoc(u"doc") && h.PrintPage(page) && h.EndDoc();
//   (the destructor disables and unloads whatever is still enabled)
//
// Band drawing goes through the driver's drawing hooks, as the engine's
// would: each band is erased white (DrvBitBlt, ROP4 0xFFFF), then the page's
// rows that fall in it are handed over in strips of source bitmaps, which
// the harness asks for top to bottom as the bands come, so a page source can
// stream them. Bitmap rows (1 = black) go through DrvCopyBits with a
// translation to the band's colours; gray and colour rows go through
// DrvCopyBits onto a 24-bit band (as B, G, R) and through DrvStretchBlt in
// halftone mode onto a 1-bit band, which the engine screens with the
// halftone pattern the driver reported (a pixel is white when its gray is at
// least 255 minus the pattern entry at its page position; gray 0 is black,
// 255 white; colour counts as gray (299 R + 587 G + 114 B) / 1000). Lines and
// columns outside the page are white. Primitives set with SetPrimitives are
// drawn over every band of every page after the rows (DrvBitBlt with a brush
// the driver realises, a ROP4 and a clip, all in page coordinates).
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/ddi.h"
#include "platform/module/module.h"

namespace tq482::platform {

enum class RowFormat {
    Bitmap,  // packed bits, most significant first, 1 = black; rows of whole bytes
    Gray8,   // one byte per pixel, 0 black
    Rgb24,   // R, G, B
};

// Bytes of one row of `width` pixels.
size_t RowBytes(RowFormat format, uint32_t width);

// The rows of one page, as the harness draws them.
class PageRows {
public:
    virtual ~PageRows() = default;
    virtual RowFormat Format() const = 0;
    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    // Row y (RowBytes(Format(), Width()) bytes, valid until the next call).
    // The harness asks for rows in rising order, each at most once, and may
    // pass over rows (those below the page the driver prints). Null when the
    // row cannot be had: the page fails with Error().
    virtual const uint8_t* Row(uint32_t y) = 0;
    virtual std::string Error() const { return "the page's rows cannot be read"; }
};

// A rectangle drawn with a brush, as an application's pattern fill reaches
// the driver.
struct Primitive {
    RECTL rect{};                  // page pixels
    ULONG hatch = 0;               // 0..5 a hatch style, 6 and above the 8 x 8 pattern below
    uint8_t pattern[8] = {};       // rows top-down, 1 = colour 1
    ULONG colors[2] = {0x000000, 0xFFFFFF};  // 0x00RRGGBB of pattern bits 0 and 1 (hatch: lines, background)
    ULONG rop4 = 0xF0F0;
    std::vector<RECTL> clip;       // page pixels; empty: no clip
};

// A whole page in memory.
struct PageImage {
    using Format = RowFormat;
    uint32_t width = 0;
    uint32_t height = 0;
    Format format = Format::Gray8;
    std::vector<uint8_t> pixels;  // row by row, RowBytes(format, width) each

    static PageImage Blank(uint32_t width, uint32_t height);  // white, gray
};

class EngineHarness {
public:
    EngineHarness() = default;
    ~EngineHarness();
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    // Loads the driver and calls DrvEnableDriver with engineVersion.
    bool Load(const std::filesystem::path& driver, ULONG engineVersion = DDI_DRIVER_VERSION);
    // Opens the spooler printer the context will print to.
    bool OpenPrinter(const std::u16string& name);
    // DrvEnablePDEV with the record (may be null), DrvCompletePDEV,
    // DrvEnableSurface.
    bool EnableContext(const void* devmode, size_t devmodeBytes);
    // StartDocPrinter, then DrvStartDoc.
    bool StartDoc(const std::u16string& docName);
    // DrvStartPage, the band loop (or one band and DrvSendPage).
    bool PrintPage(PageRows& page);
    bool PrintPage(const PageImage& page);
    // Called after DrvStartPage of each page with the page's number (from 1);
    // returning false fails the page.
    void OnPageStart(std::function<bool(int page)> fn) { onPageStart_ = std::move(fn); }
    // Drawn over every band of the pages printed from now on.
    void SetPrimitives(std::vector<Primitive> primitives) { primitives_ = std::move(primitives); }
    // DrvEscape on the device surface; 0 without a context or the entry point.
    ULONG Escape(ULONG escape, ULONG inSize, const void* in, ULONG outSize, void* out);
    // DrvEndDoc, then EndDocPrinter. With abort the engine reports the job
    // aborted first.
    bool EndDoc(bool abort = false);
    // DrvDisableSurface, DrvDisablePDEV.
    void DisableContext();
    // DrvDisableDriver, unload.
    void Unload();

    // The whole document: start, every page, end. Stops at the first failure.
    bool RunDocument(const std::u16string& docName, const std::vector<PageImage>& pages);

    const GDIINFO& Caps() const { return caps_; }
    const DEVINFO& DevInfo() const { return devInfo_; }
    const DRVENABLEDATA& EnableData() const { return enableData_; }
    DHPDEV Context() const { return pdev_; }
    SURFOBJ* Surface() const { return surface_; }
    HANDLE Printer() const { return printer_; }
    DWORD JobId() const { return jobId_; }
    // The function of the driver's table, or null.
    void* Function(ULONG index) const;
    // What failed last, in words.
    const std::string& LastError() const { return error_; }

private:
    bool Fail(std::string what);
    bool DrawBand(PageRows& page, POINTL origin, SIZEL band);
    bool DrawRows(PageRows& page, POINTL origin, SIZEL band);
    bool DrawPrimitives(POINTL origin, SIZEL band);

    ModuleHandle module_ = nullptr;
    DRVENABLEDATA enableData_{};
    HANDLE printer_ = nullptr;
    DHPDEV pdev_ = nullptr;
    HDEV hdev_ = nullptr;
    HSURF hsurf_ = nullptr;
    SURFOBJ* surface_ = nullptr;
    DWORD jobId_ = 0;
    int64_t nextRow_ = 0;  // first page row not handed out yet
    int pages_ = 0;
    std::function<bool(int)> onPageStart_;
    std::vector<Primitive> primitives_;
    GDIINFO caps_{};
    DEVINFO devInfo_{};
    std::string error_;
};

}  // namespace tq482::platform
