// Device capabilities, the context pool, the job's paper, resets during a
// job, the band surfaces and the driver-level entry points.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock/clock.h"
#include "render/enhance/threshold.h"
#include "tests/device/device_fixture.h"

namespace {

using ContextTest = DeviceTest;

// Each resolution the model offers is enabled 14 times: every density from 1 to 7, each with toner
// saving off and on. The gamma is checked on every pass; the page layout, halftone and palette
// fields only once per resolution.
TEST_F(ContextTest, CapabilitiesForEveryDensityAndTonerSaving) {
    const std::vector<int16_t> qualities = TQ482_MODEL_F ? std::vector<int16_t>{600, 1200} : std::vector<int16_t>{600};
    const ULONG gamma600[7] = {5000, 7000, 9000, 12000, 15000, 20000, 25000};
    const ULONG gamma1200[7] = {11000, 13200, 17500, 22000, 27000, 36000, 44000};
    for (int16_t q : qualities) {
        for (uint32_t density = 1; density <= 7; ++density) {
            for (uint32_t toner : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << q << " dpi, density " << density << ", toner saving " << toner);
                PDEV* p = Enable(Settings([&](DRVDEVMODE& r) {
                    r.dm.dmPrintQuality = r.dm.dmYResolution = q;
                    r.pdm.Density = density;
                    r.pdm.TonerSaving = toner;
                }));
                ASSERT_TRUE(p);
                // With toner saving on, density is ignored and the gamma is fixed: 5000 at 600
                // dpi, 9600 at 1200. Otherwise density picks an entry of the resolution's table,
                // counted from 1: at 1200 dpi density 4 expects gamma1200[3] = 22000.
                const ULONG expected = toner ? (q == 1200 ? 9600 : 5000) : (q == 1200 ? gamma1200 : gamma600)[density - 1];
                EXPECT_EQ(caps_.ciDevice.RedGamma, expected);
                EXPECT_EQ(caps_.ciDevice.GreenGamma, expected);
                EXPECT_EQ(caps_.ciDevice.BlueGamma, expected);
                // Only the density 1, no toner saving pass goes on to check the fields below.
                if (density != 1 || toner) continue;
                // The rest does not depend on density.
                EXPECT_EQ(caps_.ulVersion, 0x500u);
                EXPECT_EQ(caps_.ulTechnology, DT_RASPRINTER);
                EXPECT_EQ(caps_.ulLogPixelsX, ULONG(q));
                EXPECT_EQ(caps_.ulDevicePelsDPI, ULONG(q));
                EXPECT_EQ(caps_.ulHorzRes, q == 1200 ? 9376u : 4672u);
                // The vertical size is the same at both resolutions: 6752 x 25.4 / 600 and 13504 x
                // 25.4 / 1200 are both 285.8, kept as 285.
                EXPECT_EQ(caps_.ulVertRes, q == 1200 ? 13504u : 6752u);
                // At 1200 dpi, 9376 x 25.4 / 1200 = 198.5, so the expected size becomes 198.
                EXPECT_EQ(caps_.ulHorzSize, q == 1200 ? 198u : 197u);  // 4672 x 25.4 / 600 = 197.8
                EXPECT_EQ(caps_.ulVertSize, 285u);
                EXPECT_EQ(caps_.cBitsPixel, 1u);
                EXPECT_EQ(caps_.ulNumColors, 2);
                EXPECT_EQ(caps_.ulAspectXY, q == 1200 ? 1698u : 849u);
                // One style step per 25 dots: 24 at 600 dpi, 48 at 1200.
                EXPECT_EQ(caps_.denStyleStep, q / 25);
                EXPECT_EQ(caps_.szlPhysSize.cx, q == 1200 ? 9921 : 4960);
                EXPECT_EQ(caps_.ptlPhysOffset.x, q == 1200 ? 272 : 144);
                EXPECT_EQ(caps_.ulHTPatternSize, HT_PATSIZE_USER);
                EXPECT_EQ(caps_.cxHTPat, q == 1200 ? 32u : 16u);
                const uint8_t* m = q == 1200 ? g_Threshold32 : g_Threshold16;
                // The pattern handed to the engine is the threshold matrix inverted. Two of its
                // entries are sampled against the same index in the model's matrix.
                EXPECT_EQ(caps_.pHTPatA[0], 255 - m[0]);
                EXPECT_EQ(caps_.pHTPatA[5], 255 - m[5]);
                // Both pattern pointers refer to one buffer, not to two copies.
                EXPECT_EQ(caps_.pHTPatB, caps_.pHTPatA);
                EXPECT_EQ(caps_.flHTFlags, HT_FLAG_HAS_BLACK_DYE);
                EXPECT_EQ(devInfo_.flGraphicsCaps, 0x7000A430u);
                EXPECT_EQ(devInfo_.iDitherFormat, BMF_DITHER_1BPP);
                EXPECT_EQ(devInfo_.cxDither, q == 1200 ? 32u : 16u);
                EXPECT_NE(devInfo_.hpalDefault, nullptr);
            }
        }
    }
}

