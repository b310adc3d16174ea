// The status monitor's bitmap service: request checks and the bitmaps it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini/profile.h"
#include "statusmon/textbmp/textbmp.h"
#include "tests/bitmap/bmp_fixture.h"

namespace fs = std::filesystem;

namespace {

// Builds the text of one bitmap-service request, and copies of it with single changes for the
// refusal cases.
struct Request {
    std::string text = "DRAFT";
    // Fields 0..15: (empty), density, face, size, style, angle, width, height,
    // dstScale, page density, max page density, table w, table h, scale x 100,
    // placement, output.
    std::vector<std::string> fields = {"", "100", "DejaVu Sans", "72", "0", "45", "320", "200",
                                       "1", "4", "7", "16", "16", "10", "0", "out.bmp"};
    int rows = 16;
    int values = 16;
    // -1 leaves every row full.
    int shortRow = -1;  // this row gets one value less

    std::string Ini(const fs::path& dir) const {
        // Fields are joined with bars after a leading one, so the empty field 0 makes Param begin
        // "||100|...".
        std::string param = "|";
        for (size_t i = 0; i < fields.size(); ++i)
            param += (i ? "|" : "") + (i == 15 ? (dir / fields[i]).string() : fields[i]);
        std::string ini = "[Job Information]\r\nText=" + text + "\r\nParam=" + param + "\r\n";
        for (int r = 0; r < rows; ++r) {
            ini += "Table" + std::to_string(r) + "=";
            const int n = r == shortRow ? values - 1 : values;
            // Values are (r * 16 + v) % 255 + 1, always 1..255 and never 0; row 1, value 2 gives
            // 19.
            for (int v = 0; v < n; ++v) ini += "|" + std::to_string((r * 16 + v) % 255 + 1);
            ini += "\r\n";
        }
        return ini;
    }
    // Returns a changed copy, so calls chain and the original request stays valid for the next
    // case.
    Request With(size_t field, std::string value) const {
        Request r = *this;
        r.fields[field] = std::move(value);
        return r;
    }
};

// Overwrites request.ini on each call and returns the service's own result code.
int Serve(const Request& r, const fs::path& dir) {
    const fs::path file = dir / "request.ini";
    const std::string ini = r.Ini(dir);
    bmptest::WriteFile(file, std::vector<uint8_t>(ini.begin(), ini.end()));
    return SM_CreateTextBMPUsingIni(file);
}

}  // namespace

TEST(TextBmpService, ValidRequestsAt600And1200DpiWriteTheBitmap) {
    const fs::path dir = bmptest::TestDir("textbmp-valid");
    Request r600;
    // 1 is the success result for both sizes.
    ASSERT_EQ(Serve(r600, dir), 1);
    bmptest::ParsedBmp bmp = bmptest::ParseBmp(dir / "out.bmp");
    EXPECT_EQ(bmp.width, 320);
    EXPECT_EQ(bmp.height, 200);
    EXPECT_EQ(bmp.bits, 1);

    // This variant has a 32 x 32 table, dstScale 2 and odd sizes 641 x 403, so rows and values
    // must also be 32 to stay valid.
    Request r1200 = r600.With(11, "32").With(12, "32").With(8, "2").With(6, "641").With(7, "403");
    r1200.rows = r1200.values = 32;
    // Removing the first bitmap makes sure the checks read the second one.
    fs::remove(dir / "out.bmp");
    ASSERT_EQ(Serve(r1200, dir), 1);
    bmp = bmptest::ParseBmp(dir / "out.bmp");
    EXPECT_EQ(bmp.width, 641);
    EXPECT_EQ(bmp.height, 403);
    int black = 0;
    // Palette index 0 is black, so this counts the drawn text.
    for (uint32_t p : bmp.picture.pixels) black += p == 0;
    EXPECT_GT(black, 0) << "the text is drawn";
}

