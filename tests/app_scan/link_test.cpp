// The driver connection: the library named by the TWAIN key, the failure
// reports, and colour pages through the colour hook.
#include <gtest/gtest.h>

#include "app/scan/acquire.h"
#include "tests/app_scan/app_scan_fixture.h"

namespace tq482::app::scan {
namespace {

// Counts calls made through CountingTerminate; the failure test resets it to zero just before its
// Connect, so the count covers that one Connect only.
int gTerminations = 0;
// Stands in for the driver's terminate entry point: it counts the call and then forwards to the
// global TerminateDriver, so the unload itself still happens.
int CountingTerminate() {
    ++gTerminations;
    return ::TerminateDriver();
}
// Returning zero makes initialisation fail after the library has loaded, which is the path where
// Connect has to unload the driver again.
int FailingInitializeScanner() { return 0; }

class LinkTest : public SimTest {};

// The loader records each path Connect asks for: the bare library name while the store holds no
// DLLPATH, then the stored DLLPATH, then the path given to SetLibraryPath, which wins over the
// store without rewriting it, as the final read-back shows.
TEST_F(LinkTest, LoadsTheLibraryTheTwainKeyNames) {
    std::vector<std::string> paths;
    ScannerLink link([&](const std::string& path, scanner::CobaltLibrary& c, std::string& e) {
        paths.push_back(path);
        return BindStaticDriver(path, c, e);
    });
    ASSERT_TRUE(link.Connect(ui_, true));
    ASSERT_TRUE(link.store().WriteText("DLLPATH", "/opt/scanner/libcobalt.so"));
    ASSERT_TRUE(link.Connect(ui_, true));
    link.SetLibraryPath("/elsewhere/libcobalt.so");
    ASSERT_TRUE(link.Connect(ui_, true));
    EXPECT_EQ(paths, (std::vector<std::string>{"libcobalt.so", "/opt/scanner/libcobalt.so", "/elsewhere/libcobalt.so"}));
    EXPECT_EQ(link.caption(), kTextScannerReady);
    EXPECT_EQ(link.ability().FlatbedMaxWidth, 2550);
    EXPECT_EQ(link.ability().AppFlags & 1, 1u);
    std::string back;
    EXPECT_TRUE(link.store().ReadText("DLLPATH", back));
    EXPECT_EQ(back, "/opt/scanner/libcobalt.so");
}

TEST_F(LinkTest, FailuresAreReportedAndTheDriverUnloaded) {
    // A loader that always fails with an error text: Connect with reporting on adds one report and
    // with it off adds none, so exactly one report is expected.
    ScannerLink missing([](const std::string&, scanner::CobaltLibrary&, std::string& e) {
        e = "not found";
        return false;
    });
    EXPECT_FALSE(missing.Connect(ui_, true));
    EXPECT_FALSE(missing.Connect(ui_, false));  // quiet when not asked to report
    EXPECT_EQ(ui_.reports, std::vector<std::string>{"text 10217 error"});

    ui_.reports.clear();
    gTerminations = 0;
    // Loading succeeds but InitializeScanner fails, so Connect must call TerminateDriver once,
    // stay disconnected with the offline caption, report a status message and clear the driver's
    // entry points.
    ScannerLink offline([](const std::string& p, scanner::CobaltLibrary& c, std::string& e) {
        BindStaticDriver(p, c, e);
        c.InitializeScanner = FailingInitializeScanner;
        c.TerminateDriver = CountingTerminate;
        return true;
    });
    EXPECT_FALSE(offline.Connect(ui_, true));
    EXPECT_FALSE(offline.connected());
    EXPECT_EQ(offline.caption(), kTextScannerOffline);
    EXPECT_EQ(gTerminations, 1);
    ASSERT_EQ(ui_.reports.size(), 1u);
    EXPECT_EQ(ui_.reports[0].rfind("status ", 0), 0u);
    EXPECT_FALSE(offline.driver().SetScanParameter);  // forgotten
}

TEST_F(LinkTest, ColourPagesPassTheColourHookBlockByBlock) {
    ASSERT_TRUE(Connect());
    PageAcquirer acquirer(link_);
    // A 600 x 375 colour page is 675,000 bytes of RGB, so 64 KiB blocks split it and the hook must
    // run more than once; the pixel counts handed to it must still add up to the whole page.
    acquirer.maxBlockBytes = 64 * 1024;
    size_t pixels = 0;
    int calls = 0;
    // The hook receives n packed RGB pixels, so rgb[i * 3] is the red byte of pixel i; zeroing it
    // turns the simulator's white into 0x00FFFF, which shows that Pixel keeps red in the top byte.
    acquirer.colourConvert = [&](uint8_t* rgb, size_t n) {
        ++calls;
        pixels += n;
        for (size_t i = 0; i < n; ++i) rgb[i * 3] = 0;  // no red: white turns cyan
    };
    PageRequest r;
    r.scanSize = 4;
    r.imageType = kColour;
    imaging::Bitmap page;
    ASSERT_EQ(acquirer.AcquirePage(r, ui_, page), kAcquireOk) << ui_.Log();
    EXPECT_EQ(page.bits(), 24);
    EXPECT_EQ(pixels, size_t(600) * 375);
    EXPECT_GT(calls, 1);
    EXPECT_EQ(page.Pixel(599, 374), 0x00FFFFu);
}

}  // namespace
}  // namespace tq482::app::scan