TEST_F(ContextTest, TwentyFourBitCapabilities) {
    // A 50 % scale alone moves the context to 24 bits: three planes of 8 bits, with ulNumColors of
    // -1. The logical resolution stays at 600.
    PDEV* p = Enable(Settings([](DRVDEVMODE& r) { r.dm.dmScale = 50; }));
    ASSERT_TRUE(p);
    EXPECT_EQ(caps_.cBitsPixel, 8u);
    EXPECT_EQ(caps_.cPlanes, 3u);
    EXPECT_EQ(caps_.ulNumColors, -1);
    EXPECT_EQ(caps_.ulHTOutputFormat, HT_FORMAT_24BPP);
    EXPECT_EQ(caps_.ulLogPixelsX, 600u);
    EXPECT_EQ(devInfo_.iDitherFormat, BMF_DITHER_24BPP);
}

TEST_F(ContextTest, LandscapeAt1200TurnsTheHalftonePattern) {
    if (!TQ482_MODEL_F) GTEST_SKIP() << "1200 dpi is model F only";
    PDEV* p = Enable(Settings([](DRVDEVMODE& r) {
        r.dm.dmPrintQuality = r.dm.dmYResolution = 1200;
        r.dm.dmOrientation = DMORIENT_LANDSCAPE;
    }));
    ASSERT_TRUE(p);
    // In landscape the 32 x 32 pattern is turned: entry (i, j) comes from row 31 - j, column i of
    // the matrix. For example, (0, 31) reads g_Threshold32[0] and (31, 2) reads index 29 x 32 + 31
    // = 959.
    for (auto [i, j] : {std::pair{0, 0}, {0, 31}, {5, 7}, {31, 2}})
        EXPECT_EQ(caps_.pHTPatA[i * 32 + j], 255 - g_Threshold32[(31 - j) * 32 + i]) << i << "," << j;
}

TEST_F(ContextTest, PoolNeverSharesASlotWithinAThread) {
    // The pool is used directly here, with test tool mode set, and not through Enable.
    Drv_Process().testToolMode = true;
    ASSERT_TRUE(Enable_InitCachedMem());
    std::vector<PDEV*> held;
    // 33 records are taken from one thread without freeing any. Sorting them, then std::unique,
    // shows that no pointer came back twice.
    for (int i = 0; i < 33; ++i) held.push_back(Enable_GetCachedMem());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(std::unique(held.begin(), held.end()), held.end());  // 33 distinct records, the last one plain
    for (PDEV* p : held) {
        ASSERT_NE(p, nullptr);
        Enable_FreeCachedMem(p);
    }
    // After every record is returned the pool still hands one out, and it is released at the end.
    PDEV* again = Enable_GetCachedMem();
    EXPECT_NE(again, nullptr);
    Enable_FreeCachedMem(again);
    Enable_ReleaseCachedMem();
}

