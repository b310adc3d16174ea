/*
 * Carries out the copy job's scanner and image steps against the scan UI. ScanPage numbers each
 * page, shows the status line and progress, fills a page request from the copy settings, and
 * acquires into the SheetCanvas's page bitmap. The canvas then places and stores sheets for the
 * job. Printing and Finished update or close the same progress display that ScanPage opened.
 */
#include "app/copy/scan_workbench.h"

#include "app/texts/texts.h"

namespace tq482::copy {
namespace {

namespace scan = tq482::app::scan;

constexpr int kTextScanningImage = 10208;
constexpr int kTextPage = 61201;
constexpr int kTextPrinting = 10088;

// Error and Warning map directly; any other kind is shown as Information.
scan::ReportKind KindOf(ReportKind k) {
    switch (k) {
        case ReportKind::Error: return scan::ReportKind::Error;
        case ReportKind::Warning: return scan::ReportKind::Warning;
        default: return scan::ReportKind::Information;
    }
}

}  // namespace

void ReportThrough(scan::ScanUi& ui, const CopyMessage& m) {
    // A device code is a driver status number, so it goes through ReportStatus; other numbers are
    // text numbers for ReportText.
    if (m.deviceCode)
        ui.ReportStatus(m.number, KindOf(m.kind));
    else
        ui.ReportText(m.number, KindOf(m.kind));
}

bool ScanWorkbench::FeederHasPaper() {
    uint8_t paper = 0;
    // This is false when the driver lacks the GetADFStatus export, when the call fails, or when it
    // reports zero paper.
    return link_.driver().GetADFStatus && link_.driver().GetADFStatus(&paper) && paper != 0;
}

int ScanWorkbench::ScanPage(const CopyScan& s) {
    // The counter is never reset here, so pages keep counting across every call on this workbench.
    ++page_;
    // The status line as the scan job shows it ("Hun" puts the number first).
    const std::string number = std::to_string(page_);
    // For page 3 the line reads "<scanning>...<page> 3", or "<scanning>...3 <page>" when the
    // number goes first.
    const bool numberFirst = app::Text(1) == "Hun";
    ui_.SetStatusLine(app::Text(kTextScanningImage) + "..." +
                      (numberFirst ? number + " " + app::Text(kTextPage) : app::Text(kTextPage) + " " + number));
    ui_.SetPathLine("");
    ui_.ShowProgress();
    ui_.Pump();
    scan::PageRequest request;
    request.scanSize = s.scanSize;
    request.resolution = s.dpi;
    request.imageType = s.imageType;
    // Contrast and brightness are narrowed to int8_t for the request.
    request.contrast = static_cast<int8_t>(s.contrast);
    request.brightness = static_cast<int8_t>(s.brightness);
    request.highlight = s.tone.highlight;
    request.shadow = s.tone.shadow;
    request.copy = true;
    const int r = acquirer_.AcquirePage(request, ui_, sheets_.page());
    // Running out of memory is reported as a disk-space error before the progress is closed.
    if (r == scan::kAcquireNoMemory) ui_.ReportText(scan::kTextNoDiskSpace, scan::ReportKind::Error);
    // Failure or cancel closes the progress here; after a positive result it stays open until
    // Finished.
    if (r <= 0) ui_.CloseProgress();
    return r;
}

void ScanWorkbench::Printing() {
    ui_.SetStatusLine(app::Text(kTextPrinting));
    ui_.SetPathLine("");
    ui_.Pump();
}

bool ScanWorkbench::StoreSheet(const std::filesystem::path& file, const SheetStore& store) {
    std::string error;
    return sheets_.StoreSheet(file, store, error);
}

}  // namespace tq482::copy
