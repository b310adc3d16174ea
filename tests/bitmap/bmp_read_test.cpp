// What the BMP reader accepts and what it refuses, checked through the
// gray conversion (every file operation shares the reader).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/bitmap/ibitmap.h"
#include "common/trace/trace.h"
#include "tests/bitmap/bmp_fixture.h"

namespace fs = std::filesystem;
using namespace bmptest;

namespace {

// Writes v into four bytes from `at`, lowest byte first, as BMP header fields are stored; for
// example 0x7FFFFFFF becomes FF FF FF 7F, and `at + 3` must already lie inside b.
void Patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
// Two-byte little-endian counterpart of Patch32, used for the planes field at byte 26 and the bits
// field at byte 28.
void Patch16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}

// 8-bit 4 x 2 gray picture: palette at 54, rows at 1078, 1086 bytes.
std::vector<uint8_t> Base() {
    Picture pic = MakePicture(4, 2);
    // Values 0, 30, ..., 210 on the default gray ramp give each of the 8 pixels its own gray, so a
    // misplaced row or pixel changes the converted output.
    for (int i = 0; i < 8; ++i) pic.pixels[i] = static_cast<uint32_t>(30 * i);
    return EncodeBmp(pic, {});
}

// Error lines of the trace log while alive.
class ErrorLines {
public:
    // Driver-module messages are enabled at level 4 and routed into lines_, so every error the
    // reader logs while this object lives can be matched later.
    ErrorLines() {
        DbgSettings on;
        on.debugLevel = 4;
        on.moduleSwitch[kModuleDrv] = 1;
        Dbg_Configure(kModuleDrv, on);
        Dbg_SetOutputSink([this](const std::string& line) { lines_.push_back(line); });
    }
    ~ErrorLines() {
        // The sink lambda captures this, so it is detached before lines_ goes away; otherwise a
        // later log line would write into a destroyed vector.
        Dbg_SetOutputSink(nullptr);
        Dbg_Configure(kModuleDrv, DbgSettings{});
    }
    // A line counts only when it carries both the text and "ERROR", so the same words logged at a
    // lower level do not satisfy a case.
    bool Has(const std::string& text) const {
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos && l.find("ERROR") != std::string::npos) return true;
        return false;
    }
    void Clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};

