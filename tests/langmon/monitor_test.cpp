// The language monitor over a scripted port on a virtual clock: the job flow
// and its pieces, short writes, a cut job, the status polling table, the
// continue request, the hand-off file and the port and document rules.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "langmon/monitor/monitor.h"
#include "platform/clock/clock.h"
#include "platform/ini/profile.h"
#include "platform/locations/locations.h"
#include "tests/printer_sim/job_stream.h"

namespace tq482::langmon {
namespace {

using platform::ScriptedPortMonitor;
using testing::BuildJob;
using testing::CodedPage;
using testing::JobLayout;

const std::string kReady = "@PJL INFO STATUS\r\nCODE=10001\r\n";
const std::string kPaperOut = "@PJL INFO STATUS\r\nCODE=41000\r\n";
const std::string kBusy = "@PJL INFO STATUS\r\nCODE=40000\r\n";

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = platform::Locate(platform::Location::SharedDocuments) / "TQ482A.dat";
        std::filesystem::remove(file_);
        auto link = std::make_unique<RecordingStatusLink>();
        link_ = link.get();
        lm_ = std::make_unique<LanguageMonitor>(std::move(link), file_);
    }

    HANDLE Open(ScriptedPortMonitor& pm, const char16_t* name = u"USB001") {
        HANDLE h = nullptr;
        EXPECT_TRUE(lm_->OpenPortEx(name, pm.Table(), &h));
        return h;
    }
    bool Start(HANDLE h, DWORD job = 7) {
        platform::DOC_INFO_2 info;
        return lm_->StartDocPort(h, u"TQ482 Printer", job, 2, &info);
    }
    // Offers data the way the spooler does: the rest again after each call,
    // until all of it is taken or `maxCalls` calls have been made.
    size_t Spool(HANDLE h, const std::vector<uint8_t>& data, size_t from = 0, size_t to = SIZE_MAX,
                 int maxCalls = 10000) {
        to = std::min(to, data.size());
        size_t at = from;
        for (int i = 0; i < maxCalls && at < to; ++i) {
            DWORD w = 0;
            if (!lm_->WritePort(h, data.data() + at, static_cast<DWORD>(to - at), &w)) break;
            at += w;
        }
        return at - from;
    }
    std::string Key(const char* section, const char* key) {
        return platform::GetProfileString(file_, section, key, "<none>");
    }
    // Opens a port, starts a document and sends a one-page job up to the end
    // of its page-setup block (the monitor then waits for the printer).
    // Returns that offset.
    size_t ToFirstPageWait(ScriptedPortMonitor& pm, HANDLE& h, std::vector<uint8_t>& job) {
        Ready(pm, 1);
        JobLayout at;
        job = BuildJob({CodedPage(100)}, &at);
        h = Open(pm);
        EXPECT_TRUE(Start(h));
        const size_t setupEnd = at.pageSetup[0] + 96;
        EXPECT_EQ(Spool(h, job, 0, setupEnd), setupEnd);
        EXPECT_EQ(lm_->jobState(), JOB_PAGE_WAIT);
        return setupEnd;
    }
    static void Ready(ScriptedPortMonitor& pm, int n = 50) {
        for (int i = 0; i < n; ++i) pm.state().statusReplies.push_back(kReady);
    }
    static size_t StatusReads(ScriptedPortMonitor& pm) {
        size_t n = 0;
        for (auto& c : pm.state().controls) n += c.code == platform::kIoctlReadStatus;
        return n;
    }

    platform::VirtualClock clock_{1000};
    platform::ScopedClock scoped_{clock_};
    std::filesystem::path file_;
    RecordingStatusLink* link_ = nullptr;
    std::unique_ptr<LanguageMonitor> lm_;
};

