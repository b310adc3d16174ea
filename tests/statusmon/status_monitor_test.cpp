// The status monitor against the spooler stand-in, on a virtual clock. The
// fixture plays the language monitor's side of the shared data file: a
// document start, status reports (Status, LastMsg, Message in one edit) and
// the "ready" post.
#include "statusmon/monitor/status_monitor.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/misc/misc.h"
#include "platform/clock/clock.h"
#include "platform/ini/profile.h"
#include "platform/spooler/spooler.h"
#include "platform/window/window.h"
#include "statusmon/monitor/monitor_app.h"
#include "statusmon/monitor/shared_data.h"

namespace tq482::statusmon {
namespace {

using platform::IniEditor;

// The language monitor's form of a printer name.
std::string Encoded(const std::u16string& name) {
    std::string text;
    char unit[8];
    for (char16_t c : name) {
        std::snprintf(unit, sizeof unit, "%04X-", static_cast<unsigned>(c));
        text += unit;
    }
    return text + "0000";
}

class StatusMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MISC_GetPathName(&file_, kPathShared | kPathFileSharedData));
        ASSERT_TRUE(SpoolAddPrinter({u"TQ482", nullptr, nullptr}));
        ASSERT_TRUE(OpenPrinterW(u"TQ482", &port_));
        job_ = StartDocPrinterW(port_, u"letter");
        ASSERT_NE(job_, 0u);
        StartDocument(job_);
    }
    void TearDown() override {
        ClosePrinter(port_);
        SpoolRemovePrinter(u"TQ482");
    }

    void Edit(const std::function<void(IniEditor&)>& change) {
        ASSERT_TRUE(platform::EditProfile(file_, [&](IniEditor& ini) {
            change(ini);
            return true;
        }));
    }
    void StartDocument(uint32_t job) {
        Edit([&](IniEditor& ini) {
            ini.Set(kSectionPrinter, "PrinterName", Encoded(u"TQ482"));
            ini.Set(kSectionJob, "JobID", std::to_string(job));
            ini.Set(kSectionJob, "LMRun", "1");
            ini.Set(kSectionPrinter, "Message", "0");
            ini.Set(kSectionPrinter, "Status", "");
        });
    }
    void Report(const std::string& status) {
        Edit([&](IniEditor& ini) {
            ini.Set(kSectionPrinter, "Status", status);
            ini.Set(kSectionPrinter, "LastMsg", std::to_string(++lastMsg_));
            ini.Set(kSectionPrinter, "Message", std::to_string(kMsgStatus));
        });
    }
    void Ready() {
        Edit([&](IniEditor& ini) { ini.Set(kSectionPrinter, "Message", std::to_string(kMsgStop)); });
    }
    DWORD PrinterStatus() {
        DWORD status = 0xDEAD;
        EXPECT_TRUE(GetPrinterStatus(port_, &status));
        return status;
    }
    void SetPrinterStatus(DWORD status) { ASSERT_TRUE(SetPrinter(port_, 0, &status, PRINTER_CONTROL_SET_STATUS)); }
    DWORD JobStatus() {
        DWORD status = 0;
        EXPECT_TRUE(GetJobStatus(port_, job_, &status));
        return status;
    }

    platform::VirtualClock clock_;
    platform::ScopedClock useClock_{clock_};
    std::unique_ptr<platform::QueueControl> queues_ = platform::MakeSpoolerQueueControl();
    std::filesystem::path file_;
    HANDLE port_ = nullptr;
    DWORD job_ = 0;
    int lastMsg_ = 0;
};

TEST_F(StatusMonitorTest, PaperOutThenRefillClearsTheQueueAndTheMonitorEnds) {
    MonitorApp::StartResult result;
    auto app = MonitorApp::Start(*queues_, &result);
    ASSERT_TRUE(app);
    ASSERT_EQ(result, MonitorApp::StartResult::Running);
    EXPECT_TRUE(platform::FindWindow(kWindowClass));

    Report("32|");
    clock_.Advance(249);
    ASSERT_TRUE(app->Pump());
    EXPECT_EQ(PrinterStatus(), 0u) << "no tick yet";
    clock_.Advance(1);
    ASSERT_TRUE(app->Pump());
    EXPECT_EQ(PrinterStatus(), PRINTER_STATUS_PAPER_OUT);

    // The language monitor keeps posting while the paper is out; its posts
    // are only logged.
    ASSERT_TRUE(platform::PostMessage(kWindowClass, kMsgStatus, 1126, 32));
    ASSERT_TRUE(platform::PostMessage(kWindowClass, kMsgAlive, 1126, 0));
    ASSERT_TRUE(app->Pump());

    // Refilled: the printer is fine again.
    Ready();
    clock_.Advance(250);
    ASSERT_TRUE(app->Pump());
    EXPECT_EQ(PrinterStatus(), 0u);
    EXPECT_EQ(platform::GetProfileString(file_, kSectionPrinter, "Message", "?"), "0");
    EXPECT_TRUE(app->monitor().storedReport().empty());

    // A new report after the stop is handled again.
    Report("32|");
    clock_.Advance(250);
    ASSERT_TRUE(app->Pump());
    EXPECT_EQ(PrinterStatus(), PRINTER_STATUS_PAPER_OUT);

    // Document end: the close message ends the monitor, the queue is clear.
    ASSERT_TRUE(platform::PostMessage(kWindowClass, kMsgStop, 1126, 0));
    EXPECT_FALSE(app->Pump());
    EXPECT_EQ(PrinterStatus(), 0u);
    app.reset();
    EXPECT_FALSE(platform::FindWindow(kWindowClass));
}