TEST(BmpReader, MalformedFilesAreRefused) {
    // damage mutates a fresh copy of Base(); rc is the code expected from both the gray conversion
    // and the density table; message is the text expected after "iBitmap_ConvertToGray::".
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int rc;
        const char* message;
    };
    // Messages shared by several cases below.
    const char* kShort = "fread BMP file header fail!";
    const char* kBeyond = "image data beyond end of file!";
    const char* kSize = "w or h error!";
    const char* kStride = "line bytes error!";
    // Offsets patched: 2 file size, 10 row offset, 14 information-header size, 18 width, 22
    // height, 26 planes, 28 bits, 30 compression, 46 colours used, and 54 where the palette
    // begins. Truncation and reads past the end expect -5, bad field values -3. Worked limits:
    // width 65535 at 8 bits pads to a 65536-byte row, which fails the row check, while 70000
    // already fails the size check; height 3 needs 1078 + 3 x 4 = 1090 bytes of the 1086; offset
    // 1080 needs 1080 + 8 = 1088.
    const Case cases[] = {
        {"empty file", [](auto& b) { b.clear(); }, -5, kShort},
        {"short file header", [](auto& b) { b.resize(10); }, -5, kShort},
        {"short information header", [](auto& b) { b.resize(40); }, -5, "fread BMP info header fail!"},
        {"not BM", [](auto& b) { b[1] = 'X'; }, -3, "not a BMP file!"},
        {"core header size 12", [](auto& b) { Patch32(b, 14, 12); }, -3, "info header size 12 error!"},
        {"header size 200", [](auto& b) { Patch32(b, 14, 200); }, -3, "info header size 200 error!"},
        {"header size 124, palette past the end", [](auto& b) { Patch32(b, 14, 124); b.resize(600); }, -5,
         "fread color table fail!"},
        {"width 0", [](auto& b) { Patch32(b, 18, 0); }, -3, kSize},
        {"width negative", [](auto& b) { Patch32(b, 18, static_cast<uint32_t>(-4)); }, -3, kSize},
        {"width 70000", [](auto& b) { Patch32(b, 18, 70000); }, -3, kSize},
        {"row longer than 65535 bytes", [](auto& b) { Patch32(b, 18, 65535); }, -3, kStride},
        {"height 0", [](auto& b) { Patch32(b, 22, 0); }, -3, kSize},
        {"top-down (negative height)", [](auto& b) { Patch32(b, 22, static_cast<uint32_t>(-2)); }, -3, kSize},
        {"height 2^31-1", [](auto& b) { Patch32(b, 22, 0x7FFFFFFF); }, -3, kSize},
        {"height past the data", [](auto& b) { Patch32(b, 22, 3); }, -5, kBeyond},
        {"planes 2", [](auto& b) { Patch16(b, 26, 2); }, -3, "planes 2 error!"},
        {"12 bits", [](auto& b) { Patch16(b, 28, 12); }, -3, kStride},
        {"0 bits", [](auto& b) { Patch16(b, 28, 0); }, -3, kStride},
        {"2 bits", [](auto& b) { Patch16(b, 28, 2); }, -3, kStride},
        {"RLE8", [](auto& b) { Patch32(b, 30, 1); }, -3, "compression 1 not supported!"},
        {"bit fields at 8 bits", [](auto& b) { Patch32(b, 30, 3); }, -3, "compression 3 not supported!"},
        {"bit fields 5-6-5", [](auto& b) {
             // Switches to 16 bits with bit-field compression and no palette, then writes 5-6-5
             // masks where the palette began; the case expects exactly these masks to be named in
             // the refusal.
             Patch16(b, 28, 16); Patch32(b, 30, 3); Patch32(b, 46, 0);
             Patch32(b, 54, 0xF800); Patch32(b, 58, 0x07E0); Patch32(b, 62, 0x001F); }, -3,
         "bit fields F800 7E0 1F not supported!"},
        {"257 colours for 8 bits", [](auto& b) { Patch32(b, 46, 257); }, -3, "color table size 257 error!"},
        {"3 colours for 1 bit", [](auto& b) { Patch16(b, 28, 1); Patch32(b, 46, 3); }, -3,
         "color table size 3 error!"},
        {"huge colour count", [](auto& b) { Patch32(b, 46, 0x40000000); }, -3, "color table size 1073741824 error!"},
        {"rows inside the palette", [](auto& b) { Patch32(b, 10, 54); }, -3, "bitmap data offset 54 error!"},
        {"rows offset 0", [](auto& b) { Patch32(b, 10, 0); }, -3, "bitmap data offset 0 error!"},
        {"rows offset past the end", [](auto& b) { Patch32(b, 10, 0xFFFFFFFF); }, -5, kBeyond},
        {"rows offset 2 bytes late", [](auto& b) { Patch32(b, 10, 1080); }, -5, kBeyond},
        {"pixel data cut short", [](auto& b) { b.resize(b.size() - 3); }, -5, kBeyond},
    };
    // One source and one target path serve every case; each iteration overwrites the source and
    // removes the target first.
    const fs::path dir = TestDir("malformed");
    const fs::path src = dir / "bad.bmp", dst = dir / "gray.bmp";
    ErrorLines errors;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Base per case keeps one case's damage from leaking into the next.
        std::vector<uint8_t> bytes = Base();
        c.damage(bytes);
        WriteFile(src, bytes);
        // Without this removal, a target left by an earlier run would make the exists check below
        // meaningless.
        fs::remove(dst);
        // Clearing per case means a message can only match if this case produced it.
        errors.Clear();
        iBitmap obj;
        EXPECT_EQ(iBitmap_ConvertToGray(&obj, src.c_str(), dst.c_str()), c.rc);
        EXPECT_TRUE(errors.Has(std::string("iBitmap_ConvertToGray::") + c.message)) << c.message;
        EXPECT_FALSE(fs::exists(dst)) << "no target for an unreadable source";
        EXPECT_EQ(ReadFile(src), bytes) << "the source is left as it was";
        int table[5];
        // The density table reads through the same reader, so the same damage must give the same
        // code there too.
        EXPECT_EQ(iBitmap_BuildDensityTbl(&obj, src.c_str(), table, 5), c.rc);
    }
    iBitmap obj;
    // An unopenable source gives -4; an empty source name or a null target gives -7 with the
    // file-name message.
    EXPECT_EQ(iBitmap_ConvertToGray(&obj, (dir / "missing.bmp").c_str(), dst.c_str()), -4);
    EXPECT_TRUE(errors.Has("open file " + (dir / "missing.bmp").string() + " fail!"));
    EXPECT_EQ(iBitmap_ConvertToGray(&obj, "", dst.c_str()), -7);
    EXPECT_EQ(iBitmap_ConvertToGray(&obj, src.c_str(), nullptr), -7);
    EXPECT_TRUE(errors.Has("file name error!"));

    // A target that is the source itself is refused before anything is written.
    const std::vector<uint8_t> good = Base();
    // A valid source again, so the only reason left for refusal is the target naming the source.
    WriteFile(src, good);
    // The path differs from src as text but names the same file through ".", so the expected -7
    // shows the comparison is not plain string equality.
    const fs::path alias = dir / "." / "bad.bmp";
    EXPECT_EQ(iBitmap_ConvertToGray(&obj, src.c_str(), alias.c_str()), -7);
    EXPECT_EQ(iBitmap_BMPGrayToLineart(&obj, src.c_str(), src.c_str()), -7);
    // The source bytes are unchanged, so nothing was written before the refusal.
    EXPECT_EQ(ReadFile(src), good);
}

