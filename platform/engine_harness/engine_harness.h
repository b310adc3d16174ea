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
// Band filling: at 1 bit per pixel the page is screened with the halftone
// pattern the driver reported (a pixel is white when its gray is at least
// 255 minus the pattern entry at its page position; gray 0 is black, 255
// white); at 24 bits it is written as B, G, R. Lines and columns outside the
// page image are white.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/ddi.h"
#include "platform/module/module.h"

namespace tq482::platform {

struct PageImage {
    enum class Format { Gray8, Rgb24 };
    uint32_t width = 0;
    uint32_t height = 0;
    Format format = Format::Gray8;
    std::vector<uint8_t> pixels;  // row by row, no padding; Rgb24 as R, G, B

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
    bool PrintPage(const PageImage& page);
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
    bool FillBand(const PageImage& page, POINTL origin, SIZEL band);

    ModuleHandle module_ = nullptr;
    DRVENABLEDATA enableData_{};
    HANDLE printer_ = nullptr;
    DHPDEV pdev_ = nullptr;
    HDEV hdev_ = nullptr;
    HSURF hsurf_ = nullptr;
    SURFOBJ* surface_ = nullptr;
    DWORD jobId_ = 0;
    GDIINFO caps_{};
    DEVINFO devInfo_{};
    std::string error_;
};

}  // namespace tq482::platform