TEST_F(ContextTest, TestToolModeDropsTheWatermark) {
    // Test tool mode must clear both the text and the image watermark flags.
    Drv_Process().testToolMode = true;
    PDEV* p = Enable(Settings());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->dwFlags & (PDEV_TEXT_WATERMARK | PDEV_IMAGE_WATERMARK), 0u);
}

// A job's paper reaches contexts made for the same printer during the job
// and no others; it is gone when the job ends or its context goes away.
TEST_F(ContextTest, JobPaperStaysWithItsPrinter) {
    // A second printer serves as the control: its contexts must never see the first printer's job
    // paper.
    ASSERT_TRUE(SpoolAddPrinter({u"Other", nullptr, nullptr}));
    HANDLE other = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Other", &other));

    PDEV* job = Enable(Settings([](DRVDEVMODE& r) { r.dm.dmPaperSize = DMPAPER_LEGAL; }));
    ASSERT_TRUE(job);
    auto engine = std::make_unique<EngineSurface>(job);
    SURFOBJ* so = engine->so;
    ASSERT_TRUE(so);
    // The document starts on a context that asked for Legal. The job on printer_ now carries that
    // paper.
    ASSERT_TRUE(DrvStartDoc(so, u"doc", StartDocPrinterW(printer_, u"doc")));

    PDEV* same = Enable(Settings());  // A4 asked, Legal given
    // This context is made for the other printer while the same job is open, yet it keeps the A4
    // it asked for.
    PDEV* elsewhere = Enable(Settings(), other);
    ASSERT_TRUE(same && elsewhere);
    EXPECT_EQ(same->devmode.dm.dmPaperSize, DMPAPER_LEGAL);
    EXPECT_EQ(elsewhere->devmode.dm.dmPaperSize, DMPAPER_A4);

    // Both the driver's end and the spooler's end come before the next context, which gets A4
    // again.
    ASSERT_TRUE(DrvEndDoc(so, 0));
    EndDocPrinter(printer_);
    PDEV* after = Enable(Settings());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->devmode.dm.dmPaperSize, DMPAPER_A4);

    // A job whose end never came is forgotten with its context.
    ASSERT_TRUE(DrvStartDoc(so, u"doc", StartDocPrinterW(printer_, u"doc")));
    // This time only the spooler ends the job, so DrvEndDoc never runs. The surface goes first,
    // because the EngineSurface destructor still disables the surface of job. Forget takes job out
    // of the fixture's list so that TearDown does not disable it a second time after the explicit
    // DrvDisablePDEV.
    EndDocPrinter(printer_);
    engine.reset();
    Forget(job);
    DrvDisablePDEV(job);
    PDEV* later = Enable(Settings());
    ASSERT_TRUE(later);
    EXPECT_EQ(later->devmode.dm.dmPaperSize, DMPAPER_A4);
    ClosePrinter(other);
}

// Starting a document clears the job's spool file name at once: no retry
// waits for a file that is not there (or for the folder that holds it).
TEST_F(ContextTest, DocumentStartsWithoutWaiting) {
    // The virtual clock stands in for real sleeps for this scope, so any retry would show up in
    // TotalSlept instead of slowing the test.
    tq482::platform::VirtualClock clock;
    tq482::platform::ScopedClock useClock(clock);
    PDEV* pdev = Enable(Settings());
    ASSERT_TRUE(pdev);
    auto engine = std::make_unique<EngineSurface>(pdev);
    const uint64_t before = clock.TotalSlept();
    ASSERT_TRUE(DrvStartDoc(engine->so, u"doc", StartDocPrinterW(printer_, u"doc")));
    // A zero difference means DrvStartDoc slept for no time at all.
    EXPECT_EQ(clock.TotalSlept() - before, 0u);
    // The folder of the spool file exists once the document has started.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(pdev->spoolFileName).parent_path()));
    ASSERT_TRUE(DrvEndDoc(engine->so, 0));
    EndDocPrinter(printer_);
}