TEST_F(MonitorTest, AJobGoesThroughInPiecesBetweenStatusChecks) {
    ScriptedPortMonitor pm;
    Ready(pm);
    HANDLE h = Open(pm);
    ASSERT_TRUE(Start(h));
    EXPECT_EQ(Key("Job Information", "LMRun"), "1");
    EXPECT_EQ(Key("Job Information", "JobID"), "7");
    EXPECT_EQ(Key("Printer Information", "PrinterName").substr(0, 10), "0054-0051-");  // "TQ..."
    EXPECT_EQ(lm_->jobState(), JOB_OPENED);

    const auto job = BuildJob({CodedPage(9000), CodedPage(100)});
    ASSERT_EQ(Spool(h, job), job.size());
    EXPECT_EQ(pm.state().written, job);
    // Before the job, after each page-setup block and after the job end.
    EXPECT_EQ(StatusReads(pm), 4u);
    for (size_t n : pm.state().writeCalls) EXPECT_LE(n, 4096u);
    EXPECT_EQ(lm_->jobState(), JOB_IDLE);
    EXPECT_EQ(Key("Job Information", "PageNo"), "2");

    ASSERT_TRUE(lm_->EndDocPort(h));
    EXPECT_EQ(pm.state().written, job);  // nothing added to a complete job
    EXPECT_EQ(Key("Job Information", "JobCancel"), "0");
    EXPECT_EQ(Key("Job Information", "LMRun"), "0");
    EXPECT_EQ(Key("Job Information", "PageNo"), "0");
    EXPECT_TRUE(link_->posts.empty());  // no window, and nothing was wrong
    EXPECT_EQ(link_->starts, 0);
    EXPECT_TRUE(lm_->ClosePort(h));
}

TEST_F(MonitorTest, APortTakingNothingThenPartThenAllEndsLikeOneTakingAll) {
    const auto job = BuildJob({CodedPage(9000), CodedPage(100)});
    auto run = [&](std::deque<DWORD> takes) {
        SetUp();
        ScriptedPortMonitor pm;
        Ready(pm);
        pm.state().takes = std::move(takes);
        HANDLE h = Open(pm);
        EXPECT_TRUE(Start(h));
        EXPECT_EQ(Spool(h, job), job.size());
        struct Result {
            std::vector<uint8_t> written;
            JobState state;
            uint32_t pageSetups;
            std::string pageNo;
            size_t reads;
        } r{pm.state().written, lm_->jobState(), lm_->scanner().pageSetups(), Key("Job Information", "PageNo"),
            StatusReads(pm)};
        lm_->EndDocPort(h);
        lm_->ClosePort(h);
        return r;
    };
    auto all = run({});
    // 0, 1, 0, then pieces cut inside the job header, the page-setup
    // records and the page header.
    auto shortWrites = run({0, 1, 0, 70, 100, 3, 0, 30, 7, 0, 2, 5, 11, 0, 40});
    EXPECT_EQ(shortWrites.written, job);
    EXPECT_EQ(shortWrites.written, all.written);
    EXPECT_EQ(shortWrites.state, all.state);
    EXPECT_EQ(shortWrites.pageSetups, 2u);
    EXPECT_EQ(shortWrites.pageSetups, all.pageSetups);
    EXPECT_EQ(shortWrites.pageNo, all.pageNo);
    EXPECT_EQ(shortWrites.reads, all.reads);
    EXPECT_GT(clock_.TotalSlept(), 750u);  // a write that took nothing paces the next call
}

TEST_F(MonitorTest, AJobCutInPageDataIsFilledAndEnded) {
    ScriptedPortMonitor pm;
    Ready(pm);
    HANDLE h = Open(pm);
    ASSERT_TRUE(Start(h));
    testing::TestPage page = CodedPage(1000);
    page.rawSize = 5000;
    JobLayout at;
    const auto job = BuildJob({page}, &at);
    const size_t cut = at.pageRecord[0] + 18 + 1000;  // the page header and 1000 data bytes
    ASSERT_EQ(Spool(h, job, 0, cut), cut);
    ASSERT_TRUE(lm_->EndDocPort(h));

    std::vector<uint8_t> expected(job.begin(), job.begin() + static_cast<ptrdiff_t>(cut));
    expected.insert(expected.end(), 4000, 0);
    const uint8_t eod[] = {0x1B, 0xFF, '-', '1', '2', '3', '4', '5', 'X'};
    expected.insert(expected.end(), eod, eod + 9);
    expected.insert(expected.end(), 23 + 32, 0);
    const uint8_t cancel[] = {0x0B, 0x04, 0x16, 0xDB};
    expected.insert(expected.end(), cancel, cancel + 4);
    expected.insert(expected.end(), 28, 0);
    const std::string eoj = "\x1B%-12345X@PJL\r\n@PJL EOJ\r\n\x1B%-12345X";
    expected.insert(expected.end(), eoj.begin(), eoj.end());
    EXPECT_EQ(pm.state().written, expected);
    EXPECT_EQ(Key("Job Information", "JobCancel"), "1");
}

