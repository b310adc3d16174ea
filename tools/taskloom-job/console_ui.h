// The progress window and message reporter of the command-line jobs:
// status lines, progress and messages on standard error; Ctrl-C or SIGTERM
// sets the cancel flag.
#pragma once
#include <string>

#include "app/scan/scan_ui.h"

namespace tq482::tools {

class ConsoleUi : public app::scan::ScanUi {
public:
    // SIGINT and SIGTERM set the cancel flag from now on.
    static void CatchCancelSignals();

    bool CancelRequested() override;
    void ClearCancel() override;
    void SetStatusLine(const std::string& s) override;
    void SetProgress(int percent) override;
    void SetWarmUpSeconds(int s) override;
    void CloseProgress() override { EndProgress(); }
    void ReportText(int n, app::scan::ReportKind k) override;
    void ReportStatus(int code, app::scan::ReportKind k) override;

    // A line of its own (ends a progress line first).
    void Say(const std::string& line);

private:
    void EndProgress();
    bool open_ = false;
    int last_ = -1;
};

}  // namespace tq482::tools
