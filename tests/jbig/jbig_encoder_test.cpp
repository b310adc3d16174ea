/*
 * Checks the JBIG page encoder. Synthetic one-bit-per-pixel pages (white, black, random noise,
 * random blocks, ordered dither) are painted at awkward sizes, encoded, and decoded by
 * DecodeJbigPage to the exact same bits. The fast EncodePage must match EncodePageReference byte
 * for byte. A StreamEncoder fed one line at a time must match the one-shot result. Return values
 * are checked too: a positive length on success, the negated needed length when the output does
 * not fit, and zero for unusable arguments. When Ghostscript is installed, a rendered text page
 * adds real glyph shapes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "render/jbig/jbig_encoder.h"
#include "tests/ini/ini_test_dir.h"
#include "tests/print/stream_reader.h"
#include "common/pnm/pnm.h"

namespace tq482::jbig {
namespace {

// A page is lineBytes * 8 pixels wide, one bit per pixel, with the most significant bit as the
// leftmost pixel of each byte.
struct Page {
    size_t lineBytes;
    uint32_t lines;
    std::vector<uint8_t> bits;  // exactly lineBytes x lines: ASan sees any read past it
};

using Painter = std::function<void(Page&, std::mt19937&)>;

Page MakePage(size_t lineBytes, uint32_t lines, const Painter& paint, uint32_t seed = 1) {
    // The buffer starts all zero, a white page, and the painter only sets bits.
    Page p{lineBytes, lines, std::vector<uint8_t>(lineBytes * lines, 0)};
    // A fixed seed makes the same page for the same seed, so two encoders given twin calls see
    // identical input.
    std::mt19937 rng(seed);
    paint(p, rng);
    return p;
}

// Pixel x lives in byte x / 8 at mask 0x80 >> (x % 8). For example, x = 10 sets 0x20 in byte 1 of
// line y.
void SetPixel(Page& p, size_t x, size_t y) { p.bits[y * p.lineBytes + x / 8] |= 0x80 >> (x % 8); }

// Painters: the kinds of page the printer sees.
const Painter kWhite = [](Page&, std::mt19937&) {};
const Painter kBlack = [](Page& p, std::mt19937&) { std::fill(p.bits.begin(), p.bits.end(), 0xFF); };
const Painter kNoise = [](Page& p, std::mt19937& rng) {
    // Each byte takes the low eight bits of one generator draw.
    for (auto& b : p.bits) b = static_cast<uint8_t>(rng());
};
// Black blocks and strokes on white, with repeated lines and solid areas:
// exercises background runs, foreground runs and typical lines.
const Painter kShapes = [](Page& p, std::mt19937& rng) {
    size_t width = p.lineBytes * 8;
    for (int i = 0; i < 12; ++i) {
        size_t x0 = rng() % width, y0 = rng() % p.lines;
        // The "+ 1" inside each modulus keeps the divisor nonzero on a one-line page, where lines
        // / 2 is 0. Sizes run from 1 up to half the page plus one and are clipped at the page
        // edges.
        size_t w = 1 + rng() % (width / 2 + 1), h = 1 + rng() % (p.lines / 2 + 1);
        for (size_t y = y0; y < std::min<size_t>(p.lines, y0 + h); ++y)
            for (size_t x = x0; x < std::min(width, x0 + w); ++x) SetPixel(p, x, y);
    }
    for (size_t y = 0; y < p.lines; y += 7)  // thin irregular strokes
        for (size_t x = rng() % 9; x < width; x += 3 + rng() % 40) SetPixel(p, x, y);
};
// Ordered dither of a smooth gradient: the texture of halftoned photos.
const Painter kHalftone = [](Page& p, std::mt19937&) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    size_t width = p.lineBytes * 8;
    for (size_t y = 0; y < p.lines; ++y)
        for (size_t x = 0; x < width; ++x) {
            // level runs from 0 to 16, while the thresholds run from 0 to 15. So level 16 always
            // sets the pixel and level 0 never does. For example, at x=1, y=0 the level is 7,
            // which is not above 8, so the pixel stays clear. At x=2 the level is 14, which is
            // above 2, so it is set.
            int level = static_cast<int>((x * 7 + y * 3) % 17);
            if (level > bayer[y % 4][x % 4]) SetPixel(p, x, y);
        }
};

std::vector<uint8_t> Encode(const Page& p, size_t capacity, int64_t& result,
                            decltype(&EncodePage) encoder = &EncodePage) {
    std::vector<uint8_t> out(capacity);
    result = encoder(p.bits.data(), p.bits.size(), out.data(), out.size(), p.lineBytes, kAtOffset);
    // The buffer is cut to the length written, or to empty when the result is zero or negative, so
    // callers compare only encoded bytes.
    out.resize(result > 0 ? static_cast<size_t>(result) : 0);
    return out;
}

// Generous room: even noise fits.
size_t Room(const Page& p) { return p.bits.size() * 2 + 64; }

void ExpectDecodesExactly(const Page& p, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bits;
    std::string error;
    ASSERT_TRUE(DecodeJbigPage(data.data(), data.size(), static_cast<uint32_t>(p.lineBytes),
                               p.lines, bits, error))
        << error;
    // The decoder gets only the line width and line count, and the whole bit buffer must match.
    EXPECT_TRUE(bits == p.bits) << "decoded image differs";
}

struct Case {
    const char* name;
    Painter paint;
    size_t lineBytes;
    uint32_t lines;
};

// Every kind of page at awkward sizes: single line, single byte column,
// widths that are not a multiple of 32 pixels.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    // Nine sizes times five painters gives 45 cases. 13 bytes is 104 pixels, which is not a
    // multiple of 32. 151 bytes gives both a wide page and an odd width.
    const std::pair<size_t, uint32_t> sizes[] = {{1, 1}, {13, 1}, {1, 300}, {3, 50},
                                                 {5, 41}, {7, 33}, {13, 64}, {40, 30},
                                                 {151, 47}};
    const std::pair<const char*, Painter> kinds[] = {{"white", kWhite}, {"black", kBlack},
                                                     {"noise", kNoise}, {"shapes", kShapes},
                                                     {"halftone", kHalftone}};
    for (auto& [name, paint] : kinds)
        for (auto [bytes, lines] : sizes) cases.push_back({name, paint, bytes, lines});
    return cases;
}

TEST(JbigEncoder, DecoderReproducesEveryKindOfPage) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.lineBytes) + "x" +
                     std::to_string(c.lines));
        Page p = MakePage(c.lineBytes, c.lines, c.paint);
        int64_t n = 0;
        auto data = Encode(p, Room(p), n);
        // A positive length means the page fit in Room's allowance.
        ASSERT_GT(n, 0);
        ExpectDecodesExactly(p, data);
    }
}

TEST(JbigEncoder, FastPathMatchesReferenceByteForByte) {
    for (const Case& c : Cases()) {
        // The white, black and halftone painters ignore the generator, so the three seeds only
        // vary the noise and shapes pages.
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.lineBytes) + "x" +
                         std::to_string(c.lines) + " seed " + std::to_string(seed));
            Page p = MakePage(c.lineBytes, c.lines, c.paint, seed);
            int64_t fast = 0, ref = 0;
            auto a = Encode(p, Room(p), fast);
            auto b = Encode(p, Room(p), ref, &EncodePageReference);
            ASSERT_EQ(fast, ref);
            EXPECT_TRUE(a == b);
        }
    }
}

// A page handed over a line at a time codes to the same bytes, whatever
// pieces the output comes out in (a noise page's output spans several of
// the encoder's output windows); a drain that refuses stops the output.
TEST(JbigEncoder, LineByLineGivesTheSameBytes) {
    std::vector<Case> cases = Cases();
    // 1000 x 200 noise produces enough output to pass through the drain in several pieces.
    cases.push_back({"large noise", kNoise, 1000, 200});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.lineBytes) + "x" + std::to_string(c.lines));
        Page p = MakePage(c.lineBytes, c.lines, c.paint);
        int64_t n = 0;
        const auto whole = Encode(p, Room(p), n);
        std::vector<uint8_t> streamed;
        size_t pieces = 0;
        StreamEncoder encoder(p.lineBytes, [&](const uint8_t* data, size_t size) {
            streamed.insert(streamed.end(), data, data + size);
            ++pieces;
            return true;
        });
        for (uint32_t y = 0; y < p.lines; ++y) encoder.PutLine(&p.bits[y * p.lineBytes]);
        // Finish returns the total length, which must equal the one-shot encoder's result.
        EXPECT_EQ(encoder.Finish(), n);
        EXPECT_TRUE(streamed == whole);
        if (c.lineBytes == 1000) {
            EXPECT_GT(pieces, 2u);
        }
    }
    Page p = MakePage(1000, 200, kNoise);
    StreamEncoder refused(p.lineBytes, [](const uint8_t*, size_t) { return false; });
    for (uint32_t y = 0; y < p.lines; ++y) refused.PutLine(&p.bits[y * p.lineBytes]);
    // Once the drain returns false, Finish reports -1 instead of a length.
    EXPECT_EQ(refused.Finish(), -1);
}

TEST(JbigEncoder, WhitePageIsAtmoveFewBytesAndSdnorm) {
    Page p = MakePage(600, 7000, kWhite);  // an A4 page at 600 dpi, roughly
    int64_t n = 0;
    // The capacity is the raw page size, 600 * 7000 bytes, far more than a white page needs.
    auto data = Encode(p, p.bits.size(), n);
    ASSERT_GT(n, 10);
    // All 4.2 million zero bytes must code to between 11 and 23 bytes.
    EXPECT_LT(n, 24);
    const std::vector<uint8_t> atmove = {0xFF, 0x06, 0, 0, 0, 0, 0x08, 0x00};
    EXPECT_TRUE(std::equal(atmove.begin(), atmove.end(), data.begin()));
    EXPECT_EQ(data[data.size() - 2], 0xFF);
    EXPECT_EQ(data.back(), 0x02);
    ExpectDecodesExactly(p, data);
}

TEST(JbigEncoder, OutputThatDoesNotFitGivesNeededLengthNegatedAndStaysInside) {
    Page p = MakePage(37, 40, kNoise);
    int64_t needed = 0;
    Encode(p, Room(p), needed);
    // Random bits do not compress, so the encoded size exceeds the 1480 raw bytes.
    ASSERT_GT(needed, static_cast<int64_t>(p.bits.size()));  // noise grows

    for (size_t capacity : {size_t{0}, size_t{5}, p.bits.size(), static_cast<size_t>(needed - 1)}) {
        SCOPED_TRACE(capacity);
        // The 64 bytes past the capacity are filled with 0xA5 so any write beyond the limit shows
        // up.
        std::vector<uint8_t> out(capacity + 64, 0xA5);  // guard bytes after the capacity
        int64_t n = EncodePage(p.bits.data(), p.bits.size(), out.data(), capacity, p.lineBytes,
                               kAtOffset);
        // Every capacity that is too small, including zero and one byte short, reports the full
        // needed length negated, not a partial count.
        EXPECT_EQ(n, -needed);
        for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "written at " << i;
    }
    // Exactly enough room is enough.
    std::vector<uint8_t> out(static_cast<size_t>(needed));
    EXPECT_EQ(EncodePage(p.bits.data(), p.bits.size(), out.data(), out.size(), p.lineBytes,
                         kAtOffset),
              needed);
}

TEST(JbigEncoder, UnusableArgumentsGiveZero) {
    std::vector<uint8_t> page(12, 0), out(100);
    // A line width of zero is rejected.
    EXPECT_EQ(EncodePage(page.data(), page.size(), out.data(), out.size(), 0, kAtOffset), 0);
    // A 5-byte line width does not divide the 12-byte page.
    EXPECT_EQ(EncodePage(page.data(), page.size(), out.data(), out.size(), 5, kAtOffset), 0);
    // Here the sixth argument is 3 instead of kAtOffset.
    EXPECT_EQ(EncodePage(page.data(), page.size(), out.data(), out.size(), 4, 3), 0);
}

// A page rendered by Ghostscript: real glyph shapes.
TEST(JbigEncoder, GhostscriptTextPageDecodesExactly) {
    namespace fs = std::filesystem;
    // The test is skipped, not failed, when gs cannot be run.
    if (std::system("gs --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "gs not installed";
    fs::path dir = platform::testing::FreshTestDir();
    fs::path ps = dir / "text.ps", pbm = dir / "text.pbm";
    FILE* f = std::fopen(ps.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("/Times-Roman findfont 11 scalefont setfont\n", f);
    // Twenty lines of text, 12 points apart, running down from y = 260, then a larger bold line
    // near the bottom.
    for (int line = 0; line < 20; ++line)
        std::fprintf(f, "20 %d moveto (Line %d: The quick brown fox jumps over the lazy dog.) show\n",
                     260 - line * 12, line);
    std::fputs("/Helvetica-Bold findfont 30 scalefont setfont 30 10 moveto (TQ482 wxyz) show\n"
               "showpage\n", f);
    std::fclose(f);
    // A 1300-pixel-wide page at one bit per pixel needs 163 bytes per line (1300 / 8 rounded up),
    // which is the width the next check relies on.
    std::string cmd = "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r300 -g1300x1150 "
                      "-sOutputFile=" + pbm.string() + " " + ps.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    std::string error;
    pnm::Image bm;
    ASSERT_TRUE(pnm::Load(pbm, bm, error)) << error;
    ASSERT_EQ(bm.format, pnm::Format::Bitmap);
    // The page copies the PBM's pixel rows, in the same most-significant-bit-first layout that
    // SetPixel uses.
    Page p{bm.RowBytes(), static_cast<uint32_t>(bm.height), bm.pixels};
    ASSERT_EQ(p.lineBytes % 4, 3u);  // 163 bytes: not whole 32-bit words

    int64_t fast = 0, ref = 0;
    auto a = Encode(p, p.bits.size(), fast);
    auto b = Encode(p, p.bits.size(), ref, &EncodePageReference);
    ASSERT_GT(fast, 0);
    // Text must compress to under an eighth of its raw size, even within a capacity of only the
    // raw size.
    EXPECT_LT(fast, static_cast<int64_t>(p.bits.size()) / 8);
    EXPECT_TRUE(a == b);
    ExpectDecodesExactly(p, a);
}

}  // namespace
}  // namespace tq482::jbig
