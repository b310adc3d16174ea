// The spooler stand-in: jobs on handles, writes into the printer's sink
// (whole, partial through a spool sink, refused), cancellation, and handles
// that outlive their printer.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gdi/gdi.h"
#include "platform/spooler/spooler.h"

using tq482::platform::ScriptedSink;

namespace {

TEST(Spooler, JobsWritesAndCancellation) {
    // The port takes 3 bytes of the first offer, then everything.
    auto port = std::make_shared<ScriptedSink>(std::vector<ScriptedSink::Step>{ScriptedSink::Take(3)});
    ASSERT_TRUE(SpoolAddPrinter({u"P", SpoolSinkAdapter(port), nullptr}));
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"P", &h));
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    DWORD written = 99;

    EXPECT_FALSE(WritePrinter(h, data, 8, &written));  // no job open
    EXPECT_EQ(written, 0u);
    const DWORD job = StartDocPrinterW(h, u"doc");
    ASSERT_NE(job, 0u);
    EXPECT_EQ(StartDocPrinterW(h, u"second"), 0u);  // one job per handle
    ASSERT_TRUE(WritePrinter(h, data, 8, &written));
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(port->bytes(), std::vector<uint8_t>(data, data + 8));  // the rest after the short take

    DWORD status = 0;
    ASSERT_TRUE(GetJobStatus(h, job, &status));
    EXPECT_FALSE(status & JOB_STATUS_DELETING);
    EXPECT_FALSE(GetJobStatus(h, job + 1, &status));
    ASSERT_TRUE(SetJob(h, job, JOB_CONTROL_CANCEL));
    ASSERT_TRUE(GetJobStatus(h, job, &status));
    EXPECT_TRUE(status & JOB_STATUS_DELETING);
    EXPECT_FALSE(WritePrinter(h, data, 8, &written));  // a job being deleted takes nothing
    EXPECT_TRUE(EndDocPrinter(h));

    EXPECT_TRUE(SpoolRemovePrinter(u"P"));
    EXPECT_EQ(StartDocPrinterW(h, u"doc"), 0u);  // the handle's printer is gone
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(PrinterForms(h), nullptr);
    EXPECT_TRUE(ClosePrinter(h));
    EXPECT_FALSE(ClosePrinter(h));
    HANDLE none = nullptr;
    EXPECT_FALSE(OpenPrinterW(u"P", &none));
}

TEST(Spooler, RefusingSinkFailsTheWrite) {
    auto port = std::make_shared<ScriptedSink>(std::vector<ScriptedSink::Step>{ScriptedSink::Fail()});
    ASSERT_TRUE(SpoolAddPrinter({u"Q", SpoolSinkAdapter(port), nullptr}));
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Q", &h));
    ASSERT_NE(StartDocPrinterW(h, u"doc"), 0u);
    DWORD written = 0;
    EXPECT_FALSE(WritePrinter(h, "abc", 3, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(WritePrinter(h, "abc", 3, &written));  // the script is played out: the next call takes all
    EXPECT_EQ(written, 3u);
    EXPECT_NE(PrinterForms(h), nullptr);
    EndDocPrinter(h);
    ClosePrinter(h);
    SpoolRemovePrinter(u"Q");
}

// A second handle (a status monitor's) sees and controls the jobs started on
// other handles of the same printer, and sets the printer's status.
TEST(Spooler, QueueControlFromAnotherHandle) {
    ASSERT_TRUE(SpoolAddPrinter({u"R", nullptr, nullptr}));
    ASSERT_TRUE(SpoolAddPrinter({u"Other", nullptr, nullptr}));
    HANDLE a = nullptr, b = nullptr, monitor = nullptr, other = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"R", &a) && OpenPrinterW(u"R", &b) && OpenPrinterW(u"R", &monitor));
    ASSERT_TRUE(OpenPrinterW(u"Other", &other));
    const DWORD first = StartDocPrinterW(a, u"one");
    const DWORD second = StartDocPrinterW(b, u"two");
    const DWORD foreign = StartDocPrinterW(other, u"elsewhere");

    SPOOL_JOB_INFO jobs[4] = {};
    DWORD n = 0;
    ASSERT_TRUE(EnumJobs(monitor, 0, 4, jobs, &n));
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(jobs[0].JobId, first);
    EXPECT_EQ(jobs[1].JobId, second);
    ASSERT_TRUE(EnumJobs(monitor, 1, 4, jobs, &n));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(jobs[0].JobId, second);

    EXPECT_TRUE(SetJob(monitor, second, JOB_CONTROL_RESTART));
    EXPECT_TRUE(SetJob(monitor, first, JOB_CONTROL_DELETE));
    EXPECT_FALSE(SetJob(monitor, foreign, JOB_CONTROL_DELETE)) << "a job of another printer";
    DWORD status = 0;
    ASSERT_TRUE(GetJobStatus(a, first, &status));
    EXPECT_TRUE(status & JOB_STATUS_DELETING);
    ASSERT_TRUE(GetJobStatus(b, second, &status));
    EXPECT_EQ(status & (JOB_STATUS_RESTART | JOB_STATUS_DELETING), JOB_STATUS_RESTART);

    const DWORD paperOut = PRINTER_STATUS_PAPER_OUT;
    EXPECT_FALSE(SetPrinter(monitor, 2, &paperOut, PRINTER_CONTROL_SET_STATUS));
    ASSERT_TRUE(SetPrinter(monitor, 0, &paperOut, PRINTER_CONTROL_SET_STATUS));
    ASSERT_TRUE(GetPrinterStatus(a, &status));
    EXPECT_EQ(status, PRINTER_STATUS_PAPER_OUT);
    ASSERT_TRUE(GetPrinterStatus(other, &status));
    EXPECT_EQ(status, 0u);

    for (HANDLE h : {a, b, monitor, other}) ClosePrinter(h);
    SpoolRemovePrinter(u"R");
    SpoolRemovePrinter(u"Other");
}

}  // namespace
