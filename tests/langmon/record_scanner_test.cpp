// The record scanner: where it lets a piece of the stream end, what it learns
// from the records, and that splitting the stream anywhere changes nothing.
#include <gtest/gtest.h>

#include "langmon/records/record_scanner.h"
#include "tests/printer_sim/job_stream.h"

namespace tq482::langmon {
namespace {

using testing::BuildJob;
using testing::CodedPage;
using testing::JobLayout;
using testing::TestPage;

// Feeds data as the monitor does: each call up to the next stop point, with
// the state the stop leaves behind (page-setup end: page data may follow).
struct ScanRun {
    std::vector<size_t> stops;  // stream offsets where a piece ended at a stop
    RecordScanner scanner;
};

ScanRun FeedInPieces(const std::vector<uint8_t>& data, const std::vector<size_t>& cuts, JobState state = JOB_PAGE_DATA) {
    ScanRun run;
    size_t at = 0;
    std::vector<size_t> bounds = cuts;
    bounds.push_back(data.size());
    for (size_t end : bounds) {
        while (at < end) {
            size_t n = run.scanner.Feed(data.data() + at, end - at, state);
            at += n;
            if (run.scanner.stopped()) run.stops.push_back(at);
        }
    }
    return run;
}

TEST(RecordScannerTest, StopsAtTheEndOfTheSlotsThatNeedAStatusCheck) {
    JobLayout at;
    const auto job = BuildJob({CodedPage(300), CodedPage(40)}, &at);
    ScanRun run = FeedInPieces(job, {});
    // Page-setup end, page header slot, end of page, twice; then the job end.
    const std::vector<size_t> expected = {
        at.pageSetup[0] + 96, at.pageRecord[0] + 32, at.pageSetup[1], at.pageSetup[1] + 96,
        at.pageRecord[1] + 32, at.jobEnd,      at.jobEnd + 32,
    };
    EXPECT_EQ(run.stops, expected);
    EXPECT_EQ(run.scanner.pageSetups(), 2u);
    EXPECT_EQ(run.scanner.pageNo(), 2u);
    EXPECT_FALSE(run.scanner.jobInProgress());  // record 0x17 seen
    EXPECT_TRUE(run.scanner.fillerAllowed());
    EXPECT_EQ(run.scanner.droppedRecords(), 0u);
}

TEST(RecordScannerTest, APageSetupSplitAtEveryOffsetIsCountedOnce) {
    JobLayout at;
    const auto job = BuildJob({CodedPage(100)}, &at);
    const ScanRun whole = FeedInPieces(job, {});
    for (size_t k = at.pageSetup[0]; k <= at.pageSetup[0] + 32; ++k) {
        ScanRun split = FeedInPieces(job, {k});
        EXPECT_EQ(split.scanner.pageSetups(), 1u) << "split at " << k;
        EXPECT_EQ(split.scanner.pageNo(), 1u) << "split at " << k;
        EXPECT_EQ(split.stops, whole.stops) << "split at " << k;
    }
}

TEST(RecordScannerTest, ARecordWithABadCheckByteChangesNothing) {
    JobLayout at;
    auto job = BuildJob({CodedPage(100)}, &at);
    job[at.pageSetup[0] + 17] ^= 0x01;            // record 0x12's check byte
    job[at.pageSetup[0] + 64 + 3] ^= 0x01;        // record 0x32's check byte
    ScanRun run = FeedInPieces(job, {});
    EXPECT_EQ(run.scanner.pageSetups(), 0u);
    EXPECT_EQ(run.scanner.droppedRecords(), 2u);
    // No stop at the broken page-setup end; the page header then counts.
    EXPECT_EQ(run.stops.front(), at.pageRecord[0] + 32);
}

TEST(RecordScannerTest, APageHeaderCountsOnlyInPageData) {
    JobLayout at;
    const auto job = BuildJob({CodedPage(100)}, &at);
    std::vector<uint8_t> header(job.begin() + static_cast<ptrdiff_t>(at.pageRecord[0]),
                                job.begin() + static_cast<ptrdiff_t>(at.pageRecord[0] + 18));
    RecordScanner s;
    s.Feed(header.data(), header.size(), JOB_DATA);
    EXPECT_FALSE(s.inPageData());
    RecordScanner t;
    t.Feed(header.data(), header.size(), JOB_PAGE_DATA);
    EXPECT_TRUE(t.inPageData());
    EXPECT_EQ(t.pageDataLeft(), 64u);
}

TEST(RecordScannerTest, UncompressedPixelsThatLookLikeRecordsDoNotEndThePage) {
    TestPage raw;
    raw.compression = kPrntCompressionNone;
    raw.width = 64;
    raw.height = 4;
    raw.data = {0x1B, 0xFF, '-', '1', '2', '3', '4', '5', 'X', 0x0B, 0x04, 0x18, 0xD9, 0x0B, 0x04, 0x33,
                0xBE, 0x0B, 0x04, 0x18, 0xD9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    JobLayout at;
    const auto job = BuildJob({raw}, &at);
    ScanRun run = FeedInPieces(job, {});
    const size_t pageEnd = at.pageRecord[0] + 18 + 32 + 32 + (32 - (18 + 32 + 32) % 32) + 96;
    ASSERT_GE(run.stops.size(), 3u);
    EXPECT_EQ(run.stops[1], at.pageRecord[0] + 32);
    EXPECT_EQ(run.stops[2], pageEnd);
}

TEST(RecordScannerTest, PageBytesStillDueAreCountedAndCapped) {
    JobLayout at;
    auto job = BuildJob({CodedPage(100)}, &at);
    RecordScanner s;
    for (size_t done = 0; done < at.pageRecord[0] + 18;)
        done += s.Feed(job.data() + done, at.pageRecord[0] + 18 - done, JOB_PAGE_DATA);
    EXPECT_EQ(s.pageDataLeft(), 64u);
    for (size_t done = 0; done < 20;) done += s.Feed(job.data() + at.pageRecord[0] + 18 + done, 20 - done, JOB_PAGE_DATA);
    EXPECT_EQ(s.pageDataLeft(), 44u);

    // A page header announcing 4 GiB: the filler never exceeds the largest page.
    auto huge = PJL_BuildPageHeaderType1(kPrntCompressionJbig, 64, 8, 0xFFFFFFF0u);
    RecordScanner h;
    h.Feed(huge.data(), huge.size(), JOB_PAGE_DATA);
    EXPECT_EQ(h.pageDataLeft(), MaxRawPageBytes());
    // Legal paper at 1200 dpi is the largest page: about 21.4 MB.
    EXPECT_GT(MaxRawPageBytes(), 21'000'000u);
    EXPECT_LT(MaxRawPageBytes(), 22'000'000u);
}

}  // namespace
}  // namespace tq482::langmon