TEST_F(ContextTest, ResetCarriesTheJobAndFailsOutsideOne) {
    PDEV* old = Enable(Settings([](DRVDEVMODE& r) {
        r.pdm.NUP = 4;
        r.dm.dmCopies = 3;
        r.dm.dmCollate = 1;
        r.pdm.ReverseOrder = 1;
    }));
    PDEV* fresh = Enable(Settings());
    ASSERT_TRUE(old && fresh);
    // Outside a document the reset is refused, and fresh gets none of old's settings.
    EXPECT_FALSE(DrvResetPDEV(old, fresh));  // no document in progress

    EngineSurface engine(old);
    SURFOBJ* so = engine.so;
    ASSERT_TRUE(so);
    ASSERT_TRUE(DrvStartDoc(so, u"doc", StartDocPrinterW(printer_, u"doc")));
    // Job state is planted on old so that the reset can be seen to carry it: a page count, a
    // 64-byte N-up buffer, and the command buffer pointer saved for comparison.
    old->epPageCount = 2;
    old->nupBuf = static_cast<uint8_t*>(std::malloc(64));
    uint8_t* cmd = old->outCmdBuf;

    // Inside a job the settings, the count and the spool name pass to fresh. Both buffers change
    // owner: fresh holds the same command buffer, and old is left with null in both fields.
    ASSERT_TRUE(DrvResetPDEV(old, fresh));
    EXPECT_EQ(fresh->NUP, 4u);
    EXPECT_EQ(fresh->fMySpool, 1u);
    EXPECT_EQ(fresh->cCopies, 3u);
    EXPECT_EQ(fresh->collate, 1u);
    EXPECT_EQ(fresh->ReverseOrder, 1u);
    EXPECT_EQ(fresh->epPageCount, 2u);
    EXPECT_EQ(fresh->outCmdBuf, cmd);
    EXPECT_NE(fresh->nupBuf, nullptr);
    EXPECT_EQ(old->outCmdBuf, nullptr);
    EXPECT_EQ(old->nupBuf, nullptr);
    EXPECT_TRUE(fresh->dwFlags & PDEV_JOB_STARTED);
    EXPECT_STREQ(fresh->spoolFileName, old->spoolFileName);
}

TEST_F(ContextTest, DocumentNameIsBounded) {
    PDEV* p = Enable(Settings());
    ASSERT_TRUE(p);
    EngineSurface engine(p);
    SURFOBJ* so = engine.so;
    ASSERT_TRUE(so);
    // The name is 1000 units long and is cut to kDocNameUnits - 1 units, which leaves room for the
    // terminator.
    const std::u16string longName(1000, u'd');
    ASSERT_TRUE(DrvStartDoc(so, longName.c_str(), StartDocPrinterW(printer_, u"doc")));
    EXPECT_EQ(std::u16string(p->pwDocName), std::u16string(kDocNameUnits - 1, u'd'));
    EXPECT_TRUE(DrvEndDoc(so, 0));
    EndDocPrinter(printer_);
}

