/*
 * Scans one page through the driver's exports into a page bitmap. AcquirePage first calls Plan,
 * which turns the request and the scanner's abilities into an area and an image size. It then
 * creates the bitmap and one read buffer, and starts the scan through StartPage, retrying while
 * the status says the lamp is warming up. It reads whole blocks of lines into the bitmap, checking
 * the progress window's cancel flag around each block, and then stops the scan. The area of the
 * last valid scan size stays in the acquirer, so a request with an unknown size reuses it.
 */
#include "app/scan/acquire.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "app/texts/texts.h"
#include "platform/clock/clock.h"

namespace tq482::app::scan {

bool PageAcquirer::Plan(const PageRequest& request, PageGeometry& g) {
    const ScannerAbilityEx& ab = link_.ability();
    ScanSettings& s = g.settings;
    s = ScanSettings{};
    // Area in hundredths of an inch, within the glass and centred across it.
    if (const ScanSize* row = ScanSizeRow(request.scanSize)) {
        areaWidth_ = row->width;
        areaLength_ = row->length;
    }
    int left = 0, top = 0, width = areaWidth_, length = areaLength_;
    // The abilities are in 1/300 inch; dividing by 3 gives hundredths, e.g. 2550 becomes 850.
    const double maxW = ab.FlatbedMaxWidth * 100.0 / 300, maxL = ab.FlatbedMaxLength * 100.0 / 300;
    if (left + width > maxW) width = static_cast<int>(maxW) - left;
    if (top + length > maxL) length = static_cast<int>(maxL) - top;
    // Centring uses the clipped width: an 827-wide area on an 850-wide glass starts at (850 - 827)
    // / 2 = 11.
    left = static_cast<int>((maxW - width) / 2);
    if (request.copy && request.scanSize == 2) {
        left += 6;
        top += 3;
        width -= 4;
        length -= 4;
    }
    // A side under 150 hundredths, measured after clipping and the copy inset, refuses the page.
    if (width < 150 || length < 150) return false;

    s.resolution = static_cast<uint16_t>(request.resolution);
    s.mode = ModeOf(request.imageType);
    s.gammaPercent = s.mode == 0 ? 100 : 200;
    s.contrast = request.contrast;
    s.brightness = request.brightness;
    s.highlight = request.highlight;
    s.shadow = request.shadow;
    // Hundredths of an inch -> 1/300 inch.
    s.left = static_cast<uint16_t>(left * 3);
    s.top = static_cast<uint16_t>(top * 3);
    s.width = static_cast<uint16_t>(width * 3);
    s.length = static_cast<uint16_t>(length * 3);

    // Pixel alignment of the mode; a driver that states none needs none.
    const uint8_t* align = ab.PixelAlignment;
    // Line art uses entry [3] when it is set, else [0]; grey uses [1] and colour uses [2]. A zero
    // entry counts as 1.
    unsigned a = s.mode == 0 ? (align[3] ? align[3] : align[0]) : s.mode == 2 ? align[1] : align[2];
    if (a == 0) a = 1;
    // The left edge is rounded down to a multiple of the alignment, with the alignment capped at 4
    // for this step only.
    s.left = static_cast<uint16_t>(s.left / std::min(a, 4u) * std::min(a, 4u));

    g.bits = BitsOf(request.imageType);
    // Pixels per line are rounded down to a multiple of the alignment; e.g. 2481 units at 150 dpi
    // give 1240 pixels.
    g.pixels = uint32_t{s.width} * s.resolution / 300 / a * a;
    if (g.bits == 1) g.pixels &= ~7u;  // line art arrives in whole bytes
    g.lines = uint32_t{s.length} * s.resolution / 300;
    g.lineBytes = g.pixels * g.bits / 8;
    // These limits match the 16-bit PixelsPerLine and Lines fields of the driver record.
    if (g.pixels == 0 || g.lines == 0 || g.pixels > 0xFFFF || g.lines > 0xFFFF) return false;
    // A block always holds at least two lines; a 1240-pixel colour line of 3720 bytes gives 1 MiB
    // / 3720 = 281 lines.
    g.linesPerBlock = std::max<uint32_t>(2, maxBlockBytes / g.lineBytes);
    return true;
}

ScanParameter PageAcquirer::MakeParameter(const PageGeometry& g, bool feeder) {
    const ScanSettings& s = g.settings;
    ScanParameter p{};
    // The origin is moved back 8 units, stopping at 0.
    p.Left = static_cast<uint16_t>(std::max(0, s.left - 8));
    p.Top = static_cast<uint16_t>(std::max(0, s.top - 8));
    p.Width300 = s.width;
    p.Length300 = s.length;
    p.PixelsPerLine = static_cast<uint16_t>(g.pixels);
    p.Lines = static_cast<uint16_t>(g.lines);
    // Modes 0 and 2 pass through unchanged; colour (3) becomes 4.
    p.ImageMode = s.mode == 0 ? 0 : s.mode == 2 ? 2 : 4;
    p.ScanSource = feeder ? 1 : 0;
    p.BitsPerPixel = static_cast<uint8_t>(g.bits);
    p.Highlight = 255;
    p.ColorFilter = 2;
    p.Flags = 0x9000;
    p.XResolution = s.resolution;
    p.YResolution = s.resolution;
    // Contrast and brightness reach the device through the tone table.
    return p;
}

int PageAcquirer::StartPage(ScanParameter& p, const ScanSettings& s, ScanUi& ui) {
    scanner::CobaltLibrary& d = link_.driver();
    const std::array<uint8_t, 256> tone = BuildToneTable(s);
    // A refused record returns -1 with nothing reported, so the caller reads the status and can
    // decide to wait for warm-up.
    if (!d.SetScanParameter(&p)) return kAcquireReadFailed;
    // The sensor is calibrated once per connection and kind of scan.
    bool& calibrated = link_.calibrated(p.ImageMode == 4);
    if (!calibrated && d.DoCalibration) {
        if (!d.DoCalibration(0, 0, 0)) {
            ui.ReportStatus(link_.Status(), ReportKind::Information);
            return kAcquireStartFailed;
        }
        calibrated = true;
    }
    // The same tone table goes to channels 1 to 3.
    for (int channel = 1; channel <= 3; ++channel) d.SetGammaTable(tone.data(), channel, 256);
    if (!d.StartScan()) {
        ui.ReportStatus(link_.Status(), ReportKind::Information);
        return kAcquireStartFailed;
    }
    return kAcquireOk;
}

int PageAcquirer::Cancel(ScanUi& ui) {
    // DoCancel is called before StopScan; the cancelled status is reported and the page counts as
    // a read failure.
    link_.driver().DoCancel();
    link_.driver().StopScan();
    ui.ReportStatus(kStatusCancelled, ReportKind::Information);
    return kAcquireReadFailed;
}

int PageAcquirer::AcquirePage(const PageRequest& request, ScanUi& ui, imaging::Bitmap& page) {
    scanner::CobaltLibrary& d = link_.driver();
    // The page is freed first, so a refused plan leaves no old image behind.
    page.Free();
    PageGeometry g;
    if (!Plan(request, g)) {
        ui.ReportText(kTextWarmUpFailed, ReportKind::Error);
        return kAcquireRefused;
    }
    if (!page.Create(static_cast<int>(g.pixels), static_cast<int>(g.lines), g.bits, g.settings.resolution,
                     g.settings.resolution))
        return kAcquireNoMemory;
    const size_t blockBytes = size_t{g.linesPerBlock} * g.lineBytes;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockBytes]);
    // When the buffer cannot be allocated, the page is freed as well and the caller reports
    // kAcquireNoMemory.
    if (!block) {
        page.Free();
        return kAcquireNoMemory;
    }

    uint8_t paper = 0;
    d.GetADFStatus(&paper);
    // A non-zero ADF status selects the feeder as the source.
    ScanParameter p = MakeParameter(g, paper != 0);
    int started = StartPage(p, g.settings, ui);
    if (started == kAcquireStartFailed) return started;
    // Only -1 reaches here: a refused record, whose status decides between a warm-up wait and a
    // report.
    if (started != kAcquireOk) {
        int status = link_.Status();
        if (status != kStatusWarmingUp) {
            ui.ReportStatus(status, ReportKind::Information);
            return kAcquireReadFailed;
        }
        ui.SetStatusLine(app::Text(kTextWarmingUp));
        ui.SetPathLine("");
        ui.SetWarmUpSeconds(30);
        // Each wait counts warmUpSeconds one second at a time and then retries; with the defaults
        // the lamp gets two 60-second waits. Any status other than warming up ends the loop.
        for (int wait = 0; wait < warmUpWaits && started != kAcquireOk && status == kStatusWarmingUp; ++wait) {
            for (int second = 1; second <= warmUpSeconds; ++second) {
                platform::SleepMs(1000);
                ui.SetWarmUpSeconds(second);
            }
            // The record is rebuilt because the driver received the previous one by pointer.
            p = MakeParameter(g, paper != 0);
            started = StartPage(p, g.settings, ui);
            if (started == kAcquireStartFailed) return started;
            if (started != kAcquireOk) status = link_.Status();
        }
        ui.SetWarmUpSeconds(-1);
        if (started != kAcquireOk) {
            // If the lamp is still warming up after every wait, the progress window closes and a
            // warning is shown; this returns kAcquireRefused, not a read failure.
            if (status == kStatusWarmingUp) {
                ui.CloseProgress();
                ui.ReportText(kTextWarmUpFailed, ReportKind::Warning);
                return kAcquireRefused;
            }
            ui.ReportStatus(status, ReportKind::Information);
            return kAcquireReadFailed;
        }
        ui.WarmUpEnded();
    }

    const bool colour = g.bits == 24;
    const uint64_t imageBytes = uint64_t{g.lineBytes} * g.lines;
    // Only whole blocks are counted: an image of 3.5 blocks gives 3 and a step of 33.3, so
    // progress is clamped at 100. An image under one block gives 0 and a single step of 100.
    const uint64_t blocks = imageBytes / blockBytes;
    const double step = blocks ? 100.0 / double(blocks) : 100.0;
    double progress = 0;
    ui.SetProgress(0);
    for (uint32_t done = 0; done < g.lines;) {
        ui.Pump();
        if (ui.CancelRequested()) return Cancel(ui);
        // The last block may hold fewer lines than linesPerBlock.
        const uint32_t n = std::min(g.lines - done, g.linesPerBlock);
        const uint32_t bytes = n * g.lineBytes;
        if (!d.ReadScan(0, block.get(), bytes)) {
            const int status = link_.Status();
            d.DoCancel();
            d.StopScan();
            ui.ReportStatus(status, ReportKind::Information);
            return kAcquireReadFailed;
        }
        // Each pixel is 3 bytes, so a block holds bytes / 3 pixels.
        if (colour && colourConvert) colourConvert(block.get(), bytes / 3);
        page.PutRows(static_cast<int>(done), block.get(), g.lineBytes, static_cast<int>(n));
        done += n;
        progress = std::min(100.0, progress + step);
        ui.SetProgress(static_cast<int>(progress));
        ui.Pump();
        if (ui.CancelRequested()) return Cancel(ui);
    }
    if (ui.CancelRequested()) return Cancel(ui);
    // Of the statuses after a failed stop, only 103 fails the page; any other still returns
    // kAcquireOk.
    if (!d.StopScan()) {
        const int status = link_.Status();
        if (status == 103) {
            ui.ReportStatus(status, ReportKind::Information);
            return kAcquireReadFailed;
        }
    }
    return kAcquireOk;
}

}  // namespace tq482::app::scan
