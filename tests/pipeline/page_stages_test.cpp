#include "render/pipeline/page_stages.h"

#include <gtest/gtest.h>

namespace {

JOB SmallPage(uint32_t nup) {
    JOB job;
    job.fmWidth = 16;
    job.fmHeight = 4;
    job.fmWidthBytes = 2;
    job.page.assign(8, 0x00);  // all black
    job.rawSize = 8;
    job.wholePageW = 24;
    job.wholePageH = 6;
    job.NUP = nup;
    job.pageNumber = 1;
    return job;
}

TEST(PrintOneBand, OnePagePerSheetIsPlacedAndReady) {
    JOB job = SmallPage(1);
    job.wmType = JOB_WM_TEXT;  // asked for, but no watermark image was made
    ASSERT_TRUE(Band_PrintOneBandProc(job));
    EXPECT_EQ(job.pageReady, 1u);
    EXPECT_EQ(job.fmWidth, 24u);
    EXPECT_EQ(job.fmHeight, 6u);
    const std::vector<uint8_t> expected = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF,
                                           0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(job.page, expected);
}

TEST(PrintOneBand, NupPageWithoutSheetBufferFails) {
    // The sheet could not be had at the start of the sheet: the page fails
    // rather than vanish with success.
    JOB job = SmallPage(4);
    job.cellWidth = 16, job.cellHeight = 4;
    EXPECT_FALSE(Band_PrintOneBandProc(job));
    EXPECT_EQ(job.pageReady, 0u);
}

TEST(PrintOneBand, PlacementFailureDropsThePage) {
    JOB job = SmallPage(1);
    job.page.clear();
    EXPECT_FALSE(Band_PrintOneBandProc(job));
    EXPECT_EQ(job.pageReady, 0u);
}

}  // namespace