TEST(TextBmpService, MalformedRequestsAreRefusedAndWriteNothing) {
    const fs::path dir = bmptest::TestDir("textbmp-refused");
    const Request ok;
    Request shortRow = ok;
    shortRow.shortRow = 3;  // a fourth row of 15 values
    // A 24-row table against a width of 16 gives a table that is not square.
    Request unequal = ok.With(12, "24");
    unequal.rows = 24;
    Request fewRows = ok;
    fewRows.rows = 15;
    Request longRow = ok;
    longRow.values = 17;
    Request noText = ok;
    noText.text = "";
    Request longText = ok;
    longText.text = std::string(260, 'x');
    Request fewFields = ok;
    // Dropping field 15 also drops the output path.
    fewFields.fields.resize(15);
    struct Case {
        const char* what;
        Request request;
    } cases[] = {
        {"text scale 4", ok.With(13, "4")},
        {"text scale 201", ok.With(13, "201")},
        {"table 16 x 24", unequal},
        {"fourth row of 15", shortRow},
        {"15 rows", fewRows},
        {"row of 17", longRow},
        {"no text", noText},
        {"text of 260", longText},
        {"15 fields", fewFields},
        {"density 10", ok.With(1, "10")},
        {"size 289", ok.With(3, "289")},
        {"size wraps to 72", ok.With(3, "4294967368")},
        {"style 4", ok.With(4, "4")},
        {"angle 361", ok.With(5, "361")},
        {"width 0", ok.With(6, "0")},
        {"height 19201", ok.With(7, "19201")},
        {"dstScale 3", ok.With(8, "3")},
        {"page density 8", ok.With(9, "8")},
        {"max density 0", ok.With(10, "0")},
        {"table width 15", ok.With(11, "15")},
        {"placement 2", ok.With(14, "2")},
        {"size not a number", ok.With(3, "7x")},
        {"negative angle", ok.With(5, "-45")},
        {"face of 32", ok.With(2, std::string(32, 'F'))},
    };
    // Each case must fail with the request error and must not create out.bmp.
    for (const Case& c : cases) {
        EXPECT_EQ(Serve(c.request, dir), SM_REQUEST_ERROR) << c.what;
        EXPECT_FALSE(fs::exists(dir / "out.bmp")) << c.what;
    }
    // The request passes but the shading has no threshold: the rasteriser refuses.
    EXPECT_EQ(Serve(ok.With(1, "30"), dir), 249);
    EXPECT_FALSE(fs::exists(dir / "out.bmp"));
    // No request file at all; and the verb without a path does nothing but exit 1.
    EXPECT_EQ(SM_CreateTextBMPUsingIni(dir / "missing.ini"), SM_REQUEST_ERROR);
    // An empty argument list does nothing and exits with 1.
    EXPECT_EQ(SM_RunCreateTextBMP({}), 1);
}

TEST(TextBmpService, FieldsFillTheItemAndLaterFieldsAreIgnored) {
    Request r = Request().With(2, "DejaVu Serif").With(4, "3").With(14, "1");
    // A 17th field is added; the parser must read the first 16 and ignore it.
    r.fields.push_back("ignored");
    // The surrounding quotes are stripped, and the inner spaces are kept.
    r.text = "\"  spaced  \"";
    // The folder only prefixes the output path; nothing is written because the request is parsed,
    // not served.
    const std::string text = r.Ini("/x");
    tq482::platform::IniEditor ini(text);
    TextBmpRequest out;
    ASSERT_EQ(SM_ParseTextBMPRequest(ini, &out), 1);
    EXPECT_EQ(std::u16string(out.item.szString), u"  spaced  ");
    EXPECT_EQ(std::u16string(out.item.szFaceName), u"DejaVu Serif");
    EXPECT_EQ(out.item.wDensity, 100);
    EXPECT_EQ(out.item.wFontSize, 72);
    EXPECT_EQ(out.item.wStyle, 3);
    EXPECT_EQ(out.item.wAngleDegree, 45);
    EXPECT_EQ(out.item.wPlacement, 1);
    EXPECT_EQ(out.width, 320);
    EXPECT_EQ(out.height, 200);
    // Field 13 holds the scale times 100, so 10 becomes 0.1.
    EXPECT_FLOAT_EQ(out.textScale, 0.1f);
    EXPECT_EQ(out.outputPath, "/x/out.bmp");
    ASSERT_EQ(out.table.size(), 256u);
    EXPECT_EQ(out.table[0], 1);
    // Row 1, column 2 is (16 + 2) % 255 + 1 = 19.
    EXPECT_EQ(out.table[16 + 2], 19);
}
