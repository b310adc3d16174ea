// File, path and program utilities.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "platform/clock/clock.h"
#include "platform/ini/profile.h"
#include "platform/locations/locations.h"

namespace fs = std::filesystem;
using tq482::platform::Locate;
using tq482::platform::Location;
using tq482::platform::ScopedClock;
using tq482::platform::VirtualClock;

namespace {

// Reads the whole file in binary; a file that cannot be opened yields an empty string.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, std::string_view bytes) {
    // Binary mode and the explicit length keep \r\n pairs and embedded NUL bytes exactly as given;
    // trunc replaces any earlier content.
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class MiscTest : public ::testing::Test {
protected:
    // Each test works in its own folder under the Temp location, which is wiped before and after
    // the test.
    void SetUp() override {
        dir_ = Locate(Location::Temp) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // clock_ is declared before scoped_, so it is built first and outlives the scope that installs
    // it. While installed, sleeps in the MISC_ calls add to TotalSlept instead of waiting.
    VirtualClock clock_;
    ScopedClock scoped_{clock_};
    fs::path dir_;
};

TEST_F(MiscTest, PathKindsResolveToTheirFoldersAndFiles) {
    const fs::path shared = Locate(Location::SharedDocuments);
    const fs::path system = Locate(Location::SystemDir);
    struct Case {
        unsigned kind;
        fs::path expected;
    };
    // Appending "" gives the folder cases a trailing separator. The cases show that 512 selects
    // the system folder, and adding 2 or 4 names TQ482ASM.ini or TQ482ASM.exe there.
    const Case cases[] = {
        {0, shared / ""},
        {1, shared / "wm_ml.ini"},
        {8, shared / "TQ482A.dat"},
        {512, system / ""},
        {514, system / "TQ482ASM.ini"},
        {516, system / "TQ482ASM.exe"},
        {4224, Locate(Location::DriverDir) / "TQ482ASM.exe"},
        {0x0100, Locate(Location::Temp) / ""},
        {0x0400, Locate(Location::WindowsDir) / ""},
        {0x0800, fs::current_path() / ""},
    };
    for (const Case& c : cases) {
        fs::path got;
        EXPECT_TRUE(MISC_GetPathName(&got, c.kind)) << c.kind;
        EXPECT_EQ(got, c.expected) << c.kind;
    }
    EXPECT_EQ(MISC_GetDirectory(), shared / "");
    EXPECT_EQ(MISC_GetOSFamily(), 2048);

    fs::path unused;
    // 0x0300 combines the Temp and system-folder bits, and that combination is refused like an
    // unknown folder.
    EXPECT_FALSE(MISC_GetPathName(&unused, 0x2000));  // no such folder
    EXPECT_FALSE(MISC_GetPathName(&unused, 0x0300));
}

TEST_F(MiscTest, TemporaryKindsCreateFreshFilesInTheFolder) {
    std::set<fs::path> seen;
    // Kind 16 is asked for twice so the test can check that repeated calls give distinct names;
    // kinds with any bit in 0xFF00 set place the file in the system folder.
    for (unsigned kind : {16u, 64u, 16u, 0x0200u | 16u}) {
        fs::path p;
        ASSERT_TRUE(MISC_GetPathName(&p, kind)) << kind;
        EXPECT_EQ(p.filename().string().front(), '$');
        EXPECT_TRUE(fs::is_regular_file(p));
        EXPECT_EQ(fs::file_size(p), 0u);
        EXPECT_EQ(p.parent_path(), (kind & 0xFF00) ? Locate(Location::SystemDir) : Locate(Location::SharedDocuments));
        EXPECT_TRUE(seen.insert(p).second) << "name repeated: " << p;
        fs::remove(p);
    }
}

TEST_F(MiscTest, CheckUniFileLooksThreeTimesBeforeFailing) {
    struct Case {
        const char* what;
        const char* bytes;  // nullptr: no file
        size_t size;
        int rc;
    };
    // Only a file starting with the little-endian mark FF FE passes with 1. A missing file gives
    // -1 and anything else gives -2, and each failure costs 400 ms of virtual sleep across the
    // retries.
    const Case cases[] = {
        {"UTF-16 with entries", "\xFF\xFE[\0a\0]\0", 8, 1},
        {"mark only", "\xFF\xFE", 2, 1},
        {"missing", nullptr, 0, -1},
        {"empty", "", 0, -2},
        {"one byte of the mark", "\xFF", 1, -2},
        {"8-bit text", "[a]\r\nk=v\r\n", 9, -2},
        {"big-endian mark", "\xFE\xFF", 2, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path f = dir_ / "x.ini";
        fs::remove(f);
        if (c.bytes) WriteFile(f, std::string_view(c.bytes, c.size));
        uint64_t before = clock_.TotalSlept();
        EXPECT_EQ(MISC_CheckUniFile(f), c.rc);
        EXPECT_EQ(clock_.TotalSlept() - before, c.rc == 1 ? 0u : 400u);
    }
}

TEST_F(MiscTest, IniFilesAreMadeUtf16WithoutLosingEntries) {
    const fs::path wm = Locate(Location::SharedDocuments) / "wm_ml.ini";
    fs::path got;
    struct Case {
        const char* what;
        std::string bytes;  // empty with present=false: no file
        bool present;
    };
    const Case cases[] = {
        {"missing", "", false},
        {"empty", "", true},
        {"8-bit", "[Text]\r\nName1=Draft \xC3\xA9t\xC3\xA9\r\n", true},
        {"8-bit with UTF-8 mark", "\xEF\xBB\xBF[Text]\r\nName1=Draft \xC3\xA9t\xC3\xA9\r\n", true},
        {"UTF-16BE", std::string("\xFE\xFF\0[\0T\0e\0x\0t\0]\0\n\0N\0a\0m\0e\0\x31\0=\0D\0r\0a\0f\0t\0 \0\xE9\0t\0\xE9", 46), true},
    };
    // Whatever the starting form (missing, empty, 8-bit with or without a UTF-8 mark, or
    // big-endian UTF-16), kind 1 rewrites wm_ml.ini as little-endian UTF-16. Name1 must read back
    // unchanged, and a missing or empty file becomes the bare mark.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(wm, ec);
        if (c.present) WriteFile(wm, c.bytes);
        ASSERT_TRUE(MISC_GetPathName(&got, 1));
        EXPECT_EQ(got, wm);
        std::string bytes = ReadFile(wm);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
        if (!c.bytes.empty()) {
            EXPECT_EQ(tq482::platform::GetProfileString(wm, "Text", "Name1", "lost"), "Draft \xC3\xA9t\xC3\xA9");
        } else {
            EXPECT_EQ(bytes, "\xFF\xFE");
        }
    }
    // An existing UTF-16 file is left exactly as it is.
    ASSERT_TRUE(tq482::platform::WriteProfileString(wm, "Text", "Name2", "Copy"));
    std::string before = ReadFile(wm);
    ASSERT_TRUE(MISC_GetPathName(&got, 1));
    // A file that is already UTF-16 must come back byte for byte.
    EXPECT_EQ(ReadFile(wm), before);

    // The shared data file gets the same care.
    const fs::path dat = Locate(Location::SharedDocuments) / "TQ482A.dat";
    WriteFile(dat, "[Debug]\r\nDebugLevel=1\r\n");
    ASSERT_TRUE(MISC_GetPathName(&got, 8));
    EXPECT_EQ(ReadFile(dat).substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(tq482::platform::GetProfileInt(dat, "Debug", "DebugLevel", 0), 1);
}

TEST_F(MiscTest, CopyFileAppendsAndReportsTheFailingStep) {
    const fs::path src = dir_ / "src.bin", dst = dir_ / "dst.bin";
    WriteFile(src, "");
    // An empty source counts as an I/O failure, while a missing source or a missing target folder
    // fails at open.
    EXPECT_EQ(MISC_CopyFile(src, dst), kCopyIoFailed);  // empty source
    EXPECT_EQ(MISC_CopyFile(dir_ / "none", dst), kCopyOpenFailed);
    WriteFile(src, "abc");
    EXPECT_EQ(MISC_CopyFile(src, dir_ / "no-folder" / "dst.bin"), kCopyOpenFailed);

    // More than one block; the target keeps what it had.
    std::string big(kCopyBlockBytes + 1234, '\0');
    // Mixing in i / 4096 makes every block differ, so a block written twice or out of order
    // changes the result.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    WriteFile(src, big);
    WriteFile(dst, "head");
    EXPECT_EQ(MISC_CopyFile(src, dst), kCopyOk);
    // The copy appends, so the target keeps its old "head" in front.
    EXPECT_TRUE(ReadFile(dst) == "head" + big);
}

TEST_F(MiscTest, RemoveAndRenameRetryOnVirtualTime) {
    const fs::path a = dir_ / "a", b = dir_ / "b";
    // Nothing to remove: done at once.
    uint64_t before = clock_.TotalSlept();
    // An absent file counts as removed at once, with no retry sleep.
    EXPECT_EQ(MISC_Remove(a), 1);
    EXPECT_EQ(clock_.TotalSlept(), before);

    WriteFile(a, "1");
    EXPECT_EQ(MISC_Remove(a), 1);
    EXPECT_FALSE(fs::exists(a));

    // A folder cannot be unlinked: retried for 600 ms, then reported.
    fs::create_directory(a);
    before = clock_.TotalSlept();
    // A folder cannot be unlinked, so the call retries for 600 ms of virtual time, then returns 0.
    EXPECT_EQ(MISC_Remove(a), 0);
    EXPECT_EQ(clock_.TotalSlept() - before, 600u);
    fs::remove(a);

    WriteFile(a, "new");
    WriteFile(b, "old");
    // Rename replaces an existing target; a missing source returns 0.
    EXPECT_EQ(MISC_Rename(a, b), 1);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(ReadFile(b), "new");
    EXPECT_EQ(MISC_Rename(dir_ / "none", b), 0);
}

TEST_F(MiscTest, TestToolNamesMatchByPrefixIgnoringCase) {
    const std::pair<const char*, bool> cases[] = {
        {"printdrvstress.exe", true}, {"PRINTDRVSTRESS.EXE", true}, {"PrDeviceCapabilities.exe.x", true},
        {"pgremlin2.exe", true},      {"PGremlin2", false},          {"notepad.exe", false},
        {"", false},
    };
    // "PrDeviceCapabilities.exe.x" matches while "PGremlin2" does not, so the match is by prefix
    // and the prefix includes the .exe.
    for (const auto& [name, dtm] : cases) EXPECT_EQ(MISC_IsDTMName(name), dtm) << name;
    EXPECT_FALSE(MISC_IsDTM());  // the test binary itself
}

TEST_F(MiscTest, ParametersSplitWithoutAShell) {
    using V = std::vector<std::string>;
    const std::pair<const char*, V> cases[] = {
        {"JD4071", {"JD4071"}},
        {"CreateTextBMP \"/a b/TQ482A.dat\"", {"CreateTextBMP", "/a b/TQ482A.dat"}},
        {"  a \t b  ", {"a", "b"}},
        {"\"\"", {""}},
        {"x\"y z\"w", {"xy zw"}},
        {"; rm -rf $HOME `id`", {";", "rm", "-rf", "$HOME", "`id`"}},
        {"", {}},
    };
    // Tabs and runs of spaces both separate arguments. Quotes group words and are removed even
    // mid-word, "\"\"" yields one empty argument, and shell characters stay literal.
    for (const auto& [text, args] : cases) EXPECT_EQ(MISC_SplitParameters(text), args) << text;
}

}  // namespace

namespace {

TEST_F(MiscTest, ShellExecuteStartsByArgumentVectorAndWaits) {
    // Each parameter reaches the program as one argument, never through a shell.
    const std::string params = "\"" + (dir_ / "a b").string() + "\" \"" + (dir_ / "$(id)").string() + "\"";
    uint64_t before = clock_.TotalSlept();
    // Returns true once the program has ended within the limit, then waits one more virtual
    // second. The files named "a b" and "$(id)" show each quoted parameter arriving as one
    // argument, unexpanded.
    EXPECT_TRUE(MISC_ShellExecute(10000, "/usr/bin/touch", params));
    EXPECT_EQ(clock_.TotalSlept() - before, 1000u);  // the extra second, on the clock seam
    EXPECT_TRUE(fs::exists(dir_ / "a b"));
    EXPECT_TRUE(fs::exists(dir_ / "$(id)"));
    EXPECT_FALSE(fs::exists(dir_ / "a"));
    // The program sees exactly the parameters as its arguments.
    const fs::path count = dir_ / "count";
    // With sh -c, the argument after the script becomes $0, so "a b" and c are $1 and $2 and $# is
    // 2.
    EXPECT_TRUE(MISC_ShellExecute(10000, "/bin/sh", "-c \"echo $# $1 > " + count.string() + "\" sh \"a b\" c"));
    std::ifstream in(count);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "2 a b");

    EXPECT_TRUE(MISC_ShellExecute(10000, "/bin/sh", "-c \"exit 3\""));  // ended: the exit code does not matter
    EXPECT_FALSE(MISC_ShellExecute(10000, dir_ / "no-such-program", ""));
    // A zero limit with a program still running gives false, just as a program that cannot be
    // started does.
    EXPECT_FALSE(MISC_ShellExecute(0, "/bin/sleep", "1"));  // still running at the limit
}

}  // namespace

namespace {

// The stand-in for a missing "Common Documents" value: a state root the
// location resolver refuses (writable by everyone) resolves no folder.
TEST_F(MiscTest, UnresolvedSharedFolderFailsTheCall) {
    // Points TQ482_ROOT at a 0777 folder so that no shared folder resolves. The calls must fail
    // without creating anything there, and the old root is put back at the end.
    const std::string saved = std::getenv("TQ482_ROOT");
    const fs::path open = dir_ / "open-root";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    setenv("TQ482_ROOT", open.c_str(), 1);
    fs::path got;
    EXPECT_FALSE(MISC_GetPathName(&got, kPathShared | kPathFileSharedData));
    EXPECT_FALSE(MISC_GetPathName(&got, kPathShared | 16));
    EXPECT_TRUE(MISC_GetDirectory().empty());
    EXPECT_TRUE(fs::is_empty(open));  // nothing was created in the refused root
    setenv("TQ482_ROOT", saved.c_str(), 1);
}

}  // namespace