TEST_F(StatusMonitorTest, ReportsAreHandledOnceAndTheSameReportChangesNothing) {
    StatusMonitor monitor(*queues_, file_, MISC_GetOSFamily());
    Report("7|");
    monitor.Tick();
    EXPECT_EQ(PrinterStatus(), PRINTER_STATUS_NO_TONER);

    // Someone else changes the queue status; the same report under a further
    // LastMsg, and the same LastMsg again, are not applied.
    SetPrinterStatus(PRINTER_STATUS_PAUSED);
    Report("7|");
    monitor.Tick();
    monitor.Tick();
    EXPECT_EQ(PrinterStatus(), PRINTER_STATUS_PAUSED);

    // An empty report (112 is dropped) changes nothing either.
    Report("112|");
    monitor.Tick();
    EXPECT_EQ(PrinterStatus(), PRINTER_STATUS_PAUSED);

    // A code outside the table leaves the queue as it is; the next listed one applies.
    Report("999|");
    monitor.Tick();
    EXPECT_EQ(PrinterStatus(), PRINTER_STATUS_PAUSED);
    Report("StoreName|abc|32|");
    monitor.Tick();
    EXPECT_EQ(PrinterStatus(), PRINTER_STATUS_PAPER_OUT);

    // A LastMsg of 0 is no report.
    Edit([](IniEditor& ini) {
        ini.Set(kSectionPrinter, "Status", "5|");
        ini.Set(kSectionPrinter, "LastMsg", "0");
    });
    monitor.Tick();
    EXPECT_EQ(PrinterStatus(), PRINTER_STATUS_PAPER_OUT);
}

TEST_F(StatusMonitorTest, JobCodesCancelOrRestartTheCurrentJobOnly) {
    StatusMonitor monitor(*queues_, file_, MISC_GetOSFamily());
    Report("118|");
    monitor.Tick();
    EXPECT_TRUE(JobStatus() & JOB_STATUS_RESTART);

    // Cancel succeeds: the door status of the same report is not set.
    Report("117|5|");
    monitor.Tick();
    EXPECT_TRUE(JobStatus() & JOB_STATUS_DELETING);
    EXPECT_EQ(PrinterStatus(), 0u);

    // The report names a job the queue does not have: nothing is cancelled,
    // and the first code's status applies.
    HANDLE second = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"TQ482", &second));
    const DWORD other = StartDocPrinterW(second, u"other");
    StartDocument(job_ + 1000);
    Report("5|117|");
    monitor.Tick();
    DWORD otherStatus = 0;
    ASSERT_TRUE(GetJobStatus(second, other, &otherStatus));
    EXPECT_FALSE(otherStatus & JOB_STATUS_DELETING);
    EXPECT_EQ(PrinterStatus(), PRINTER_STATUS_DOOR_OPEN);

    // No job in progress (a stale report replayed by a restarted monitor).
    StatusMonitor restarted(*queues_, file_, MISC_GetOSFamily());
    StartDocument(0);
    Edit([&](IniEditor& ini) {
        ini.Set(kSectionPrinter, "Status", "117|");
        ini.Set(kSectionPrinter, "LastMsg", "99");
        ini.Set(kSectionPrinter, "Message", std::to_string(kMsgStatus));
    });
    restarted.Tick();
    ASSERT_TRUE(GetJobStatus(second, other, &otherStatus));
    EXPECT_FALSE(otherStatus & JOB_STATUS_DELETING);
    ClosePrinter(second);
}

TEST_F(StatusMonitorTest, UnknownQueueChangesNothingUntilTheNameIsRight) {
    StatusMonitor monitor(*queues_, file_, MISC_GetOSFamily());
    Edit([](IniEditor& ini) { ini.Set(kSectionPrinter, "PrinterName", Encoded(u"NoSuchQueue")); });
    Report("33|");
    monitor.Tick();
    EXPECT_EQ(monitor.cachedStatus(), -1);
    EXPECT_EQ(PrinterStatus(), 0u);

    Edit([](IniEditor& ini) { ini.Set(kSectionPrinter, "PrinterName", "TQ482"); });  // a plain name works too
    Report("34|");
    monitor.Tick();
    EXPECT_EQ(PrinterStatus(), PRINTER_STATUS_MANUAL_FEED);
}

}  // namespace
}  // namespace tq482::statusmon
