/*
 * Loads the scanner driver library and binds each export listed by TQ482_COBALT_BOUND_EXPORTS to a
 * member function pointer, then builds scan parameters from a request and drives parameter setting
 * and gamma through those pointers. Load must succeed before any bound pointer is used; Close only
 * clears the pointers.
 */
#include "scanner/binding/cobalt_binding.h"

#include <dlfcn.h>

#include <type_traits>

namespace tq482::scanner {

CobaltLibrary::~CobaltLibrary() { Close(); }

bool CobaltLibrary::Load(const std::string& path, std::string& error) {
    Close();
    // RTLD_NOW resolves every symbol when the library is opened, so an unresolved dependency fails
    // here rather than at first use.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error = why ? why : "cannot be loaded";
        return false;
    }
    bool ok = true;
    auto bind = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle_, name));
        // Binding continues past a missing export, but only the first missing name is reported,
        // and a failed Load leaves every pointer null.
        if (!fn && ok) {
            error = std::string("missing export ") + name;
            ok = false;
        }
    };
#define TQ482_COBALT_BIND(name) bind(name, #name);
    TQ482_COBALT_BOUND_EXPORTS(TQ482_COBALT_BIND)
#undef TQ482_COBALT_BIND
    if (!ok) Close();
    return ok;
}

void CobaltLibrary::Close() {
    // The library stays loaded: its state (the current scanner, the lock
    // mapping) lives as long as the process, as the driver expects.
    handle_ = nullptr;
#define TQ482_COBALT_RESET(name) name = nullptr;
    TQ482_COBALT_BOUND_EXPORTS(TQ482_COBALT_RESET)
#undef TQ482_COBALT_RESET
}

uint8_t CobaltLibrary::Status() const {
    uint8_t a = 0, b = 0, d = 0, status = 0xFF;
    // The status stays 0xFF when the query is not bound.
    if (GetScannerStatus) GetScannerStatus(&a, &b, &d, &status);
    return status;
}

ScanImageSize ImageSizeFor(const ScanRequest& r) {
    ScanImageSize s;
    s.bitsPerPixel = r.imageMode < 2 ? 1 : r.imageMode == 4 ? 24 : 8;
    // Width and length are in 1/300-inch units. For example, 2550 at 600 dpi gives 5100 pixels; in
    // a 1-bit mode that rounds down to 5096, which is 637 bytes per row.
    s.pixels = uint32_t{r.width} * r.resolution / 300;
    if (s.bitsPerPixel == 1) s.pixels &= ~7u;  // whole bytes per bitmap row
    s.lines = uint32_t{r.length} * r.resolution / 300;
    s.lineBytes = s.pixels * s.bitsPerPixel / 8;
    return s;
}

ScanParameter MakeScanParameter(const ScanRequest& r) {
    const ScanImageSize size = ImageSizeFor(r);
    ScanParameter p{};
    p.Left = r.left;
    p.Top = r.top;
    p.Width300 = r.width;
    p.Length300 = r.length;
    p.PixelsPerLine = static_cast<uint16_t>(size.pixels);
    p.Lines = static_cast<uint16_t>(size.lines);
    p.ImageMode = r.imageMode;
    p.ScanSource = r.feeder ? 1 : 0;
    p.BitsPerPixel = static_cast<uint8_t>(size.bitsPerPixel);
    p.HalftonePattern = r.halftonePattern;
    p.Highlight = 255;
    p.XResolution = r.resolution;
    p.YResolution = r.resolution;
    return p;
}

uint8_t SetParameterWaitingForLamp(const CobaltLibrary& c, ScanParameter& p, const std::function<bool()>& wait,
                                   const std::function<void()>& onWarmUp, int maxTries) {
    for (int tries = 0;; ++tries) {
        if (c.SetScanParameter(&p)) return 0;
        const uint8_t s = c.Status();
        // The retry continues only while the status is 164. With a maxTries of 3, at most three
        // attempts are made. A status of 0 or 0xFF is reported as 151, and a wait that returns
        // false gives 159.
        if (s != 164 || tries + 1 >= maxTries) return s == 0 || s == 0xFF ? 151 : s;
        if (tries == 0 && onWarmUp) onWarmUp();
        if (!wait()) return 159;
    }
}

void SendIdentityGamma(const CobaltLibrary& c) {
    uint8_t identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    // The same 256-entry identity table goes to channels 1 to 3, and the results are not checked.
    for (int ch = 1; ch <= 3; ++ch) c.SetGammaTable(identity, ch, 256);
}

}  // namespace tq482::scanner