// Layouts other writers produce that are valid and read correctly.
TEST(BmpReader, AcceptedLayouts) {
    const fs::path dir = TestDir("layouts");
    const fs::path src = dir / "ok.bmp", dst = dir / "gray.bmp";
    iBitmap obj;

    // Rows at the offset the header names, after a gap.
    Picture pic = MakePicture(4, 2);
    for (int i = 0; i < 8; ++i) pic.pixels[i] = static_cast<uint32_t>(30 * i);
    // Gap(13) puts the rows at 1078 + 13 = 1091 rather than straight after the palette, so the
    // reader must seek to the offset field.
    WriteFile(src, EncodeBmp(pic, Layout{}.Gap(13)));
    ASSERT_EQ(iBitmap_ConvertToGray(&obj, src.c_str(), dst.c_str()), 1);
    EXPECT_EQ(ParseBmp(dst).picture.pixels, pic.pixels);

    // A short palette: indices past it read as black.
    Picture indexed = MakePicture(4, 1);
    // Only two palette entries are declared, so indices 2 and 200 fall past the table; 0x808080
    // gives (17 + 53 + 30) x 128 + 1 = 12801, / 100 = 128, and white gives 255.
    indexed.pixels = {0, 1, 2, 200};
    WriteFile(src, EncodeBmp(indexed, Layout{}.Colors(2).Palette({0x808080, 0xFFFFFF})));
    ASSERT_EQ(iBitmap_ConvertToGray(&obj, src.c_str(), dst.c_str()), 1);
    EXPECT_EQ(ParseBmp(dst).picture.pixels, (std::vector<uint32_t>{128, 255, 0, 0}));

    // A 124-byte information header (its extra fields are not used).
    std::vector<uint8_t> v5 = EncodeBmp(pic, {});
    // Inserts 84 zero bytes after the 40-byte header to make 124, then shifts the row offset by 84
    // and rewrites the file size.
    v5.insert(v5.begin() + 54, 84, 0);
    Patch32(v5, 14, 124);
    Patch32(v5, 10, 1078 + 84);
    Patch32(v5, 2, static_cast<uint32_t>(v5.size()));
    WriteFile(src, v5);
    ASSERT_EQ(iBitmap_ConvertToGray(&obj, src.c_str(), dst.c_str()), 1);
    EXPECT_EQ(ParseBmp(dst).picture.pixels, pic.pixels);

    // 32 bits described by bit fields in the plain layout (masks after the
    // 40-byte header), the fourth byte ignored.
    Picture argb = MakePicture(2, 1);
    argb.pixels = {0x0000FF, 0xFF0000};
    std::vector<uint8_t> fields = EncodeBmp(argb, Layout{}.Bits(32));
    // Read little-endian, the three masks are 0x00FF0000, 0x0000FF00 and 0x000000FF (red, green,
    // blue); the 12 bytes go in front of the rows and the offset moves to 66.
    const uint8_t masks[12] = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
    fields.insert(fields.begin() + 54, masks, masks + 12);
    Patch32(fields, 30, 3);
    Patch32(fields, 10, 54 + 12);
    WriteFile(src, fields);
    ASSERT_EQ(iBitmap_ConvertToGray(&obj, src.c_str(), dst.c_str()), 1);
    // Blue 0x0000FF gives (17 x 255 + 1) / 100 = 43 and red 0xFF0000 gives (30 x 255 + 1) / 100 =
    // 76.
    EXPECT_EQ(ParseBmp(dst).picture.pixels, (std::vector<uint32_t>{43, 76}));

    // A 24-bit picture carrying an optional colour table.
    Picture colour = MakePicture(3, 2, 0xFFFFFF);
    colour.At(1, 0) = 0x0000FF;
    // Five palette entries precede the 24-bit rows; only pixel (1, 0) is blue (gray 43), every
    // other pixel is white (255).
    WriteFile(src, EncodeBmp(colour, Layout{}.Bits(24).Colors(5).Palette({1, 2, 3, 4, 5})));
    std::vector<uint8_t> bytes = ReadFile(src);
    Patch32(bytes, 46, 5);  // the fixture leaves colours-used 0 for direct colour
    WriteFile(src, bytes);
    ASSERT_EQ(iBitmap_ConvertToGray(&obj, src.c_str(), dst.c_str()), 1);
    EXPECT_EQ(ParseBmp(dst).picture.pixels, (std::vector<uint32_t>{255, 43, 255, 255, 255, 255}));
}

}  // namespace
