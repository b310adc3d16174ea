// The output end of the page path: a sheet that cannot be enhanced, or that
// the page spool cannot take, sends nothing; a good sheet goes out framed; a
// sheet whose last page fails still goes out.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock/clock.h"
#include "platform/spooler/spooler.h"
#include "render/device/pdev.h"
#include "render/pipeline/page_stages.h"
#include "render/pipeline/pipeline.h"

namespace {

struct OpenJob {
    std::vector<uint8_t> bytes;
    HANDLE printer = nullptr;
    DWORD id = 0;
    OpenJob() {
        SpoolAddPrinter({u"page output", [this](const uint8_t* d, size_t n) {
                             bytes.insert(bytes.end(), d, d + n);
                             return true;
                         }, nullptr});
        OpenPrinterW(u"page output", &printer);
        id = StartDocPrinterW(printer, u"sheets");
    }
    ~OpenJob() {
        EndDocPrinter(printer);
        ClosePrinter(printer);
        SpoolRemovePrinter(u"page output");
    }
};

JOB Sheet(HANDLE printer) {
    JOB job;
    job.hPrinter = printer;
    job.fmWidth = 64;
    job.fmHeight = 8;
    job.fmWidthBytes = 8;
    job.page.assign(64, 0xF0);
    job.rawSize = 64;
    job.pageReady = 1;
    return job;
}

TEST(PageOutput, OnlyAnEnhancedDirectSheetIsWritten) {
    tq482::platform::VirtualClock clock;
    tq482::platform::ScopedClock use(clock);
    OpenJob out;
    ASSERT_NE(out.id, 0u);

    JOB broken = Sheet(out.printer);
    broken.page.resize(10);  // shorter than its image: enhancement fails
    EXPECT_FALSE(Page_WriteReadyPage(broken));
    JOB spooled = Sheet(out.printer);
    spooled.fMySpool = 1;  // no spool file to take it: refused, not sent
    EXPECT_FALSE(Page_WriteReadyPage(spooled));
    EXPECT_TRUE(out.bytes.empty());

    JOB good = Sheet(out.printer);
    ASSERT_TRUE(Page_WriteReadyPage(good));
    ASSERT_GT(out.bytes.size(), 18u);
    EXPECT_EQ(out.bytes[2], 0x0C);  // the page header record
    EXPECT_EQ(good.flag, JOB_FLAG_NONE);
}

TEST(PageOutput, SheetWhoseLastPageFailsIsStillSent) {
    tq482::platform::VirtualClock clock;
    tq482::platform::ScopedClock use(clock);
    OpenJob out;
    PDEV* pdev = static_cast<PDEV*>(std::calloc(1, sizeof(PDEV)));
    pdev->hPrinter = out.printer;
    pdev->jobId = out.id;
    pdev->compressMode = COMPRESS_JBIG;
    pdev->NUP = 4;
    pdev->orientation = pdev->devmode.dm.dmOrientation = JOB_PORTRAIT;
    pdev->wholePageW = 64, pdev->wholePageH = 64;
    ASSERT_TRUE(NUP_Init(pdev));
    pdev->nupBuf[0] = 0x00;  // pages 1 to 3 placed
    pdev->nupPending = 1;
    pdev->epPageCount = 4;   // page 4 comes out short (no lines stored): dropped
    Page_SendOnePage(pdev);
    EXPECT_EQ(pdev->nupPending, 0u);
    ASSERT_GT(out.bytes.size(), 18u);
    EXPECT_EQ(out.bytes[2], 0x0C);
    // The next sheet starts white.
    ASSERT_TRUE(NUP_Init(pdev));
    EXPECT_EQ(pdev->nupBuf[0], 0xFF);
    NUP_ResourceFree(pdev);
    std::free(pdev);
}

}  // namespace
