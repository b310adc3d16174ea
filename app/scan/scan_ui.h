// What a scan shows the user and learns from them while it runs: the
// progress window (status line, folder line, warm-up seconds, progress bar,
// cancel flag) and the message reporter. The window shell implements it
// with its windows; the command-line jobs print. Every member has a quiet
// default so a caller overrides only what it shows.
#pragma once
#include <string>

namespace tq482::app::scan {

enum class ReportKind { Error, Warning, Information };

class ScanUi {
public:
    virtual ~ScanUi() = default;
    // Lets pending window messages run (Escape, the device's cancel report,
    // repaints).
    virtual void Pump() {}
    // The cancel flag of the progress window.
    virtual bool CancelRequested() { return false; }
    virtual void ClearCancel() {}

    virtual void ShowProgress() {}
    virtual void CloseProgress() {}
    virtual void SetStatusLine(const std::string&) {}
    virtual void SetPathLine(const std::string&) {}
    virtual void SetProgress(int /*percent*/) {}
    // The warm-up wait: seconds waited so far (shown in the window's small
    // number), or -1 when the number is hidden again.
    virtual void SetWarmUpSeconds(int /*seconds*/) {}
    // The lamp came on after a wait: the page's status line is shown again.
    virtual void WarmUpEnded() {}

    // The message reporter: a text of "rc.ini" by number, or a driver
    // status code (its sentence comes from the driver's texts).
    virtual void ReportText(int /*textNumber*/, ReportKind) {}
    virtual void ReportStatus(int /*statusCode*/, ReportKind) {}
};

}  // namespace tq482::app::scan
