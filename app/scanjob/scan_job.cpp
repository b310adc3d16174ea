/*
 * Runs one destination's scan. It connects the scanner if needed, then loops over pages: acquire a
 * page, save it through the destination writer, check the feeder. The loop ends when the feeder
 * empties, on a cancel or a failure, or when disk space runs low. Afterwards it closes a PDF and
 * hands the written files on. The progress window is driven through ScanUi and pumped on each
 * page, so Escape and repaints get through.
 */
#include "app/scanjob/scan_job.h"

#include <sys/statvfs.h>

#include "app/texts/texts.h"

namespace tq482::app::scanjob {
namespace {

constexpr int kStatusNoPaper = 105;  // no documents in the feeder

}  // namespace

uint64_t FreeKb(const std::filesystem::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return 0;
    // f_bavail counts blocks free to unprivileged users, and f_frsize is the block size. For
    // example, 1000 blocks of 4096 bytes give 4000.
    return uint64_t{st.f_bavail} * st.f_frsize / 1024;
}

std::string ScanJob::StatusLine(int page) const {
    // Some languages put the number before the word "page".
    const std::string n = std::to_string(page);
    // When text 1 is "Hun" the number comes before the page word: page 3 gives "...3 page" instead
    // of "...page 3".
    if (app::Text(1) == "Hun") return app::Text(kTextScanningImage) + "..." + n + " " + app::Text(kTextPage);
    return app::Text(kTextScanningImage) + "..." + app::Text(kTextPage) + " " + n;
}

JobResult ScanJob::Run(const JobSettings& s) {
    JobResult result;
    written_.clear();
    ui_.ClearCancel();
    if (!link_.connected()) {
        // Disconnecting first makes Connect start from an unloaded driver. On failure
        // result.connected stays false and nothing else is set.
        link_.Disconnect();
        if (!link_.Connect(ui_, true)) return result;
    }
    result.connected = true;

    const dest::Destination& d = s.destination;
    dest::DestinationWriter writer(d, ui_, launcher_);
    // The writer keeps its own clock unless the job's hook is set.
    if (clock) writer.clock = clock;
    writer.BeginJob();
    scan::PageAcquirer acquirer(link_);
    acquirer.colourConvert = colourConvert;
    scan::PageRequest request;
    request.scanSize = s.scanSize;
    request.resolution = scan::ResolutionDpi(s.resolution);
    request.imageType = d.imageType;
    request.brightness = scan::SettingToLevel(s.brightness);
    request.contrast = scan::SettingToLevel(s.contrast);

    scan::ScannerLink& link = link_;
    auto feederHolds = [&link] {
        uint8_t paper = 0;
        return link.driver().GetADFStatus && link.driver().GetADFStatus(&paper) && paper != 0;
    };
    const uint64_t estimate = scan::PageEstimateKb(s.scanSize, request.resolution, d.imageType);
    auto free = freeKb ? freeKb : FreeKb;

    // With the feeder required and empty, status 105 is reported as information before any
    // progress window opens.
    if (s.requireFeeder && !feederHolds()) {
        ui_.ReportStatus(kStatusNoPaper, scan::ReportKind::Information);
        result.failed = true;
        return result;
    }
    ui_.ShowProgress();
    for (int page = 1;; ++page) {
        // The feeder state before acquiring is what SavePage receives and what decides whether
        // another page follows.
        const bool feeder = feederHolds();
        ui_.SetStatusLine(StatusLine(page));
        ui_.SetPathLine(app::Text(kTextScanTo) + " " + d.folder.string());
        ui_.Pump();
        // The job stops when less than two page estimates fit: an estimate of 20000 KB with 30000
        // KB free gives 1.
        if (free(d.folder) / estimate < 2) {
            ui_.ReportText(scan::kTextNoDiskSpace, scan::ReportKind::Information);
            break;
        }
        imaging::Bitmap bitmap;
        const int acquired = acquirer.AcquirePage(request, ui_, bitmap);
        if (acquired != scan::kAcquireOk) {
            ui_.CloseProgress();
            if (acquired == scan::kAcquireNoMemory) ui_.ReportText(scan::kTextNoDiskSpace, scan::ReportKind::Error);
            // An acquisition failure counts as cancelled when the cancel flag is set, and as
            // failed otherwise.
            result.cancelled = ui_.CancelRequested();
            if (!result.cancelled) result.failed = true;
            break;
        }
        ui_.SetStatusLine(app::Text(kTextSavingFile) + "...");
        if (!writer.SavePage(bitmap, page, feeder)) {
            // The pages saved so far still go on.
            ui_.CloseProgress();
            ui_.ReportText(dest::kTextScanFailed, scan::ReportKind::Error);
            result.failed = true;
            break;
        }
        ++result.pagesSaved;
        bitmap.Free();
        // This sample is taken after the save, so a page fed meanwhile is seen.
        const bool more = feederHolds();
        // The cancel flag is cleared here so the next job starts clean.
        if (ui_.CancelRequested()) {
            ui_.ClearCancel();
            result.cancelled = true;
            break;
        }
        // Another page follows only when the feeder held paper before this page and still does. A
        // flatbed scan ends after one page.
        if (!(more && feeder)) break;
    }
    ui_.CloseProgress();
    // The PDF is closed after the loop, even after a failure, so the pages already saved are
    // completed.
    if (d.fileType == dest::kPdf && !writer.ClosePdf()) {
        ui_.ReportText(dest::kTextScanFailed, scan::ReportKind::Error);
        result.failed = true;
    }
    writer.HandOff();  // nothing when no file was written
    written_ = writer.written();
    return result;
}

}  // namespace tq482::app::scanjob
