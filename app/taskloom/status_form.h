// TStatusForm: the progress window of a scan: status line, the warm-up
// seconds, the target folder, "press Esc to cancel" and the progress bar.
// Escape (or the device's cancel button, through the shell's state) sets
// the cancel flag the scan job reads between blocks. It is the scan job's
// `ScanUi`; messages go through the shell's reporter.
#pragma once
#include <QDialog>

#include "app/core/app_state.h"
#include "app/core/reporter.h"
#include "app/scan/scan_ui.h"

class QLabel;
class QProgressBar;

namespace tq482::app {

class TStatusForm : public QDialog, public scan::ScanUi {
public:
    TStatusForm(AppState& state, const MessageReporter& reporter, QWidget* parent);

    // scan::ScanUi
    void Pump() override;
    bool CancelRequested() override { return state_.cancelRequested; }
    void ClearCancel() override { state_.cancelRequested = false; }
    void ShowProgress() override;
    void CloseProgress() override;
    void SetStatusLine(const std::string& text) override;
    void SetPathLine(const std::string& text) override;
    void SetProgress(int percent) override;
    void SetWarmUpSeconds(int seconds) override;
    void WarmUpEnded() override;
    void ReportText(int textNumber, scan::ReportKind kind) override;
    void ReportStatus(int statusCode, scan::ReportKind kind) override;

    QLabel* StatusLabel;
    QLabel* StatusText;
    QLabel* PathLbl;
    QLabel* CancelLbl;
    QProgressBar* ProgressBar1;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    AppState& state_;
    const MessageReporter& reporter_;
    QString statusLine_;
};

}  // namespace tq482::app
