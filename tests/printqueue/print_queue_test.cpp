// The queue-control seam: status bits as IPP reasons (the table every queue
// shares), the CUPS requests as built, and the stand-in's status dump.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include "platform/ini/profile.h"
#include "platform/locations/locations.h"
#include "platform/printqueue/cups_requests.h"
#include "platform/printqueue/print_queue.h"
#include "platform/printqueue/print_queue_cups.h"
#include "platform/spooler/spooler.h"

namespace tq482::platform {
namespace {

using Reasons = std::vector<std::string>;

// Each status bit maps to exactly one IPP keyword and to a non-empty message. ReasonsForStatus and
// MessageForStatus both read this one table.
TEST(PrintQueue, EveryStatusBitHasItsReason) {
    const struct {
        uint32_t bit;
        const char* reason;
    } rows[] = {
        {PRINTER_STATUS_PAPER_OUT, "media-empty-error"},
        {PRINTER_STATUS_PAPER_JAM, "media-jam-error"},
        {PRINTER_STATUS_DOOR_OPEN, "door-open-error"},
        {PRINTER_STATUS_NO_TONER, "toner-empty-error"},
        {PRINTER_STATUS_TONER_LOW, "toner-low-warning"},
        {PRINTER_STATUS_MANUAL_FEED, "media-needed-warning"},
        {PRINTER_STATUS_OFFLINE, "offline-report"},
        {PRINTER_STATUS_ERROR, "other-error"},
        {PRINTER_STATUS_USER_INTERVENTION, "other-warning"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ReasonsForStatus(row.bit), Reasons{row.reason}) << row.reason;
        EXPECT_FALSE(MessageForStatus(row.bit).empty()) << row.reason;
    }
    // Warming up and printing are states with no matching keyword, so they add no reason at all.
    EXPECT_TRUE(ReasonsForStatus(PRINTER_STATUS_WARMING_UP | PRINTER_STATUS_PRINTING).empty());
    // Several bits yield their reasons in table order: paper out comes before toner low.
    EXPECT_EQ(ReasonsForStatus(PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_TONER_LOW),
              (Reasons{"media-empty-error", "toner-low-warning"}));
    // A zero status has no message, only an empty string.
    EXPECT_EQ(MessageForStatus(0), "");
}

TEST(PrintQueue, MergingKeepsTheReasonsOthersSet) {
    const struct {
        Reasons current;
        uint32_t bits;
        Reasons merged;
    } cases[] = {
        {{"none"}, PRINTER_STATUS_PAPER_OUT, {"media-empty-error"}},
        {{"media-empty-error"}, 0, {"none"}},
        {{"paused", "media-empty-error"}, PRINTER_STATUS_DOOR_OPEN, {"paused", "door-open-error"}},
        {{"paused"}, 0, {"paused"}},
        {{"cups-waiting-for-job-completed", "toner-low-warning"}, PRINTER_STATUS_TONER_LOW,
         {"cups-waiting-for-job-completed", "toner-low-warning"}},
        {{}, 0, {"none"}},
    };
    // The cases show how MergeReasons works. Reasons not tied to a status bit, such as "paused" or
    // the cups- ones, are kept. Reasons from bits are replaced by those of the new bits. "none"
    // appears only when nothing else remains; for example, {"media-empty-error"} with 0 becomes
    // {"none"}, and so does an empty list with 0.
    for (const auto& c : cases) EXPECT_EQ(MergeReasons(c.current, c.bits), c.merged);
}

TEST(PrintQueue, CupsRequestsCarryTheQueueAndTheValues) {
    // PrinterUri always names localhost, whatever server the library is set to.
    const std::string uri = cups::PrinterUri("TQ482");
    EXPECT_EQ(uri, "ipp://localhost/printers/TQ482");

    // The caller owns the returned request and must ippDelete it.
    ipp_t* set = cups::BuildSetStatusRequest(uri, {"paused", "media-empty-error"}, "Out of paper");
    EXPECT_EQ(ippGetOperation(set), IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ipp_attribute_t* a = ippFindAttribute(set, "printer-uri", IPP_TAG_URI);
    ASSERT_TRUE(a);
    EXPECT_STREQ(ippGetString(a, 0, nullptr), uri.c_str());
    a = ippFindAttribute(set, "printer-state-reasons", IPP_TAG_KEYWORD);
    ASSERT_TRUE(a);
    // The reasons go in the printer group because they are printer attributes being changed, not
    // operation attributes.
    EXPECT_EQ(ippGetGroupTag(a), IPP_TAG_PRINTER);
    // ReasonsOf reads the keyword values from any IPP message, a built request as well as a
    // response.
    EXPECT_EQ(cups::ReasonsOf(set), (Reasons{"paused", "media-empty-error"}));
    a = ippFindAttribute(set, "printer-state-message", IPP_TAG_TEXT);
    ASSERT_TRUE(a);
    EXPECT_STREQ(ippGetString(a, 0, nullptr), "Out of paper");
    ippDelete(set);

    // Each of the three job operations carries the job id and a requesting-user-name.
    for (ipp_op_t op : {IPP_OP_CANCEL_JOB, IPP_OP_HOLD_JOB, IPP_OP_RELEASE_JOB}) {
        ipp_t* job = cups::BuildJobRequest(op, uri, 17);
        EXPECT_EQ(ippGetOperation(job), op);
        a = ippFindAttribute(job, "job-id", IPP_TAG_INTEGER);
        ASSERT_TRUE(a);
        EXPECT_EQ(ippGetInteger(a, 0), 17);
        EXPECT_TRUE(ippFindAttribute(job, "requesting-user-name", IPP_TAG_NAME));
        ippDelete(job);
    }

    ipp_t* get = cups::BuildGetReasonsRequest(uri);
    EXPECT_EQ(ippGetOperation(get), IPP_OP_GET_PRINTER_ATTRIBUTES);
    // The get request asks for printer-state-reasons only, so the response stays small.
    a = ippFindAttribute(get, "requested-attributes", IPP_TAG_KEYWORD);
    ASSERT_TRUE(a);
    EXPECT_STREQ(ippGetString(a, 0, nullptr), "printer-state-reasons");
    ippDelete(get);
}

// A valid name may hold letters, digits, '-', '_' and '.'. The list refuses the empty name,
// spaces, tabs, slashes, '#', '?', '%', backslashes, quotes and a 128-character name, any of which
// could change the path the request is sent to.
TEST(PrintQueue, CupsQueueNamesThatCouldRedirectTheRequestAreRefused) {
    for (const char* good : {"TQ482", "tq482-a_b.c", "Q"}) EXPECT_TRUE(ValidCupsQueueName(good)) << good;
    for (const std::string& bad : Reasons{"", "a b", "../admin", "a/b", "a#b", "a?x=1", "a%2F", "a\\b", "a\"b", "a'b", "a\tb",
                            std::string(128, 'q')})
        EXPECT_FALSE(ValidCupsQueueName(bad)) << bad;

    // No server to talk to: opening fails cleanly.
    const auto socket = Locate(Location::RunDir) / "no-cupsd.sock";
    // No daemon listens on this socket. Open then returns nullptr both for a valid name and for
    // one refused before any request is sent.
    cupsSetServer(socket.c_str());
    auto cupsQueues = MakeCupsQueueControl();
    EXPECT_EQ(cupsQueues->Open("TQ482"), nullptr);
    EXPECT_EQ(cupsQueues->Open("../admin"), nullptr);
    cupsSetServer(nullptr);
}

TEST(PrintQueue, StandInWritesEveryStatusToItsDump) {
    const auto dump = Locate(Location::RunDir) / "queue-status.ini";
    // addMissing lets Open create a queue that does not exist yet. The default at the strict
    // control refuses unknown names.
    auto queues = MakeSpoolerQueueControl(dump, /*addMissing=*/true);
    auto queue = queues->Open("TQ482");
    ASSERT_TRUE(queue);
    ASSERT_TRUE(queue->SetStatus(PRINTER_STATUS_PAPER_OUT));
    EXPECT_EQ(GetProfileString(dump, "TQ482", "Reasons", ""), "media-empty-error");
    // The dump keeps both the keywords and the raw status number, here the one written for paper
    // out.
    EXPECT_EQ(GetProfileString(dump, "TQ482", "Status", ""), "16");
    ASSERT_TRUE(queue->SetStatus(0));
    EXPECT_EQ(GetProfileString(dump, "TQ482", "Reasons", ""), "none");

    auto strict = MakeSpoolerQueueControl();
    EXPECT_EQ(strict->Open("Missing"), nullptr);
    SpoolRemovePrinter(u"TQ482");
}

}  // namespace
}  // namespace tq482::platform
