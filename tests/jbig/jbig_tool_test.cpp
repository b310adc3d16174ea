// tq482-jbig as a user runs it: files in, files out, exit codes and messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/ini/ini_test_dir.h"
#include "tests/print/stream_reader.h"

namespace {

namespace fs = std::filesystem;

using tq482::platform::testing::FreshTestDir;
using tq482::platform::testing::WriteBytes;

std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::string s = tq482::platform::testing::ReadBytes(p);
    return {s.begin(), s.end()};
}

class JbigTool : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = TQ482_JBIG_TOOL;
        dir_ = FreshTestDir();
    }
    // Runs the tool; returns its exit status, stderr in `err`.
    int Run(const std::string& args, std::string* err = nullptr) {
        fs::path errFile = dir_ / "stderr.txt";
        std::string cmd = tool_.string() + " " + args + " > /dev/null 2> " + errFile.string();
        int rc = std::system(cmd.c_str());
        if (err) {
            auto e = ReadAll(errFile);
            err->assign(e.begin(), e.end());
        }
        return WEXITSTATUS(rc);
    }
    fs::path tool_, dir_;
};

// 21 x 3 pixels: three bytes a line, the last three bits of each line are
// pad bits - set in the file on purpose, they must come out white.
const std::string kPbm = std::string("P4\n# test\n21 3\n") +
                         std::string("\x80\x01\xFF" "\xFF\xFF\xF8" "\x00\x00\x0F", 9);
const std::vector<uint8_t> kPixels = {0x80, 0x01, 0xF8, 0xFF, 0xFF, 0xF8, 0x00, 0x00, 0x08};

TEST_F(JbigTool, WritesHeaderAndPageDataThatDecodeToTheImage) {
    WriteBytes(dir_ / "in.pbm", kPbm);
    ASSERT_EQ(Run("encode " + (dir_ / "in.pbm").string() + " " + (dir_ / "out.jbg").string()), 0);
    ASSERT_EQ(Run("encode --raw " + (dir_ / "in.pbm").string() + " " + (dir_ / "out.raw").string()),
              0);
    auto file = ReadAll(dir_ / "out.jbg");
    auto raw = ReadAll(dir_ / "out.raw");
    // Bi-level image header: DL 0, D 0, P 1, fill, X = 24, Y = 3, L0 = 3,
    // MX 8, MY 0, order 0, options TPBON.
    const std::vector<uint8_t> header = {0, 0, 1, 0, 0, 0, 0, 24, 0, 0, 0, 3,
                                         0, 0, 0, 3, 8, 0, 0, 0x08};
    ASSERT_EQ(file.size(), header.size() + raw.size());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), file.begin() + 20));

    std::vector<uint8_t> bits;
    std::string error;
    ASSERT_TRUE(DecodeJbigPage(raw.data(), raw.size(), 3, 3, bits, error)) << error;
    EXPECT_EQ(bits, kPixels);

    // The standard decoder program reads the file as well.
    if (std::system("command -v jbgtopbm > /dev/null") == 0) {
        std::string cmd = "jbgtopbm " + (dir_ / "out.jbg").string() + " " +
                          (dir_ / "back.pbm").string();
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        auto back = ReadAll(dir_ / "back.pbm");
        ASSERT_GE(back.size(), kPixels.size());
        EXPECT_TRUE(std::equal(kPixels.begin(), kPixels.end(), back.end() - 9));
    }
}

TEST_F(JbigTool, ErrorsNameTheFileAndUsageErrorsExitTwo) {
    WriteBytes(dir_ / "text.pbm", "P2\n2 2\n255\n0 0 0 0\n");
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"encode " + (dir_ / "missing.pbm").string() + " x", 1, "missing.pbm"},
        {"encode " + (dir_ / "text.pbm").string() + " x", 1, "text.pbm"},
        {"encode " + (dir_ / "text.pbm").string() + " /nonexistent/dir/out", 1, ""},
        {"encode onlyone.pbm", 2, "Usage"},
        {"decode a b", 2, "Usage"},
        {"encode --bogus a b", 2, "--bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string err;
        EXPECT_EQ(Run(c.args, &err), c.status);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_EQ(Run("--help"), 0);

    // Read from a pipe, a short image is found only when its lines run out:
    // the output begun by then is removed.
    WriteBytes(dir_ / "short.pbm", "P4\n64 1000\n" + std::string(400, '\x0f'));
    std::string err;
    EXPECT_EQ(Run("encode - " + (dir_ / "short.jbg").string() + " < " + (dir_ / "short.pbm").string(), &err), 1);
    EXPECT_NE(err.find("truncated"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir_ / "short.jbg"));
}

}  // namespace
