// Document end through the real render module, as the engine drives it: a
// job end that cannot be written is a failure; a job the spooler is deleting
// is not (it gets no job end, and that is what was asked).
#include <gtest/gtest.h>

#include "common/devmode/devmode.h"
#include "platform/engine_harness/engine_harness.h"
#include "platform/spooler/spooler.h"

using tq482::platform::EngineHarness;
using tq482::platform::PageImage;

namespace {

struct Printer {
    std::vector<uint8_t> bytes;
    size_t limit = SIZE_MAX;  // the sink refuses once this much has been taken
    explicit Printer(const char16_t* name) : name_(name) {
        SpoolAddPrinter({name, [this](const uint8_t* d, size_t n) {
                             if (bytes.size() + n > limit) return false;
                             bytes.insert(bytes.end(), d, d + n);
                             return true;
                         }, nullptr});
    }
    ~Printer() { SpoolRemovePrinter(name_); }
    std::u16string name_;
};

bool PrintOnePage(EngineHarness& h, const std::u16string& printer) {
    DRVDEVMODE settings;
    SetDefaultDevMode(&settings, u"TQ482", true);
    settings.dm.dmPaperSize = 43;  // postcard: a small page
    return h.Load(TQ482ADR_PATH) && h.OpenPrinter(printer) && h.EnableContext(&settings, sizeof settings) &&
           h.StartDoc(u"one page") && h.PrintPage(PageImage::Blank(200, 100));
}

TEST(JobEnd, FailedJobEndIsReported) {
    Printer p(u"refuses the job end");
    EngineHarness h;
    ASSERT_TRUE(PrintOnePage(h, p.name_)) << h.LastError();
    ASSERT_GT(p.bytes.size(), 160u + 96u);  // job header, page setup, page
    p.limit = p.bytes.size();
    EXPECT_FALSE(h.EndDoc());
}

TEST(JobEnd, CancelledJobEndsWithoutJobEndAndWithoutFailure) {
    Printer p(u"cancelled");
    EngineHarness h;
    ASSERT_TRUE(PrintOnePage(h, p.name_)) << h.LastError();
    const size_t before = p.bytes.size();
    ASSERT_TRUE(SetJob(h.Printer(), h.JobId(), JOB_CONTROL_CANCEL));
    EXPECT_TRUE(h.EndDoc()) << h.LastError();
    EXPECT_EQ(p.bytes.size(), before);
}

TEST(JobEnd, CompleteJobEndsWithTheJobEndBlock) {
    Printer p(u"complete");
    EngineHarness h;
    ASSERT_TRUE(PrintOnePage(h, p.name_)) << h.LastError();
    ASSERT_TRUE(h.EndDoc()) << h.LastError();
    const std::string tail(p.bytes.end() - 9, p.bytes.end());
    EXPECT_EQ(tail, "\x1b%-12345X");
}

}  // namespace
