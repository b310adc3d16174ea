// The utility's scanning against the in-process scanner simulator: the
// driver's exports bound from the static driver library, virtual time, and
// a scan UI that records what it was shown.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/scan/scanner_link.h"
#include "platform/clock/clock.h"
#include "scanner/api/driver.h"
#include "scanner/transport/driver_lock.h"
#include "sim/scanner/sim_scanner.h"

namespace tq482::app::scan {

class RecordingUi : public ScanUi {
public:
    void Pump() override {
        // Each Pump counts down, and the pump that reaches zero sets cancel. The default −1 never
        // cancels.
        if (cancelAfterPumps > 0 && --cancelAfterPumps == 0) cancel = true;
    }
    bool CancelRequested() override { return cancel; }
    void ClearCancel() override { cancel = false; }
    void CloseProgress() override { closed = true; }
    // Showing the progress window again clears closed, so closed tells whether the last call was
    // CloseProgress.
    void ShowProgress() override { closed = false; }
    void SetStatusLine(const std::string& s) override { statusLines.push_back(s); }
    void SetPathLine(const std::string& s) override { pathLine = s; }
    void SetProgress(int p) override { lastProgress = p; }
    void SetWarmUpSeconds(int s) override {
        // The per-second count is kept by its first and last values.
        if (s > 0 && s < 60 && !warmUpSeconds.empty()) return;
        warmUpSeconds.push_back(s);
    }
    void WarmUpEnded() override { warmUpEnded = true; }
    // Reports are kept as "text <n> <kind>" or "status <code> <kind>" so tests can compare plain
    // strings.
    void ReportText(int n, ReportKind k) override { reports.push_back("text " + std::to_string(n) + " " + Kind(k)); }
    void ReportStatus(int c, ReportKind k) override {
        reports.push_back("status " + std::to_string(c) + " " + Kind(k));
    }
    std::string Log() const {
        std::string s;
        for (const auto& r : reports) s += r + "; ";
        return s;
    }

    int cancelAfterPumps = -1;
    bool cancel = false;
    bool closed = false;
    bool warmUpEnded = false;
    int lastProgress = -1;
    std::string pathLine;
    std::vector<std::string> statusLines, reports;
    std::vector<int> warmUpSeconds;

private:
    static std::string Kind(ReportKind k) {
        // Any kind other than Error or Warning prints as "information".
        return k == ReportKind::Error ? "error" : k == ReportKind::Warning ? "warning" : "information";
    }
};

// Binds the exports of the driver linked into the test.
inline bool BindStaticDriver(const std::string&, scanner::CobaltLibrary& c, std::string&) {
// The macro is expanded for each export in TQ482_COBALT_BOUND_EXPORTS and points that member at
// the global function of the same name. The path and error arguments are ignored.
#define TQ482_BIND_STATIC(name) c.name = &::name;
    TQ482_COBALT_BOUND_EXPORTS(TQ482_BIND_STATIC)
#undef TQ482_BIND_STATIC
    return true;
}

class SimTest : public ::testing::Test {
protected:
    static sim::SimConfig Config() {
        sim::SimConfig c;
        // An ideal sensor gives predictable pixels, such as the white glass reading pure white.
        c.sensor.ideal = true;
        return c;
    }
    SimTest() { Reset(Config()); }
    // The scan is abandoned and the bus cleared so that the next test starts without this
    // simulator.
    ~SimTest() override {
        link_.Disconnect();
        scanner::AbandonOwnScan();
        scanner::SetDriverBus(nullptr);
    }
    void Reset(sim::SimConfig config) {
        // The link is disconnected and the old bus detached before sim_ is replaced, because that
        // bus came from the simulator being destroyed.
        link_.Disconnect();
        scanner::SetDriverBus(nullptr);
        sim_ = std::make_unique<sim::SimScanner>(std::move(config));
        scanner::SetDriverBus(sim_->MakeBus());
        scanner::DriverLock::Process().SetWaitMs(200);
    }
    bool Connect() { return link_.Connect(ui_, true); }
    sim::SimScanner& sim() { return *sim_; }

    // Members are destroyed in reverse order, so ui_, link_ and sim_ go first, then scoped_, and
    // clock_ last, after everything that reads the clock.
    platform::VirtualClock clock_;
    platform::ScopedClock scoped_{clock_};
    std::unique_ptr<sim::SimScanner> sim_;
    // The link binds exports through BindStaticDriver, so it uses the driver linked into the test.
    ScannerLink link_{BindStaticDriver};
    RecordingUi ui_;
};

}  // namespace tq482::app::scan
