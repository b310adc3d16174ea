/*
 * Implements the console UI on standard error. Every status line, report and warm-up notice goes
 * through Say, which first ends any open progress line, so the carriage-return percentage never
 * shares a line with text. A process-wide atomic flag answers CancelRequested for every instance.
 * The SIGINT/SIGTERM handler sets that flag once CatchCancelSignals has installed it.
 */
#include "tools/taskloom-job/console_ui.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include "app/texts/texts.h"
#include "tools/cobalt-scan/status_text.h"

namespace tq482::tools {
namespace {

namespace scan = tq482::app::scan;

std::atomic<bool> gCancel{false};
void OnSignal(int) { gCancel = true; }

const char* Prefix(scan::ReportKind k) {
    return k == scan::ReportKind::Error ? "error: " : k == scan::ReportKind::Warning ? "warning: " : "";
}

}  // namespace

void ConsoleUi::CatchCancelSignals() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
}

bool ConsoleUi::CancelRequested() { return gCancel; }
void ConsoleUi::ClearCancel() { gCancel = false; }

void ConsoleUi::SetStatusLine(const std::string& s) { Say(s); }

void ConsoleUi::SetProgress(int percent) {
    // Prints only when the tens digit changes: with last_ at 37, the values 38 and 39 are skipped
    // and 40 is shown. A last_ of -1, as EndProgress leaves it, lets the next value through.
    if (last_ >= 0 && percent / 10 == last_ / 10) return;  // every ten per cent
    last_ = percent;
    std::fprintf(stderr, "\r%3d%%", percent);
    open_ = true;
}

void ConsoleUi::SetWarmUpSeconds(int s) {
    // Skips 30, negative values and anything not a multiple of ten, so 20 and 10 are announced but
    // 25 is not.
    if (s == 30 || s < 0 || s % 10) return;
    Say("waiting for the lamp: " + std::to_string(s) + " s");
}

void ConsoleUi::ReportText(int n, scan::ReportKind k) {
    std::string text = app::Text(n);
    if (text.empty()) text = "message " + std::to_string(n);
    Say(Prefix(k) + text);
}

void ConsoleUi::ReportStatus(int code, scan::ReportKind k) {
    Say(std::string(Prefix(k)) + ScannerStatusText(static_cast<uint8_t>(code)) + " (status " + std::to_string(code) +
        ")");
}

void ConsoleUi::Say(const std::string& line) {
    EndProgress();
    std::fprintf(stderr, "taskloom-job: %s\n", line.c_str());
}

void ConsoleUi::EndProgress() {
    if (open_) std::fputc('\n', stderr);
    open_ = false;
    last_ = -1;
}

}  // namespace tq482::tools
