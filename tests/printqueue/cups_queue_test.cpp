// The CUPS queue control against a private cupsd: the status goes out as
// printer-state-reasons beside the reasons others set, and jobs are listed,
// cancelled and restarted.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/printqueue/cups_requests.h"
#include "platform/printqueue/print_queue_cups.h"
#include "tests/support/private_cupsd.h"

namespace tq482::platform {
namespace {

using Reasons = std::vector<std::string>;
using testing::PrivateCupsd;

class CupsQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateCupsd::Available()) GTEST_SKIP() << "cupsd is not installed";
        cupsd_.AddQueue("TQ482", "file:///dev/null");
        ASSERT_TRUE(cupsd_.Start()) << cupsd_.Log();
        // cupsSetServer changes the CUPS library's default server for the whole process, so every
        // later request sent on CUPS_HTTP_DEFAULT goes to the private daemon. It runs only after
        // Start succeeds, because before that nothing listens on the socket.
        cupsSetServer(cupsd_.socket().c_str());
    }
    // Passing nullptr gives the library back its usual server choice, so later tests in the same
    // process are not left pointed at a daemon that has stopped.
    void TearDown() override { cupsSetServer(nullptr); }

    // cupsDoRequest takes over the request it is given. The caller owns the response it returns,
    // which may be nullptr, and must ippDelete it.
    ipp_t* PrinterAttributes() {
        return cupsDoRequest(CUPS_HTTP_DEFAULT, cups::BuildGetReasonsRequest(cups::PrinterUri("TQ482")), "/");
    }
    Reasons QueueReasons() {
        ipp_t* response = PrinterAttributes();
        Reasons r = cups::ReasonsOf(response);
        ippDelete(response);
        return r;
    }
    // Sends a bare printer operation such as pause or resume to the /admin/ resource and throws
    // the response away. Success is judged from cupsLastError: any status up to
    // IPP_STATUS_OK_CONFLICTING falls in IPP's successful range.
    bool Operation(ipp_op_t op) {
        ipp_t* request = ippNewRequest(op);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, cups::PrinterUri("TQ482").c_str());
        ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
        return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
    }
    // Prints a one-line file from the daemon's folder with job-hold-until=indefinite, so the job
    // stays held until something releases it. It returns the new job id, which cupsPrintFile2
    // gives as 0 on failure.
    int HeldJob() {
        const auto file = cupsd_.dir() / "page.txt";
        std::ofstream(file) << "a page\n";
        cups_option_t* options = nullptr;
        const int n = cupsAddOption("job-hold-until", "indefinite", 0, &options);
        const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, "TQ482", file.c_str(), "held", n, options);
        cupsFreeOptions(n, options);
        return id;
    }
    // Returns 0 when there is no response or no job-state enum. IPP job states start at 3, so 0
    // never equals a real state and any comparison with one fails.
    ipp_jstate_t JobState(int id) {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, cups::PrinterUri("TQ482").c_str());
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        ipp_attribute_t* a = response ? ippFindAttribute(response, "job-state", IPP_TAG_ENUM) : nullptr;
        const auto state = a ? static_cast<ipp_jstate_t>(ippGetInteger(a, 0)) : static_cast<ipp_jstate_t>(0);
        ippDelete(response);
        return state;
    }

    PrivateCupsd cupsd_;
};

TEST_F(CupsQueueTest, StatusBecomesReasonsAndOthersReasonsStay) {
    auto queues = MakeCupsQueueControl();
    EXPECT_EQ(queues->Open("NoSuchQueue"), nullptr);
    auto queue = queues->Open("TQ482");
    ASSERT_TRUE(queue);
    // Pausing first puts "paused" into the reasons. The later checks can then show that SetStatus
    // keeps reasons it did not set itself.
    ASSERT_TRUE(Operation(IPP_OP_PAUSE_PRINTER));  // the administrator stopped the queue
    ASSERT_EQ(QueueReasons(), Reasons{"paused"});

    ASSERT_TRUE(queue->SetStatus(PRINTER_STATUS_PAPER_OUT)) << cupsLastErrorString();
    EXPECT_EQ(QueueReasons(), (Reasons{"paused", "media-empty-error"}));
    // A new status replaces the reasons from the previous one, so media-empty-error is gone. The
    // two new reasons follow the order of the bit table.
    ASSERT_TRUE(queue->SetStatus(PRINTER_STATUS_DOOR_OPEN | PRINTER_STATUS_TONER_LOW));
    EXPECT_EQ(QueueReasons(), (Reasons{"paused", "door-open-error", "toner-low-warning"}));
    // Zero removes only the reasons that came from status bits, and the administrator's "paused"
    // stays.
    ASSERT_TRUE(queue->SetStatus(0));
    EXPECT_EQ(QueueReasons(), Reasons{"paused"});

    ASSERT_TRUE(Operation(IPP_OP_RESUME_PRINTER));
    ASSERT_TRUE(queue->SetStatus(PRINTER_STATUS_MANUAL_FEED));
    EXPECT_EQ(QueueReasons(), Reasons{"media-needed-warning"});
    ASSERT_TRUE(queue->SetStatus(0));
    // With no reason left, the queue reports the keyword "none" and not an empty list.
    EXPECT_EQ(QueueReasons(), Reasons{"none"});
}

TEST_F(CupsQueueTest, JobsAreListedCancelledAndRestarted) {
    auto queue = MakeCupsQueueControl()->Open("TQ482");
    ASSERT_TRUE(queue);
    // While the printer is paused, a released job stays pending instead of printing to /dev/null
    // and completing.
    ASSERT_TRUE(Operation(IPP_OP_PAUSE_PRINTER));  // released jobs wait instead of printing
    const int first = HeldJob(), second = HeldJob();
    ASSERT_GT(first, 0) << cupsLastErrorString();
    ASSERT_GT(second, 0) << cupsLastErrorString();
    std::vector<uint32_t> ids;
    ASSERT_TRUE(queue->EnumJobs(255, &ids));
    EXPECT_EQ(ids, (std::vector<uint32_t>{uint32_t(first), uint32_t(second)}));
    // The first argument caps how many ids come back: 1 leaves one of the two jobs.
    ASSERT_TRUE(queue->EnumJobs(1, &ids));
    EXPECT_EQ(ids.size(), 1u);

    ASSERT_TRUE(queue->ControlJob(second, JobControl::Delete)) << cupsLastErrorString();
    EXPECT_EQ(JobState(second), IPP_JSTATE_CANCELED);
    EXPECT_EQ(JobState(first), IPP_JSTATE_HELD);
    // Restart releases a held job. Because the printer is still paused, the job stays pending.
    ASSERT_TRUE(queue->ControlJob(first, JobControl::Restart)) << cupsLastErrorString();
    EXPECT_EQ(JobState(first), IPP_JSTATE_PENDING) << "held, then released to print again";
    ASSERT_TRUE(queue->EnumJobs(255, &ids));
    // The cancelled job no longer shows in the list, while the pending one still does.
    EXPECT_EQ(ids, std::vector<uint32_t>{uint32_t(first)});
    // An id the daemon never issued makes ControlJob report false.
    EXPECT_FALSE(queue->ControlJob(second + 100, JobControl::Cancel)) << "no such job";
}

}  // namespace
}  // namespace tq482::platform