TEST_F(MonitorTest, WithoutFillerTheDeviceIsAskedToDropTheJob) {
    ScriptedPortMonitor pm;
    Ready(pm);
    HANDLE h = Open(pm);
    ASSERT_TRUE(Start(h));
    JobLayout at;
    auto job = BuildJob({CodedPage(1000)}, &at);
    job[64 + 4] = 0x00;                         // record 0x11 without the filler bit
    job[64 + 5] = static_cast<uint8_t>(job[64 + 5] + 0x10);  // its check byte
    const size_t cut = at.pageRecord[0] + 100;
    ASSERT_EQ(Spool(h, job, 0, cut), cut);
    ASSERT_TRUE(lm_->EndDocPort(h));
    ASSERT_FALSE(pm.state().controls.empty());
    auto& last = pm.state().controls.back();
    EXPECT_EQ(last.code, platform::kIoctlJobControl);
    EXPECT_EQ(last.in, std::vector<uint8_t>{1});
    // Straight after the cut: the cancel record, then the end of job.
    EXPECT_EQ(pm.state().written.size(), cut + 32 + 34);
    EXPECT_EQ(pm.state().written[cut + 2], 0x16);
}

TEST_F(MonitorTest, PaperOutIsPostedOnceThenEveryTenSecondsUntilReady) {
    ScriptedPortMonitor pm;
    HANDLE h = nullptr;
    std::vector<uint8_t> job;
    const size_t setupEnd = ToFirstPageWait(pm, h, job);

    // Paper out for a while: the status monitor is started and told once.
    for (int i = 0; i < 200; ++i) pm.state().statusReplies.push_back(kPaperOut);
    const uint32_t t0 = clock_.TickCount();
    size_t reads0 = StatusReads(pm);
    while (clock_.TickCount() - t0 < 25000) Spool(h, job, setupEnd, SIZE_MAX, 1);
    EXPECT_EQ(pm.state().written.size(), setupEnd);  // nothing sent while waiting
    EXPECT_EQ(link_->starts, 1);
    ASSERT_GE(link_->posts.size(), 3u);
    EXPECT_EQ(link_->posts[0].message, kMsgStatus);
    EXPECT_EQ(link_->posts[0].lParam, 32);
    EXPECT_EQ(link_->posts[1].message, kMsgAlive);
    EXPECT_EQ(link_->posts[2].message, kMsgAlive);
    EXPECT_EQ(link_->posts.size(), 3u);  // 25 s: two repeats, 10 s apart
    EXPECT_GT(lm_->pollInterval(), 250u);  // the interval grows while nothing changes
    EXPECT_LE(lm_->pollInterval(), 1000u);
    EXPECT_GT(StatusReads(pm) - reads0, 10u);
    EXPECT_EQ(Key("Printer Information", "Status"), "32|");
    EXPECT_EQ(Key("Printer Information", "Message"), "1027");
    EXPECT_EQ(Key("Printer Information", "LastMsg"), "1");

    // Paper back: the page goes, the display is closed.
    pm.state().statusReplies.assign(50, kReady);
    ASSERT_EQ(Spool(h, job, setupEnd), job.size() - setupEnd);
    EXPECT_EQ(link_->posts.back().message, kMsgStop);
    EXPECT_EQ(Key("Printer Information", "Message"), "1026");
    ASSERT_TRUE(lm_->EndDocPort(h));
}

