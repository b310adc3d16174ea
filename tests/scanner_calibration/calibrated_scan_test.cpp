// Scans through the driver's exports from the simulated device with its
// non-uniform sensor: calibration flattens a white page, resampled feeder
// scans match an independent resampling, and the 1-bit modes keep the grey
// and run on across device reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scanner/api/usb_scanner.h"
#include "scanner/imageproc/bilevel.h"
#include "scanner/imageproc/correction.h"
#include "tests/scanner_api/api_fixture.h"

namespace tq482::scanner {
namespace {

constexpr uint16_t kFullWidth = 2550;  // 8.5 inches, 1/300 inch

// Per-column means of a grey image of `width` columns.
std::vector<double> ColumnMeans(const std::vector<uint8_t>& img, uint32_t width) {
    const size_t lines = img.size() / width;
    std::vector<double> mean(width, 0);
    for (size_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < width; ++x) mean[x] += img[y * width + x];
    for (auto& m : mean) m /= double(lines);
    return mean;
}

double Spread(const std::vector<double>& v) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *hi - *lo;
}

// A chart on 600-dpi paper: smooth shading, bars and a few sharp edges.
sim::SimImage Chart() {
    sim::SimImage img;
    img.format = pnm::Format::Grey;
    img.width = 1400;
    img.height = 700;
    img.pixels.resize(size_t{1400} * 700);
    for (int y = 0; y < 700; ++y)
        for (int x = 0; x < 1400; ++x) {
            int v = 128 + int(100 * std::sin(x / 40.0) * std::cos(y / 55.0));
            if ((x / 90) % 4 == 1 && y > 200 && y < 450) v = 20;  // bars
            img.pixels[static_cast<size_t>(y) * 1400 + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    return img;
}

class CalibratedScan : public ApiTest {
protected:
    static sim::SimConfig Config() {
        sim::SimConfig c;  // physical sensor; the glass is empty (white)
        c.feeder = {Chart(), Chart(), Chart()};
        c.glass = Chart();
        c.paperDpi = 600;
        return c;
    }
    CalibratedScan() : ApiTest(Config()) {}

    // Grey 8-bit flatbed window over the whole sensor width.
    std::vector<uint8_t> WhitePage(uint16_t res, bool calibrate) {
        ScanParameter p = Window(kFullWidth, 40, res);
        p.Top = 3000;  // below the chart: white paper
        EXPECT_EQ(SetScanParameter(&p), 1);
        if (calibrate) {
            EXPECT_EQ(DoCalibration(0, 0, 0), 1) << int(Status());
        }
        std::vector<uint8_t> img;
        EXPECT_TRUE(Scan(p, img));
        return img;
    }
};

TEST_F(CalibratedScan, WhitePageIsFlatOnlyAfterCalibration) {
    Init();
    const uint32_t width = kFullWidth;  // pixels at 300 dpi
    const auto before = ColumnMeans(WhitePage(300, false), width);
    EXPECT_GT(Spread(before), 40.0) << "the sensor's non-uniformity must show without calibration";

    const auto after = ColumnMeans(WhitePage(300, true), width);
    // Flat within 2 levels of 255 across the page, at the device's white target.
    EXPECT_LE(Spread(after), 2.0);
    for (double m : after) ASSERT_NEAR(m, 240.0, 2.0);
}

TEST_F(CalibratedScan, ColourCalibrationFlattensEveryChannel) {
    Init();
    ScanParameter p = Window(kFullWidth, 30, 150, 4);
    p.Top = 3000;
    ASSERT_EQ(SetScanParameter(&p), 1);
    ASSERT_EQ(DoCalibration(0, 0, 0), 1) << int(Status());
    std::vector<uint8_t> img;
    ASSERT_TRUE(Scan(p, img));
    const uint32_t width = p.PixelsPerLine;
    for (int c = 0; c < 3; ++c) {
        std::vector<uint8_t> plane;
        for (size_t i = c; i < img.size(); i += 3) plane.push_back(img[i]);
        const auto m = ColumnMeans(plane, width);
        EXPECT_LE(Spread(m), 2.0) << "channel " << c;
    }
}

// Feeder scans are made at 150 dpi and resampled by the driver. The 300 and
// 600 dpi results must match a bilinear resampling of the 150 dpi scan
// computed here, and the 150 dpi scan must match the chart itself.
TEST_F(CalibratedScan, FeederChartMatchesIndependentResampling) {
    Init();
    ScanParameter base = Window(600, 306, 150);
    base.ScanSource = 1;
    ASSERT_EQ(SetScanParameter(&base), 1) << int(Status());
    ASSERT_EQ(DoCalibration(0, 0, 0), 1);
    std::vector<uint8_t> d;  // the device's 150 dpi reading, 300 x 153
    ASSERT_TRUE(Scan(base, d));
    const uint32_t win = base.PixelsPerLine, inL = base.Lines;

    // The chart at 150 dpi: a calibrated sensor maps paper white to 240 and
    // black to a few levels; every pixel within 4 levels of that line.
    const sim::SimImage chart = Chart();
    int worst = 0;
    for (uint32_t y = 0; y < inL; ++y)
        for (uint32_t x = 0; x < win; ++x) {
            const double paper = chart.pixels[size_t{y * 4} * 1400 + x * 4];
            const double want = 8.5 + paper * (240.0 - 8.5) / 255.0;
            worst = std::max(worst, int(std::abs(d[size_t{y} * win + x] - want)));
        }
    EXPECT_LE(worst, 4);

    for (uint16_t res : {300, 600}) {
        ScanParameter p = Window(600, 300, res);
        p.ScanSource = 1;
        ASSERT_EQ(SetScanParameter(&p), 1);
        std::vector<uint8_t> got;
        ASSERT_TRUE(Scan(p, got)) << res;
        const uint32_t wout = p.PixelsPerLine;
        int diff = 0;
        for (uint32_t y = 0; y < p.Lines; ++y)
            for (uint32_t x = 0; x < wout; ++x) {
                const double px = std::min(double(x) * win / wout, double(win - 1));
                const double py = double(y) * 150 / res;
                const uint32_t x0 = uint32_t(px), y0 = uint32_t(py);
                const uint32_t x1 = std::min(x0 + 1, win - 1), y1 = std::min(y0 + 1, inL - 1);
                const double fx = px - x0, fy = py - y0;
                auto at = [&](uint32_t xx, uint32_t yy) { return double(d[size_t{yy} * win + xx]); };
                const double v = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) +
                                 fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
                diff = std::max(diff, int(std::abs(got[size_t{y} * wout + x] - std::floor(v + 1e-9))));
            }
        EXPECT_EQ(diff, 0) << res << " dpi";
    }
}

// Line art and both halftones from the driver equal the conversion of the
// same page scanned in grey, block by block as the device reads arrive (50
// lines): the dither phase and the error rows run on across reads.
TEST_F(CalibratedScan, OneBitModesFollowTheGreyScanAcrossReads) {
    Init();
    // The 1-bit scans are 300 x 120 from 123 device lines (reads of 50, 50
    // and 23); the grey scan covers the same 123 lines, so its last block
    // holds the same lines as the 1-bit scans' last read.
    ScanParameter grey = Window(600, 246, 150);
    ASSERT_EQ(SetScanParameter(&grey), 1);
    ASSERT_EQ(DoCalibration(0, 0, 0), 1);
    std::vector<uint8_t> g;
    ASSERT_TRUE(Scan(grey, g));
    const uint32_t w = grey.PixelsPerLine, lines = 120;
    ASSERT_EQ(grey.Lines, 123);
    double meanGrey = 0;
    for (size_t i = 0; i < size_t{w} * lines; ++i) meanGrey += g[i];
    meanGrey /= double(w) * lines;

    struct Mode { uint8_t imageMode, pattern; const char* name; } modes[] = {
        {0, 0, "line art"}, {1, 1, "dither"}, {1, 2, "diffusion"}};
    for (const Mode& m : modes) {
        ScanParameter p = Window(600, 240, 150, m.imageMode);
        p.HalftonePattern = m.pattern;
        std::vector<uint8_t> got;
        ASSERT_TRUE(Scan(p, got)) << m.name;
        const size_t outBytes = w / 8;
        ASSERT_EQ(got.size(), outBytes * lines);

        std::vector<uint8_t> want(outBytes * grey.Lines);
        imageproc::Diffuser diffuser;
        for (uint32_t y = 0; y < grey.Lines; y += 50) {
            imageproc::BilevelBlock b{g.data() + size_t{y} * w, w, want.data() + y * outBytes, outBytes, w,
                                      std::min<uint32_t>(50, grey.Lines - y), y};
            if (m.imageMode == 0) {
                imageproc::ThresholdLines(b, 127);
            } else if (m.pattern < 2) {
                imageproc::DitherLines(b);
            } else {
                ASSERT_EQ(diffuser.Process(b), 0);
            }
        }
        want.resize(outBytes * lines);
        EXPECT_TRUE(got == want) << m.name;

        if (m.imageMode == 1) {
            size_t black = 0;
            for (uint8_t byte : got) black += __builtin_popcount(byte);
            const double mean = 255.0 * (1.0 - double(black) / (double(w) * lines));
            EXPECT_NEAR(mean, meanGrey, m.pattern < 2 ? 28.0 : 2.0) << m.name;
        }
    }
}

// The correction exports take what they need from the scanner's state: the
// feeder width of the inquiry data and the scan parameters for the
// background raster, the colour-matrix mark of the scan state.
TEST_F(CalibratedScan, CorrectionExportsUseTheScannerState) {
    Init();
    ScanParameter p = Window(600, 100, 300);
    ASSERT_EQ(SetScanParameter(&p), 1);
    // 2550/300 inch at 300 dpi, one sample line, one block: 2550 bytes.
    std::vector<uint8_t> raster(2549);
    EXPECT_EQ(GetBackgroundRaster(raster.data(), static_cast<uint32_t>(raster.size())), 0);
    EXPECT_EQ(Status(), 151);
    raster.resize(2550);
    EXPECT_EQ(GetBackgroundRaster(raster.data(), static_cast<uint32_t>(raster.size())), 1);

    auto& scanner = dynamic_cast<UsbScanner&>(CurrentScanner());
    imageproc::ColorMatrix m;
    m.dimension = 3;
    m.coefficient[0] = 45000;  // does not fit the device coding
    EXPECT_EQ(SetColorMatrix(&m), 0);
    EXPECT_EQ(Status(), 151);
    EXPECT_FALSE(scanner.Extension().bMatrixSent);
    m.coefficient[0] = 10000;
    EXPECT_EQ(SetColorMatrix(&m), 1);
    EXPECT_TRUE(scanner.Extension().bMatrixSent);
    imageproc::ColorMatrix back;
    EXPECT_EQ(GetColorMatrix(&back), 1);
    EXPECT_EQ(back.coefficient[0], 10000);
}

}  // namespace
}  // namespace tq482::scanner
