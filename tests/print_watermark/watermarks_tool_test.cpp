// tq482-watermarks: what it stores, what it lists and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/bitmap/bmp_fixture.h"

namespace fs = std::filesystem;

namespace {

// Runs the tool; its standard output goes to `out` when given.
int Tool(const std::vector<std::string>& args, std::string* out = nullptr) {
    const fs::path capture = bmptest::TestDir("wm-tool-out") / "stdout";
    // The shell receives the tool path as $0 and the arguments as positional parameters, so names
    // with spaces or bars reach the tool unchanged; standard error is discarded.
    std::vector<std::string> argv = {"-c", "exec \"$0\" \"$@\" > '" + capture.string() + "' 2>/dev/null",
                                     TQ482_WATERMARKS_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = tq482::platform::RunProcess("/bin/sh", argv, 60000);
    // Every call writes the same capture file, so `out` holds only the latest run's output.
    if (out) {
        std::ifstream f(capture);
        *out = std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // A run that did not end on its own counts as -1, which no expected exit code matches.
    return r.end == tq482::platform::ProcessEnd::Ended ? r.exitCode : -1;
}

}  // namespace

TEST(WatermarksTool, AddsListsRemovesAndRefuses) {
    const fs::path dir = bmptest::TestDir("wm-tool");
    // One text watermark with every option set; list must report it as the tab-separated line
    // checked below.
    ASSERT_EQ(Tool({"add-text", "Draft copy", "DRAFT COPY", "--size", "48", "--angle", "30", "--density", "40",
                    "--bold", "--tiled", "--font", "DejaVu Serif"}),
              0);
    bmptest::WriteFile(dir / "logo.bmp", bmptest::EncodeBmp(bmptest::MakePicture(8, 8, 0), bmptest::Layout().Bits(8)));
    ASSERT_EQ(Tool({"add-image", "Logo", (dir / "logo.bmp").string()}), 0);
    std::string listed;
    ASSERT_EQ(Tool({"list"}, &listed), 0);
    EXPECT_NE(listed.find("text\tDraft copy\tDRAFT COPY\tDejaVu Serif 48 pt bold, 30 deg, density 40, tiled"),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("image\tLogo\t" + (dir / "logo.bmp").string()), std::string::npos) << listed;

    // Two bytes are too short for any BMP, so add-image must refuse this file.
    bmptest::WriteFile(dir / "notbmp.bmp", {'n', 'o'});
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Exit code 1 means a refused entry or name; 2 means an option value out of range or an
        // unknown command.
        int expected;
    } cases[] = {
        {"duplicate name", {"add-text", "Logo", "X"}, 1},
        {"density 30", {"add-text", "A", "X", "--density", "30"}, 2},
        {"size 0", {"add-text", "A", "X", "--size", "0"}, 2},
        {"angle 361", {"add-text", "A", "X", "--angle", "361"}, 2},
        {"face not installed", {"add-text", "A", "X", "--font", "No Such Face Anywhere"}, 1},
        {"bar in the text", {"add-text", "A", "X|Y"}, 1},
        {"empty text", {"add-text", "A", ""}, 1},
        {"not a picture", {"add-image", "B", (dir / "notbmp.bmp").string()}, 1},
        {"missing picture", {"add-image", "B", (dir / "none.bmp").string()}, 1},
        {"unknown name", {"remove", "Nothing"}, 1},
        {"unknown command", {"rename", "A"}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(Tool(c.args), c.expected) << c.what;

    // The text list holds 19 entries.
    for (int i = 2; i <= 19; ++i) ASSERT_EQ(Tool({"add-text", "W" + std::to_string(i), "T"}), 0) << i;
    // Draft copy and W2 to W19 make 19 text entries, so a twentieth is refused.
    EXPECT_EQ(Tool({"add-text", "W20", "T"}), 1) << "list full";
    EXPECT_EQ(Tool({"remove", "Draft copy"}), 0);
    EXPECT_EQ(Tool({"add-text", "W20", "T"}), 0) << "a freed slot is used again";
    EXPECT_EQ(Tool({"remove", "Logo"}), 0);
    ASSERT_EQ(Tool({"list"}, &listed), 0);
    // After both removals, the listing no longer contains the image entry.
    EXPECT_EQ(listed.find("Logo"), std::string::npos);
}