TEST_F(MonitorTest, ABusyPrinterKeepsThePageWaitingAndANewStatusIsPostedAgain) {
    ScriptedPortMonitor pm;
    link_->windowExists = true;
    HANDLE h = nullptr;
    std::vector<uint8_t> job;
    const size_t setupEnd = ToFirstPageWait(pm, h, job);
    pm.state().statusReplies = {kBusy, kBusy, kPaperOut, "@PJL INFO STATUS\r\nCODE=40010\r\n", kReady, kReady};
    Spool(h, job, setupEnd, SIZE_MAX, 200);
    EXPECT_EQ(pm.state().written, job);
    // Ready before the job, busy (nothing to show), paper out, jam, ready.
    ASSERT_EQ(link_->posts.size(), 5u);
    EXPECT_EQ(link_->posts[0].message, kMsgStop);
    EXPECT_EQ(link_->posts[1].message, kMsgStop);
    EXPECT_EQ(link_->posts[2].lParam, 32);
    EXPECT_EQ(link_->posts[3].lParam, 6);
    EXPECT_EQ(link_->posts[4].message, kMsgStop);
    EXPECT_EQ(Key("Printer Information", "LastMsg"), "2");
    EXPECT_EQ(Key("Printer Information", "Status"), "6|");
    ASSERT_TRUE(lm_->EndDocPort(h));
}

TEST_F(MonitorTest, APrinterThatCancelledTheJobHoldsItAndIsPostedEvery15Calls) {
    ScriptedPortMonitor pm;
    link_->windowExists = true;
    HANDLE h = nullptr;
    std::vector<uint8_t> job;
    const size_t setupEnd = ToFirstPageWait(pm, h, job);
    pm.state().statusReplies = {"@PJL INFO STATUS\r\nCODE=10007\r\n"};
    for (int i = 0; i < 50 && !lm_->printerCancelled(); ++i) Spool(h, job, setupEnd, SIZE_MAX, 1);
    ASSERT_TRUE(lm_->printerCancelled());
    link_->posts.clear();
    const uint64_t slept = clock_.TotalSlept();
    Spool(h, job, setupEnd, SIZE_MAX, 46);
    EXPECT_EQ(pm.state().written.size(), setupEnd);
    EXPECT_GE(clock_.TotalSlept() - slept, 46000u);  // a second per call
    ASSERT_EQ(link_->posts.size(), 3u);  // calls 16, 31 and 46
    EXPECT_EQ(link_->posts[0].message, kMsgStatus);
    EXPECT_EQ(link_->posts[0].lParam, 117);
    ASSERT_TRUE(lm_->EndDocPort(h));
    EXPECT_EQ(Key("Job Information", "JobCancel"), "0");
    EXPECT_EQ(pm.state().written.size(), setupEnd);  // the printer dropped it: nothing to complete
}

TEST_F(MonitorTest, AContinueRequestSendsTheRecordAndIsClearedOnlyWhenAllOfItWent) {
    ScriptedPortMonitor pm;
    HANDLE h = nullptr;
    std::vector<uint8_t> job;
    const size_t setupEnd = ToFirstPageWait(pm, h, job);
    platform::WriteProfileString(file_, "Printer Information", "ContinuePrint", "1");
    pm.state().takes = {10};  // the port takes part of the record first
    clock_.Advance(1000);
    Spool(h, job, setupEnd, SIZE_MAX, 1);
    EXPECT_EQ(Key("Printer Information", "ContinuePrint"), "1");
    clock_.Advance(1000);
    Spool(h, job, setupEnd, SIZE_MAX, 1);
    EXPECT_EQ(Key("Printer Information", "ContinuePrint"), "0");
    std::vector<uint8_t> record(pm.state().written.begin() + static_cast<ptrdiff_t>(setupEnd),
                                pm.state().written.end());
    std::vector<uint8_t> expected(32, 0);
    expected[0] = 0x0B, expected[1] = 0x04, expected[2] = 0x1E, expected[3] = 0xD3;
    EXPECT_EQ(record, expected);
    EXPECT_EQ(StatusReads(pm), 1u);  // the continue polls read no status
    ASSERT_TRUE(lm_->EndDocPort(h));
}

