// The copy job's scanner and images: pages scanned through the utility's
// page acquisition (app/scan) into page bitmaps, sheets composed and
// written with the imaging library (app/imaging).
#pragma once
#include <memory>
#include <string>

#include "app/copy/copy_job.h"
#include "app/copy/sheet_canvas.h"
#include "app/scan/acquire.h"
#include "app/scan/scan_ui.h"
#include "app/scan/scanner_link.h"

namespace tq482::copy {

// Where the pages come from: the feeder when it holds paper, else the
// flatbed (Auto); only the flatbed; only the feeder.
enum class CopySource { Auto, Flatbed, Feeder };

class ScanWorkbench : public CopyWorkbench {
public:
    // The link must be connected; ui shows the progress and the reports.
    ScanWorkbench(app::scan::ScannerLink& link, app::scan::ScanUi& ui) : link_(link), ui_(ui), acquirer_(link) {}

    bool FeederHasPaper() override;
    int ScanPage(const CopyScan& scan) override;
    bool CancelRequested() override { return ui_.CancelRequested(); }
    void ClearCancel() override { ui_.ClearCancel(); }
    Size PageSize() const override { return sheets_.PageSize(); }
    bool Place(const Placement& placement) override { return sheets_.Place(placement); }
    bool StoreSheet(const std::filesystem::path& file, const SheetStore& store) override;
    void FreePage() override { sheets_.FreePage(); }
    void FreeCanvas() override { sheets_.FreeCanvas(); }
    void Printing() override;
    void Finished() override { ui_.CloseProgress(); }

    app::scan::PageAcquirer& acquirer() { return acquirer_; }

private:
    app::scan::ScannerLink& link_;
    app::scan::ScanUi& ui_;
    app::scan::PageAcquirer acquirer_;
    SheetCanvas sheets_;
    int page_ = 0;
};

// A copy message through the scan's reporter.
void ReportThrough(app::scan::ScanUi& ui, const CopyMessage& m);

}  // namespace tq482::copy