TEST_F(ContextTest, SurfacesAndTheirFailures) {
    PDEV* p = Enable(Settings());
    ASSERT_TRUE(p);
    HDEV dev = GdiCreateDevice(p);
    DrvCompletePDEV(p, dev);
    const GdiCounts before = GdiLiveObjects();
    // Each engine service in turn is made to fail once. Every failure must leave surface and lock
    // counts as they were and both band buffers null, so nothing from a half-built surface
    // remains.
    for (const char* service : {"EngCreateBitmap", "EngLockSurface", "EngAssociateSurface", "EngCreateDeviceSurface"}) {
        SCOPED_TRACE(service);
        GdiFailNext(service);
        EXPECT_EQ(DrvEnableSurface(p), nullptr);
        const GdiCounts now = GdiLiveObjects();
        EXPECT_EQ(now.surfaces, before.surfaces);
        EXPECT_EQ(now.locks, before.locks);
        EXPECT_EQ(p->pBandBufMem, nullptr);
        EXPECT_EQ(p->feedingBuf, nullptr);
    }
    HSURF surface = DrvEnableSurface(p);
    ASSERT_NE(surface, nullptr);
    GdiSurfaceInfo info{};
    ASSERT_TRUE(GdiQuerySurface(surface, &info));
    EXPECT_EQ(info.type, STYPE_DEVICE);
    EXPECT_EQ(info.hooks, 0x385FFu);
    EXPECT_FALSE(info.banding);  // a 1-bit A4 page is one band
    // One band covers the whole 1-bit A4 page: 6752 lines of 584 bytes, or 3,943,168 bytes.
    EXPECT_EQ(p->feedingBufSz, size_t{6752} * (4672 / 8));
    EXPECT_EQ(p->pBandBufMem[0], 0xFF);

    SURFOBJ* so = EngLockSurface(surface);
    PERBANDINFO band{};
    // Asking for a band the size of the page gives one band of 6752 lines.
    p->nextBandSz = {4672, 6752};
    ASSERT_TRUE(DrvQueryPerBandInfo(so, &band));
    EXPECT_EQ(band.szlBand.cy, 6752);
    EXPECT_EQ(band.ulHorzRes, 4672u);
    EXPECT_EQ(ValidatePDEVFromSurfObj(so), p);
    // After the engine marks the device aborted, validation refuses the surface and sets
    // PDEV_ABORTED on the context.
    GdiSetAbort(dev, TRUE);
    EXPECT_EQ(ValidatePDEVFromSurfObj(so), nullptr);
    EXPECT_TRUE(p->dwFlags & PDEV_ABORTED);
    EngUnlockSurface(so);
    DrvDisableSurface(p);
    // Disabling the surface brings the live surface count back to where it was before the test.
    EXPECT_EQ(GdiLiveObjects().surfaces, before.surfaces);
    GdiDeleteDevice(dev);
}

TEST_F(ContextTest, ValidationRefusesDamagedContexts) {
    PDEV* p = Enable(Settings());
    ASSERT_TRUE(p);
    SURFOBJ so{};
    // Each layer of validation fails with its own error: no surface object gives
    // ERROR_INVALID_HANDLE, and a surface with no context gives ERROR_INVALID_ACCESS.
    EXPECT_EQ(ValidatePDEVFromSurfObj(nullptr), nullptr);
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ValidatePDEVFromSurfObj(&so), nullptr);
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_ACCESS);
    so.dhpdev = p;
    // Each guard field has its low bit flipped, one at a time, and is restored before the next.
    // Any one damaged field is enough for ERROR_INVALID_DATA.
    for (uint32_t PDEV::*field : {&PDEV::dwBeginID, &PDEV::dwSize, &PDEV::dwEndID}) {
        const uint32_t keep = p->*field;
        p->*field ^= 1;
        EXPECT_EQ(ValidatePDEVFromSurfObj(&so), nullptr);
        EXPECT_EQ(EngGetLastError(), ERROR_INVALID_DATA);
        p->*field = keep;
    }
    EXPECT_EQ(ValidatePDEVFromSurfObj(&so), p);
}

TEST(DriverEntry, EnableAndQuery) {
    DRVENABLEDATA ded{};
    // An engine version of 0x10000 is refused with ERROR_BAD_DRIVER_LEVEL, and a 15-byte enable
    // block with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(DrvEnableDriver(0x10000, sizeof ded, &ded));
    EXPECT_EQ(EngGetLastError(), ERROR_BAD_DRIVER_LEVEL);
    EXPECT_FALSE(DrvEnableDriver(DDI_DRIVER_VERSION, 15, &ded));
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION, sizeof ded, &ded));
    EXPECT_EQ(ded.iDriverVersion, 0x20000u);
    EXPECT_GT(ded.c, 0u);
    DrvDisableDriver();

    DWORD needed = 0, value = 0;
    // The user-mode query writes 4 bytes holding 1. A 3-byte buffer fails with
    // ERROR_INSUFFICIENT_BUFFER, and query 2 is unknown.
    EXPECT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, sizeof value, &needed));
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 3, &needed));
    EXPECT_EQ(EngGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(DrvQueryDriverInfo(2, &value, sizeof value, &needed));
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
