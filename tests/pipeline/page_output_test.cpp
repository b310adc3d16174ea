// The output end of the page path: a sheet that cannot be enhanced, or that
// would need the page spool, sends nothing; a good sheet goes out framed.
#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/spooler/spooler.h"
#include "render/pipeline/page_stages.h"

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
    spooled.fMySpool = 1;  // no page spool in this build: refused, not faked
    EXPECT_FALSE(Page_WriteReadyPage(spooled));
    EXPECT_TRUE(out.bytes.empty());

    JOB good = Sheet(out.printer);
    ASSERT_TRUE(Page_WriteReadyPage(good));
    ASSERT_GT(out.bytes.size(), 18u);
    EXPECT_EQ(out.bytes[2], 0x0C);  // the page header record
    EXPECT_EQ(good.flag, JOB_FLAG_NONE);
}

}  // namespace
