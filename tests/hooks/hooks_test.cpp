// The drawing hooks on a band of a hand-made device context: band origins,
// brush realisation, the driver's pattern fill, colour sources on the 1-bit
// band and the escapes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/spooler/spooler.h"
#include "render/device/device.h"
#include "render/hooks/hooks.h"

namespace {

constexpr FLONG kHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_COPYBITS;

// A context with a band bitmap (psurf) and the device surface the engine
// calls the hooks with.
struct Band {
    PDEV* pdev = static_cast<PDEV*>(std::calloc(1, sizeof(PDEV)));
    HDEV dev = nullptr;
    std::vector<uint8_t> memory;
    HBITMAP bitmap = nullptr;
    HSURF device = nullptr;
    SURFOBJ* so = nullptr;  // the device surface, as the engine passes it
    LONG width, height;
    size_t lineBytes;

    Band(LONG w, LONG h, uint32_t dpi, bool banding, ULONG format = BMF_1BPP) : width(w), height(h) {
        pdev->dwBeginID = PDEV_BEGIN_ID;
        pdev->dwEndID = PDEV_END_ID;
        pdev->dwSize = sizeof(PDEV);
        pdev->resolution = dpi;
        pdev->cxDither = pdev->cyDither = dpi == 1200 ? 32 : dpi == 600 ? 16 : 8;
        pdev->noBanding = banding ? 0 : 1;
        pdev->dwSurfFormat = format == BMF_1BPP ? DEV_1BPP : DEV_24BPP_RGB;
        dev = GdiCreateDevice(pdev);
        pdev->hEngDev = dev;
        const size_t cross32 = (size_t(w) + 31) / 32 * 32;
        lineBytes = format == BMF_1BPP ? cross32 / 8 : cross32 * 3;
        memory.assign(lineBytes * size_t(h), 0xFF);
        bitmap = EngCreateBitmap({w, h}, LONG(lineBytes), format, BMF_TOPDOWN, memory.data());
        pdev->psurf = EngLockSurface(bitmap);
        EngAssociateSurface(bitmap, dev, 0);
        device = EngCreateDeviceSurface(pdev, {w, h}, format);
        EngAssociateSurface(device, dev, kHooks);
        so = EngLockSurface(device);
    }
    ~Band() {
        EngUnlockSurface(so);
        EngUnlockSurface(pdev->psurf);
        EngDeleteSurface(device);
        EngDeleteSurface(bitmap);
        GdiDeleteDevice(dev);
        std::free(pdev->patClipList);
        std::free(pdev);
    }
    bool White(LONG x, LONG y) const { return (memory[size_t(y) * lineBytes + size_t(x) / 8] >> (7 - x % 8)) & 1; }
    void Fill(uint8_t value) { std::fill(memory.begin(), memory.end(), value); }
};

// A 1-bit 8 x 8 pattern bitmap (bits as given, 1 = index 1).
struct Pattern {
    HBITMAP bitmap;
    explicit Pattern(const uint8_t rows[8], LONG height = 8) {
        bitmap = EngCreateBitmap({8, height}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
        SURFOBJ* so = EngLockSurface(bitmap);
        for (int r = 0; r < height; ++r) static_cast<uint8_t*>(so->pvScan0)[r * 4] = rows[r % 8];
        EngUnlockSurface(so);
    }
    ~Pattern() { EngDeleteSurface(bitmap); }
};

// The realised record of a brush, realised through the engine.
const RBRUSH* Realise(BRUSHOBJ* brush) { return static_cast<const RBRUSH*>(BRUSHOBJ_pvGetRbrush(brush)); }

std::vector<uint8_t> DeviceRow(const RBRUSH* rb, uint32_t row) {
    const uint8_t* p = rb->device + size_t{row} * (rb->devWidth / 8);
    return {p, p + rb->devWidth / 8};
}

constexpr ULONG kBlackWhite[2] = {0x000000, 0xFFFFFF};

TEST(BandOrigin, ShiftedIntoTheDitherCellByTheBandsPlace) {
    struct Case {
        uint32_t dpi;
        bool banding;
        uint32_t bandTop;
        POINTL engine;
        bool engineGiven;
        POINTL want;
    } cases[] = {
        {600, true, 1000, {0, 0}, false, {0, -8}},   // cell 16: page row 1000 is row 8 of its cell
        {600, true, 1000, {0, 0}, true, {0, -8}},
        {1200, true, 1000, {5, 3}, true, {-5, -11}},  // cell 32: (1000 + 3) mod 32 = 11
        {600, false, 1000, {7, 9}, true, {7, 9}},     // one band: the engine's origin as it is
    };
    for (const Case& c : cases) {
        Band band(64, 16, c.dpi, c.banding);
        band.pdev->epYOffset = c.bandTop;
        const POINTL got = Pat_ShiftOrigin(band.pdev, c.engineGiven ? &c.engine : nullptr);
        EXPECT_EQ(got.x, c.want.x) << c.dpi << " " << c.bandTop;
        EXPECT_EQ(got.y, c.want.y) << c.dpi << " " << c.bandTop;
    }
}

TEST(BrushRealisation, HatchRowsFollowTheResolution) {
    for (uint32_t dpi : {300u, 600u}) {
        Band band(64, 16, dpi, false);
        BRUSHOBJ* brush = GdiCreateHatchBrush(0, kBlackWhite, band.so, &DrvRealizeBrush);
        const RBRUSH* rb = Realise(brush);
        ASSERT_TRUE(rb);
        EXPECT_EQ(rb->kind, kRbrushKind);
        EXPECT_EQ(rb->devWidth, 32u);
        std::vector<uint32_t> black;
        for (uint32_t r = 0; r < 32; ++r)
            if (DeviceRow(rb, r) == std::vector<uint8_t>(4, 0x00)) black.push_back(r);
            else EXPECT_EQ(DeviceRow(rb, r), std::vector<uint8_t>(4, 0xFF)) << r;
        // One black line in every 16 rows at 600 dpi, in every 8 at 300.
        EXPECT_EQ(black, dpi == 600 ? std::vector<uint32_t>({8, 24}) : std::vector<uint32_t>({4, 12, 20, 28}));
        GdiDeleteBrush(brush);
    }
}

TEST(BrushRealisation, PatternsByResolutionClassAndColour) {
    // Class 0 (A = 0xEEDDBB77, B = 0xEEDDBB77).
    const uint8_t class0[8] = {0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB, 0xDD, 0xEE};
    const uint8_t halves[8] = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
    EXPECT_EQ(Pat_ClassifyPattern(class0), 0u);
    EXPECT_EQ(Pat_ClassifyPattern(halves), 7u);
    struct Case {
        const char* what;
        const uint8_t* rows;
        uint32_t dpi;
        ULONG colors[2];
        uint32_t size;
        std::vector<uint8_t> row0, row1;
    } cases[] = {
        // Built-in pattern 0 replaces class 0 at 1200 dpi.
        {"class 0 at 1200", class0, 1200, {0x000000, 0xFFFFFF}, 32, {0x3F, 0xFF, 0xFF, 0xFE}, {0x1F, 0xFF, 0xFF, 0xFF}},
        // 600 dpi: only doubled (0x77 -> 0x3F 0x3F, twice across, each row twice).
        {"class 0 at 600", class0, 600, {0x000000, 0xFFFFFF}, 32, {0x3F, 0x3F, 0x3F, 0x3F}, {0x3F, 0x3F, 0x3F, 0x3F}},
        {"up to 300 dpi", class0, 300, {0x000000, 0xFFFFFF}, 32, {0x77, 0x77, 0x77, 0x77}, {0xBB, 0xBB, 0xBB, 0xBB}},
        {"1200, 4 x 4", halves, 1200, {0x000000, 0xFFFFFF}, 32, {0x00, 0x00, 0xFF, 0xFF}, {0x00, 0x00, 0xFF, 0xFF}},
        // Dark red (gray 38) for bit 0 screened with the 16 x 16 brush screen:
        // thresholds of row 0 at or below 38 are columns 0, 7, 8 and 15;
        // row 1 has none. Bit 1 (white) stays white.
        {"dark red at 600", halves, 600, {0x800000, 0xFFFFFF}, 32, {0x81, 0xFF, 0x81, 0xFF}, {0x00, 0xFF, 0x00, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Band band(64, 16, c.dpi, false);
        Pattern pattern(c.rows);
        BRUSHOBJ* brush = GdiCreatePatternBrush(pattern.bitmap, c.colors, 6, band.so, &DrvRealizeBrush);
        const RBRUSH* rb = Realise(brush);
        ASSERT_TRUE(rb);
        EXPECT_EQ(rb->devWidth, c.size);
        EXPECT_EQ(rb->patWidth, 8);
        EXPECT_EQ(rb->patRowBytes, 4u);
        EXPECT_EQ(DeviceRow(rb, 0), c.row0);
        EXPECT_EQ(DeviceRow(rb, 1), c.row1);
        GdiDeleteBrush(brush);
    }
    // At 1200 dpi a coloured class-7 pattern gets the 24 x 24 screen: 96 x 96.
    Band band(64, 16, 1200, false);
    Pattern pattern(halves);
    const ULONG darkRed[2] = {0x800000, 0xFFFFFF};
    BRUSHOBJ* brush = GdiCreatePatternBrush(pattern.bitmap, darkRed, 6, band.so, &DrvRealizeBrush);
    const RBRUSH* rb = Realise(brush);
    ASSERT_TRUE(rb);
    EXPECT_EQ(rb->devWidth, 96u);
    EXPECT_EQ(rb->devHeight, 96u);
    GdiDeleteBrush(brush);
}

TEST(BrushRealisation, PatternsTheDriverCannotTakeAreLeftToTheEngine) {
    Band band(64, 16, 600, false);
    const uint8_t rows[8] = {};
    Pattern shortPattern(rows, 4);  // fewer than the 8 rows the realisation reads
    BRUSHOBJ* brush = GdiCreatePatternBrush(shortPattern.bitmap, kBlackWhite, 6, band.so, &DrvRealizeBrush);
    EXPECT_EQ(Realise(brush), nullptr);
    GdiDeleteBrush(brush);
    Pattern pattern(rows);
    GdiFailNext("BRUSHOBJ_pvAllocRbrush");
    brush = GdiCreatePatternBrush(pattern.bitmap, kBlackWhite, 6, band.so, &DrvRealizeBrush);
    EXPECT_EQ(Realise(brush), nullptr);
    GdiDeleteBrush(brush);
}

// Draws a hatch brush over the whole band with a ROP4.
BOOL FillHatch(Band& band, ULONG hatch, ROP4 rop4, CLIPOBJ* clip = nullptr, RECTL rect = {0, 0, 0, 0}) {
    BRUSHOBJ* brush = GdiCreateHatchBrush(hatch, kBlackWhite, band.so, &DrvRealizeBrush);
    if (rect.right == 0) rect = {0, 0, band.width, band.height};
    const BOOL ok = DrvBitBlt(band.so, nullptr, nullptr, clip, nullptr, &rect, nullptr, nullptr, brush, nullptr, rop4);
    GdiDeleteBrush(brush);
    return ok;
}

TEST(PatternFill, XorTwiceLeavesTheBandAndOtherOperationsDrawNothing) {
    Band band(100, 20, 600, true);
    for (size_t i = 0; i < band.memory.size(); ++i) band.memory[i] = static_cast<uint8_t>(i * 131 + 7);
    const std::vector<uint8_t> before = band.memory;
    ASSERT_TRUE(FillHatch(band, 5, 0x5A5A));
    EXPECT_NE(band.memory, before);
    ASSERT_TRUE(FillHatch(band, 5, 0x5A5A));
    EXPECT_EQ(band.memory, before);
    // A pattern operation in the low byte but another in the high byte.
    ASSERT_TRUE(FillHatch(band, 5, 0x005A));
    EXPECT_EQ(band.memory, before);
}

// Every operation of the table on every pixel of a span that starts and ends
// inside words, against the operation worked out pixel by pixel.
TEST(PatternFill, OperationsAndSpanEdgesMatchPixelByPixel) {
    struct Op {
        ROP4 rop4;
        bool invert;
        int (*apply)(int p, int d);
    } ops[] = {
        {0xF0F0, false, [](int p, int) { return p; }},         {0x0F0F, true, [](int p, int) { return p; }},
        {0xA0A0, false, [](int p, int d) { return p & d; }},   {0x0A0A, true, [](int p, int d) { return p & d; }},
        {0xFAFA, false, [](int p, int d) { return p | d; }},   {0xAFAF, true, [](int p, int d) { return p | d; }},
        {0x5A5A, false, [](int p, int d) { return p ^ d; }},   {0xA5A5, false, [](int p, int d) { return 1 - (p ^ d); }},
        {0x0505, false, [](int p, int d) { return 1 - (p | d); }}, {0x5050, true, [](int p, int d) { return 1 - (p | d); }},
        {0x5F5F, false, [](int p, int d) { return 1 - (p & d); }}, {0xF5F5, true, [](int p, int d) { return 1 - (p & d); }},
    };
    const RECTL rect{5, 1, 70, 6};
    for (const Op& op : ops) {
        Band band(96, 8, 600, false);
        for (size_t i = 0; i < band.memory.size(); ++i) band.memory[i] = static_cast<uint8_t>(i * 37 + 11);
        const Band* b = &band;
        std::vector<int> before;
        for (LONG y = 0; y < 8; ++y)
            for (LONG x = 0; x < 96; ++x) before.push_back(b->White(x, y));
        ASSERT_TRUE(FillHatch(band, 2, op.rop4, nullptr, rect));
        for (LONG y = 0; y < 8; ++y)
            for (LONG x = 0; x < 96; ++x) {
                const int d = before[size_t(y) * 96 + size_t(x)];
                int want = d;
                if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) {
                    // Hatch 2 at 600 dpi: 16 x 16, row r white except column r.
                    int p = (x % 16) != (y % 16);
                    if (op.invert) p = 1 - p;
                    want = op.apply(p, d);
                }
                ASSERT_EQ(band.White(x, y), want != 0) << std::hex << op.rop4 << std::dec << " at " << x << "," << y;
            }
    }
}

TEST(PatternFill, HatchRunsOnAcrossBandsOfAnyHeight) {
    // A 40-line page drawn in bands of 13 lines: the black lines of hatch 0
    // fall on page rows 8 and 24 whatever band they are in.
    constexpr LONG kBand = 13, kPage = 40;
    std::vector<bool> blackRows;
    for (LONG top = 0; top < kPage; top += kBand) {
        Band band(64, kBand, 600, true);
        band.pdev->epYOffset = static_cast<uint32_t>(top);
        ASSERT_TRUE(FillHatch(band, 0, 0xF0F0));
        for (LONG y = 0; y < kBand && top + y < kPage; ++y) blackRows.push_back(!band.White(3, y));
    }
    for (LONG y = 0; y < kPage; ++y) EXPECT_EQ(blackRows[size_t(y)], y % 16 == 8) << y;
}

TEST(PatternFill, ComplexClipListIsKeptWhileTheClipIsTheSame) {
    Band band(64, 16, 600, false);
    band.Fill(0x00);
    const RECTL rects[2] = {{0, 0, 8, 4}, {40, 10, 64, 12}};
    CLIPOBJ* clip = GdiCreateClip(rects, 2);
    ASSERT_TRUE(FillHatch(band, 1, 0x0505, clip));  // NOT (P OR D) on black: white where P is black
    // Hatch 1 at 600 dpi: column 8 of each 16 black.
    EXPECT_FALSE(band.White(3, 2));
    EXPECT_TRUE(band.White(56, 11));
    EXPECT_FALSE(band.White(57, 11));
    EXPECT_FALSE(band.White(20, 8));  // outside both rectangles
    ASSERT_TRUE(band.pdev->patClipList);
    EXPECT_EQ(band.pdev->patClipList->count, 2u);
    const PatClipList* kept = band.pdev->patClipList;
    ASSERT_TRUE(FillHatch(band, 1, 0x0505, clip));
    EXPECT_EQ(band.pdev->patClipList, kept);
    clip->iUniq = 0;  // a clip made for one call: the list goes after it
    ASSERT_TRUE(FillHatch(band, 1, 0x0505, clip));
    EXPECT_EQ(band.pdev->patClipList, nullptr);
    GdiDeleteClip(clip);
}

TEST(PatternFill, TwentyFourBitBandGetsWholePixels) {
    Band band(40, 16, 600, false, BMF_24BPP);
    ASSERT_TRUE(FillHatch(band, 0, 0xF0F0));
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(band.memory[size_t(y) * band.lineBytes + size_t(x) * 3 + c], y == 8 ? 0x00 : 0xFF)
                    << x << "," << y;
}

TEST(PatternFill, GradientScreenRunsOnAcrossBands) {
    // One mid gray over a 40-line page in bands of 13 and in one band: the
    // engine's screen, placed by the dither origin the hook moves, is the same.
    constexpr LONG kBand = 13, kPage = 40;
    std::vector<uint8_t> ht(16 * 16);
    for (size_t i = 0; i < ht.size(); ++i) ht[i] = static_cast<uint8_t>(i * 97 % 255);
    const auto draw = [&](Band& band, LONG top) {
        band.pdev->epYOffset = static_cast<uint32_t>(top);
        ASSERT_TRUE(GdiSetDeviceHalftone(band.dev, 16, ht.data()));
        TRIVERTEX v[2] = {{0, -top, 0x7000, 0x7000, 0x7000, 0}, {64, kPage - top, 0x7000, 0x7000, 0x7000, 0}};
        GRADIENT_RECT r{0, 1};
        ASSERT_TRUE(DrvGradientFill(band.so, nullptr, nullptr, v, 2, &r, 1, nullptr, nullptr, GRADIENT_FILL_RECT_V));
    };
    Band whole(64, kPage, 600, false);
    draw(whole, 0);
    for (LONG top = 0; top < kPage; top += kBand) {
        Band band(64, kBand, 600, true);
        draw(band, top);
        for (LONG y = 0; y < kBand && top + y < kPage; ++y)
            for (LONG x = 0; x < 64; ++x) ASSERT_EQ(band.White(x, y), whole.White(x, top + y)) << x << "," << top + y;
    }
}

// A 24-bit source bitmap of one gray.
struct ColourSource {
    HBITMAP bitmap;
    SURFOBJ* so;
    ColourSource(LONG w, LONG h, uint8_t gray) {
        bitmap = EngCreateBitmap({w, h}, w * 3 + 3, BMF_24BPP, BMF_TOPDOWN, nullptr);
        so = EngLockSurface(bitmap);
        std::memset(so->pvBits, gray, so->cjBits);
    }
    ~ColourSource() {
        EngUnlockSurface(so);
        EngDeleteSurface(bitmap);
    }
};

TEST(ColourSources, CopyIsCutAtTheSourcesEdge) {
    Band band(16, 4, 600, false);
    ColourSource black(10, 4, 0x00);
    RECTL target{0, 0, 10, 4};
    POINTL from{4, 0};
    ASSERT_TRUE(DrvBitBlt(band.so, black.so, nullptr, nullptr, nullptr, &target, &from, nullptr, nullptr, nullptr,
                          0xCCCC));
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 16; ++x) EXPECT_EQ(band.White(x, y), x >= 6) << x << "," << y;
}

TEST(ColourSources, OtherOperationsAreScreenedLikeACopy) {
    constexpr LONG kWidth = 64, kHeight = 20;
    std::vector<uint8_t> ht(16 * 16);
    for (size_t i = 0; i < ht.size(); ++i) ht[i] = static_cast<uint8_t>(i * 97 % 255);
    ColourSource gray(kWidth, kHeight, 0x70);
    RECTL target{0, 0, kWidth, kHeight};
    POINTL from{0, 0};
    Band copied(kWidth, kHeight, 600, true), anded(kWidth, kHeight, 600, true);
    for (Band* b : {&copied, &anded}) {
        b->pdev->epYOffset = 5;  // a band that starts inside a screen cell
        ASSERT_TRUE(GdiSetDeviceHalftone(b->dev, 16, ht.data()));
    }
    ASSERT_TRUE(DrvCopyBits(copied.so, gray.so, nullptr, nullptr, &target, &from));
    // S AND D on a white band is the screened source.
    ASSERT_TRUE(DrvBitBlt(anded.so, gray.so, nullptr, nullptr, nullptr, &target, &from, nullptr, nullptr, nullptr,
                          0x8888));
    EXPECT_EQ(copied.memory, anded.memory);
    // The screen runs on from the band's place: page row 5 + y.
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            ASSERT_EQ(copied.White(x, y), 0x70 >= 255 - ht[size_t((y + 5) % 16) * 16 + size_t(x % 16)]) << x << "," << y;

    // A strip that cannot be converted, or a clip that cannot be made, fails the call.
    GdiFailNext("EngStretchBlt");
    EXPECT_FALSE(DrvBitBlt(anded.so, gray.so, nullptr, nullptr, nullptr, &target, &from, nullptr, nullptr, nullptr,
                           0x8888));
    GdiFailNext("EngCreateClip");
    EXPECT_FALSE(DrvBitBlt(anded.so, gray.so, nullptr, nullptr, nullptr, &target, &from, nullptr, nullptr, nullptr,
                           0x8888));
}

TEST(ColourSources, WideSourcesGoInStripsOfAboutOneMebibyte) {
    // 120,000 bytes a line: strips of 8 lines, three for 20 lines.
    constexpr LONG kWidth = 40000, kHeight = 20;
    Band band(kWidth, kHeight, 600, false, BMF_24BPP);
    ColourSource rows(kWidth, kHeight, 0);
    for (LONG y = 0; y < kHeight; ++y)
        std::memset(static_cast<uint8_t*>(rows.so->pvScan0) + y * rows.so->lDelta, 10 * y + 5, size_t(kWidth) * 3);
    RECTL target{0, 0, kWidth, kHeight};
    POINTL from{0, 0};
    ASSERT_TRUE(DrvBitBlt(band.so, rows.so, nullptr, nullptr, nullptr, &target, &from, nullptr, nullptr, nullptr,
                          0x8888));
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x : {0, 12345, kWidth - 1})
            ASSERT_EQ(band.memory[size_t(y) * band.lineBytes + size_t(x) * 3], 10 * y + 5) << x << "," << y;
}

TEST(Strokes, PathOnTheClipsRightEdgeIsDrawn) {
    // A square whose bounds are the clip: its right and bottom sides lie on
    // the clip's (exclusive) right and bottom edges.
    const RECTL box{10, 10, 30, 30};
    const POINTFIX corners[4] = {{10 * 16, 10 * 16}, {30 * 16, 10 * 16}, {30 * 16, 30 * 16}, {10 * 16, 30 * 16}};
    PATHOBJ* path = GdiCreatePath(corners, 4, TRUE);
    CLIPOBJ* clip = GdiCreateClip(&box, 1);
    BRUSHOBJ* black = GdiCreateSolidBrush(0);
    const auto blackIn = [](const Band& b, LONG x) {
        int n = 0;
        for (LONG y = 0; y < b.height; ++y) n += !b.White(x, y);
        return n;
    };
    Band direct(64, 40, 600, false), hooked(64, 40, 600, true);
    ASSERT_TRUE(EngStrokePath(direct.pdev->psurf, path, clip, nullptr, black, nullptr, nullptr, 0x0D0D));
    EXPECT_GT(blackIn(direct, 10), 15);
    EXPECT_EQ(blackIn(direct, 30), 0);  // the engine alone loses that side
    ASSERT_TRUE(DrvStrokePath(hooked.so, path, clip, nullptr, black, nullptr, nullptr, 0x0D0D));
    EXPECT_GT(blackIn(hooked, 10), 15);
    EXPECT_GT(blackIn(hooked, 30), 15);
    EXPECT_EQ(clip->rclBounds.right, 30);  // the engine's clip is left as it came
    GdiDeleteBrush(black);
    GdiDeleteClip(clip);
    GdiDeletePath(path);
}

// The bytes a spooler printer received.
struct OpenJob {
    std::vector<uint8_t> bytes;
    HANDLE printer = nullptr;
    OpenJob() {
        SpoolAddPrinter({u"escapes", [this](const uint8_t* d, size_t n) {
                             bytes.insert(bytes.end(), d, d + n);
                             return true;
                         }, nullptr});
        OpenPrinterW(u"escapes", &printer);
        StartDocPrinterW(printer, u"escapes");
    }
    ~OpenJob() {
        EndDocPrinter(printer);
        ClosePrinter(printer);
        SpoolRemovePrinter(u"escapes");
    }
};

TEST(Escapes, SupportQueryAndCopyCount) {
    Band band(8, 8, 600, false);
    band.pdev->cCopies = 3;
    struct Query {
        std::vector<uint8_t> in;
        ULONG want;
    } queries[] = {
        {{8, 0, 0, 0}, 1}, {{17, 0, 0, 0}, 1}, {{19, 0, 0, 0}, 1}, {{0x71, 0x17, 0, 0}, 0},  // 6001
        {{17, 0}, 0},                                                                          // 2 bytes
    };
    for (Query& q : queries)
        EXPECT_EQ(DrvEscape(band.so, QUERYESCSUPPORT, ULONG(q.in.size()), q.in.data(), 0, nullptr), q.want);

    uint32_t count = 150, out = 0;
    EXPECT_EQ(DrvEscape(band.so, SETCOPYCOUNT, 4, &count, 4, &out), 1u);
    EXPECT_EQ(band.pdev->cCopies, 99u);
    EXPECT_EQ(out, 99u);
    count = 0xFFFFFFFF;  // a negative count is a large one
    EXPECT_EQ(DrvEscape(band.so, SETCOPYCOUNT, 4, &count, 0, nullptr), 1u);
    EXPECT_EQ(band.pdev->cCopies, 99u);
    count = 7;
    EXPECT_EQ(DrvEscape(band.so, SETCOPYCOUNT, 4, &count, 0, nullptr), 1u);
    count = 0;
    EXPECT_EQ(DrvEscape(band.so, SETCOPYCOUNT, 4, &count, 0, nullptr), 0u);
    const uint8_t twoBytes[2] = {5, 0};  // no whole count
    EXPECT_EQ(DrvEscape(band.so, SETCOPYCOUNT, 2, const_cast<uint8_t*>(twoBytes), 0, nullptr), 0u);
    EXPECT_EQ(band.pdev->cCopies, 7u);

    const uint64_t hdc = 0x1122334455667788;
    EXPECT_EQ(DrvEscape(band.so, ESCAPE_SAVE_HDC, 8, const_cast<uint64_t*>(&hdc), 0, nullptr), 0u);
    EXPECT_EQ(band.pdev->savedHDC, hdc);
    EngSetLastError(0);
    EXPECT_EQ(DrvEscape(band.so, 4242, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(DrvEscape(nullptr, QUERYESCSUPPORT, 0, nullptr, 0, nullptr), 0u);
}

TEST(Escapes, PassThroughWritesTheCountedBytesOnce) {
    OpenJob job;
    Band band(8, 8, 600, false);
    band.pdev->hPrinter = job.printer;
    std::vector<uint8_t> in = {5, 0, 'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(DrvEscape(band.so, PASSTHROUGH, ULONG(in.size()), in.data(), 0, nullptr), 5u);
    EXPECT_EQ(job.bytes, std::vector<uint8_t>({'a', 'b', 'c', 'd', 'e'}));

    struct Refused {
        std::vector<uint8_t> in;
        ULONG error;
    } refused[] = {
        {{6, 0, 'a', 'b', 'c', 'd', 'e'}, ERROR_INVALID_DATA},  // count above the data
        {{0, 0, 'a'}, ERROR_INVALID_DATA},                      // count 0
        {{1, 0}, ERROR_INVALID_PARAMETER},                      // no data at all
    };
    for (Refused& r : refused) {
        EngSetLastError(0);
        EXPECT_EQ(DrvEscape(band.so, PASSTHROUGH, ULONG(r.in.size()), r.in.data(), 0, nullptr), 0u);
        EXPECT_EQ(EngGetLastError(), r.error);
    }
    EXPECT_EQ(job.bytes.size(), 5u);

    GdiSetAbort(band.dev, TRUE);
    EXPECT_EQ(DrvEscape(band.so, PASSTHROUGH, ULONG(in.size()), in.data(), 0, nullptr), 0u);
    EXPECT_TRUE(band.pdev->dwFlags & PDEV_ABORTED);
    EXPECT_EQ(job.bytes.size(), 5u);
}

}  // namespace