TEST_F(MonitorTest, OtherPortsPassDataThroughUnchangedAndStillCompleteACutJob) {
    JobLayout at;
    const auto job = BuildJob({CodedPage(100)}, &at);
    for (const char16_t* name : {u"LPT1", u"FILE:"}) {
        SetUp();
        ScriptedPortMonitor pm;
        pm.state().takes = {5};
        HANDLE h = Open(pm, name);
        ASSERT_TRUE(Start(h));
        EXPECT_EQ(Spool(h, job), job.size());
        ASSERT_TRUE(lm_->EndDocPort(h));
        EXPECT_EQ(pm.state().written, job);
        EXPECT_TRUE(pm.state().controls.empty());
        // Cut in the page data: the job is completed on the port too.
        ASSERT_TRUE(Start(h, 9));
        const size_t cut = at.pageRecord[0] + 50;
        EXPECT_EQ(Spool(h, job, 0, cut), cut);
        ASSERT_TRUE(lm_->EndDocPort(h));
        const auto& w = pm.state().written;
        ASSERT_GT(w.size(), job.size() + cut);
        const std::string eoj = "\x1B%-12345X@PJL\r\n@PJL EOJ\r\n\x1B%-12345X";
        EXPECT_EQ(std::string(w.end() - static_cast<ptrdiff_t>(eoj.size()), w.end()), eoj);
        EXPECT_EQ(Key("Job Information", "JobCancel"), "1");
        lm_->ClosePort(h);
    }
}

TEST_F(MonitorTest, PortsAndDocumentsFollowTheirRules) {
    ScriptedPortMonitor pm1, pm2;
    Ready(pm1);
    Ready(pm2);
    HANDLE a = Open(pm1, u"USB001");
    HANDLE dup = nullptr;
    EXPECT_FALSE(lm_->OpenPortEx(u"usb001", pm2.Table(), &dup));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_BUSY);
    platform::PORTMONITOR partial = *pm2.Table();
    partial.pfnWritePort = nullptr;
    EXPECT_FALSE(lm_->OpenPortEx(u"USB002", &partial, &dup));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_PRINT_MONITOR);
    HANDLE b = Open(pm2, u"USB002");

    platform::DOC_INFO_2 info;
    EXPECT_FALSE(lm_->StartDocPort(a, u"P", 1, 1, &info));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_LEVEL);
    EXPECT_FALSE(lm_->StartDocPort(a, u"", 1, 2, &info));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_PARAMETER);

    ASSERT_TRUE(Start(a));
    EXPECT_FALSE(lm_->ClosePort(a));  // a document is running on it
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_BUSY);
    EXPECT_FALSE(lm_->EndDocPort(b));  // another port's end never ends a's document

    // A second document waits until the first has ended.
    std::atomic<int> order{0};
    int endedAt = -1, startedAt = -1;
    std::thread second([&] {
        EXPECT_TRUE(Start(b, 8));
        startedAt = order++;
    });
    endedAt = order++;
    ASSERT_TRUE(lm_->EndDocPort(a));
    second.join();
    EXPECT_LT(endedAt, startedAt);
    ASSERT_TRUE(lm_->EndDocPort(b));

    EXPECT_TRUE(lm_->ClosePort(a));
    DWORD w = 0;
    const uint8_t byte = 0;
    EXPECT_FALSE(lm_->WritePort(a, &byte, 1, &w));  // a closed handle stays invalid
    EXPECT_FALSE(lm_->ClosePort(a));
    HANDLE again = Open(pm1, u"USB001");
    EXPECT_NE(again, a);
    EXPECT_FALSE(lm_->GetPrinterDataFromPort(again, 0, nullptr, nullptr, 0, nullptr, 0, &w));
}

}  // namespace
}  // namespace tq482::langmon
