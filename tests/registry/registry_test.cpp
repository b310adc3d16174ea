/*
 * Exercises a file-backed registry: keys under each RegRoot live in that root's own text store,
 * with bracketed sections per key path and lines of name=type:value. Key and value names match
 * without regard to case, keep the spelling first used and may hold awkward characters, while the
 * empty name is the key's default value, written "@". Keys enumerate, delete as a tree and reject
 * badly formed paths. The fixture gives each test its own TQ482_ROOT before any registry call, so
 * RegStoreFile resolves inside a fresh per-test folder and nothing touches the user's folders.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace tq482::platform {
namespace {

// Each test gets a root of its own (tests may run in parallel) with empty hives.
class RegistryTest : public ::testing::Test {
protected:
    // The per-test folder is removed first, so a file left by an earlier run cannot leak values
    // into this one. setenv must come before any RegKey call, because the store path follows
    // TQ482_ROOT.
    void SetUp() override {
        const char* base = std::getenv("TQ482_ROOT");
        ASSERT_NE(base, nullptr) << "the test runner sets TQ482_ROOT";
        saved_ = base;
        fs::path root = fs::path(base) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root);
        setenv("TQ482_ROOT", root.c_str(), 1);
    }
    // Restores the runner's base root so the next test builds its own folder under it, not inside
    // this test's.
    void TearDown() override { setenv("TQ482_ROOT", saved_.c_str(), 1); }
    // Reads in binary so the \r\n line ends compare exactly as stored.
    static std::string FileText(RegRoot root) {
        std::ifstream in(RegStoreFile(root), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string saved_;
};

TEST_F(RegistryTest, ValuesReadBackWithTheirTypes) {
    RegKey twain;
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "Software\\Pellwood\\TWAIN", twain), RegStatus::Ok);
    EXPECT_EQ(twain.SetString("DLLPATH", "/opt/tq482/lib/cobalt.so"), RegStatus::Ok);
    // 4294967295 is the largest uint32_t and must read back unchanged.
    EXPECT_EQ(twain.SetDword("GETNVRAMDATA", 4294967295u), RegStatus::Ok);
    EXPECT_EQ(twain.SetString("", "default value"), RegStatus::Ok);

    RegKey again;  // another handle, other spelling
    // Leading and trailing backslashes and other letter case still reach the same key.
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "\\software\\PELLWOOD\\twain\\", again), RegStatus::Ok);
    std::string text;
    uint32_t number = 0;
    EXPECT_EQ(again.GetString("dllpath", text), RegStatus::Ok);
    EXPECT_EQ(text, "/opt/tq482/lib/cobalt.so");
    EXPECT_EQ(again.GetDword("GetNvramData", number), RegStatus::Ok);
    EXPECT_EQ(number, 4294967295u);
    EXPECT_EQ(again.GetString("", text), RegStatus::Ok);
    EXPECT_EQ(text, "default value");

    // A value of the other type reports WrongType and is never converted.
    EXPECT_EQ(again.GetDword("DLLPATH", number), RegStatus::WrongType);
    EXPECT_EQ(again.GetString("GETNVRAMDATA", text), RegStatus::WrongType);
    EXPECT_EQ(again.GetString("SAVEPATH", text), RegStatus::NotFound);

    // Overwriting changes the type; the file keeps one line per value.
    EXPECT_EQ(twain.SetString("GETNVRAMDATA", "1"), RegStatus::Ok);
    EXPECT_EQ(again.GetString("getnvramdata", text), RegStatus::Ok);
    // Each ancestor key gets its own section, and a section with no values is followed by a blank
    // line. Lines end in \r\n. An overwritten value keeps its place and spelling but takes the new
    // type prefix, and the default value is written under "@".
    EXPECT_EQ(FileText(RegRoot::LocalMachine),
              "[Software]\r\n\r\n[Software\\Pellwood]\r\n\r\n[Software\\Pellwood\\TWAIN]\r\n"
              "DLLPATH=sz:/opt/tq482/lib/cobalt.so\r\nGETNVRAMDATA=sz:1\r\n@=sz:default value\r\n");
}

TEST_F(RegistryTest, AwkwardNamesAndTextSurviveTheStore) {
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "Software\\Corvel\\Filewharf", key), RegStatus::Ok);
    const std::pair<const char*, const char*> table[] = {
        {"Program Path", "c:\\Program Files\\x.exe"},
        {"a=b", "x=y"},
        {"100%", "%41 stays literal"},
        {";not a comment", "  blanks kept  "},
        {"[bracket", "line\r\nbreak"},
        {"@", "an ordinary value named @"},
        {" lead", "\xC3\xA9t\xC3\xA9"},
        {"emptytext", ""},
    };
    // Each name and text goes through the store's escaping: '=', '%', ';', '[', a leading space,
    // CRLF inside a value, UTF-8 bytes and empty text.
    for (auto [name, value] : table) EXPECT_EQ(key.SetString(name, value), RegStatus::Ok) << name;
    EXPECT_EQ(key.SetString("", "the default"), RegStatus::Ok);

    std::vector<RegValue> values;
    // Values come back in the order they were written, so the default set last is last. It is
    // named "" and stays distinct from the ordinary value literally named "@".
    ASSERT_EQ(key.EnumValues(values), RegStatus::Ok);
    ASSERT_EQ(values.size(), std::size(table) + 1);
    for (size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(values[i].name, table[i].first);
        EXPECT_EQ(values[i].type, RegType::String);
        EXPECT_EQ(values[i].text, table[i].second);
    }
    EXPECT_EQ(values.back().name, "");
    EXPECT_EQ(values.back().text, "the default");
}

TEST_F(RegistryTest, KeysEnumerateAndDeleteAsATree) {
    RegKey k;
    // The last path differs from the first only in case, so it adds Sub under the existing TWAIN
    // key, and k ends open on Sub.
    for (const char* path : {"Software\\Pellwood\\TWAIN", "Software\\Pellwood\\Other\\Deep",
                             "Software\\RZ7XXX", "SOFTWARE\\pellwood\\twain\\Sub"})
        ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, path, k), RegStatus::Ok) << path;
    ASSERT_EQ(k.SetDword("n", 1), RegStatus::Ok);

    RegKey software, root;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software", software), RegStatus::Ok);
    std::vector<std::string> names;
    ASSERT_EQ(software.EnumSubKeys(names), RegStatus::Ok);
    EXPECT_EQ(names, (std::vector<std::string>{"Pellwood", "RZ7XXX"}));
    // The empty path opens the root itself, whose only child is Software.
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "", root), RegStatus::Ok);
    ASSERT_EQ(root.EnumSubKeys(names), RegStatus::Ok);
    EXPECT_EQ(names, std::vector<std::string>{"Software"});

    // Deleting is case-insensitive and removes the key with its whole subtree, including Deep and
    // Sub.
    EXPECT_EQ(RegDeleteKey(RegRoot::LocalMachine, "software\\PELLWOOD"), RegStatus::Ok);
    for (const char* gone : {"Software\\Pellwood", "Software\\Pellwood\\TWAIN\\Sub", "Software\\Pellwood\\Other"})
        EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, gone, k), RegStatus::NotFound) << gone;
    // A failed Open leaves the handle closed, though k was open on Sub before.
    EXPECT_FALSE(k.IsOpen());
    EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\RZ7XXX", k), RegStatus::Ok);
    EXPECT_EQ(RegDeleteKey(RegRoot::LocalMachine, "Software\\Pellwood"), RegStatus::NotFound);
    // A path that is only a separator is refused as BadName; it does not mean the root.
    EXPECT_EQ(RegDeleteKey(RegRoot::LocalMachine, "\\"), RegStatus::BadName);
}

TEST_F(RegistryTest, DeletingValuesAndBadNames) {
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "Software\\Pellwood\\TWAIN", key), RegStatus::Ok);
    ASSERT_EQ(key.SetString("TESTNTFS", "OK"), RegStatus::Ok);
    // Value names match without regard to case. The second delete finds nothing and says NotFound.
    EXPECT_EQ(key.DeleteValue("testntfs"), RegStatus::Ok);
    EXPECT_EQ(key.DeleteValue("testntfs"), RegStatus::NotFound);
    std::string text;
    EXPECT_EQ(key.GetString("TESTNTFS", text), RegStatus::NotFound);

    // Path segments with a leading or trailing space or an embedded newline are refused.
    for (const char* bad : {"Software\\ Pellwood", "Software\\Pell\nwood", "Software\\Pellwood "})
        EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, bad, key), RegStatus::BadName) << bad;
    RegKey closed;
    // A default-constructed key is closed, and writing through it reports NotFound.
    EXPECT_EQ(closed.SetString("x", "y"), RegStatus::NotFound);
}

TEST_F(RegistryTest, RootsAreSeparateStores) {
    RegKey machine, user;
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "Software\\Corvel\\Filewharf", machine), RegStatus::Ok);
    ASSERT_EQ(machine.SetString("AppPath", "machine"), RegStatus::Ok);
    EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "Software\\Corvel\\Filewharf", user), RegStatus::NotFound);
    ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "Software\\Corvel\\Filewharf", user), RegStatus::Ok);
    std::string text;
    EXPECT_EQ(user.GetString("AppPath", text), RegStatus::NotFound);

    // Both live under the test's root, never in the user's real folders.
    fs::path root = std::getenv("TQ482_ROOT");
    // rfind with position 0 tests whether the store path starts with the test's root.
    for (RegRoot r : {RegRoot::LocalMachine, RegRoot::CurrentUser})
        EXPECT_EQ(RegStoreFile(r).string().rfind(root.string(), 0), 0u) << RegStoreFile(r);
}

TEST_F(RegistryTest, HandWrittenStoreReadsAsWritten) {
    fs::path file = RegStoreFile(RegRoot::LocalMachine);
    // LF line ends, spaces around '=', a value without a type prefix and no sections for the
    // ancestor keys.
    std::ofstream(file, std::ios::binary) << "[Software\\Pellwood\\TWAIN]\n"
                                             "DSLOC = /opt/tq482/cobalt.ini\n"
                                             "VID=dword:0x04A9\n"
                                             "PID=dword:1234\n"
                                             "Bad=dword:-1\n"
                                             "%41PP=sz:first spelling\n"
                                             "app=sz:second spelling\n";
    RegKey key;
    // The ancestor key opens though the file has no section for it, because a deeper section
    // implies it.
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\Pellwood", key), RegStatus::Ok);
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\Pellwood\\TWAIN", key), RegStatus::Ok);
    std::string text;
    uint32_t n = 0;
    EXPECT_EQ(key.GetString("DSLOC", text), RegStatus::Ok);
    EXPECT_EQ(text, "/opt/tq482/cobalt.ini");
    // Only decimal dword text is read as a number. Hex and negative text stay strings holding
    // everything after '='.
    EXPECT_EQ(key.GetString("VID", text), RegStatus::Ok);  // not a number we wrote: text as written
    EXPECT_EQ(text, "dword:0x04A9");
    EXPECT_EQ(key.GetDword("PID", n), RegStatus::Ok);
    EXPECT_EQ(n, 1234u);
    EXPECT_EQ(key.GetString("Bad", text), RegStatus::Ok);
    EXPECT_EQ(text, "dword:-1");

    // Names are matched as decoded; of two spellings of one name the first counts.
    EXPECT_EQ(key.GetString("App", text), RegStatus::Ok);
    EXPECT_EQ(text, "first spelling");
    std::vector<RegValue> values;
    ASSERT_EQ(key.EnumValues(values), RegStatus::Ok);
    // DSLOC, VID, PID, Bad and APP: the two spellings count as one value, listed under the first
    // one.
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[4].name, "APP");
    EXPECT_EQ(key.SetString("app", "changed"), RegStatus::Ok);
    EXPECT_EQ(key.GetString("APP", text), RegStatus::Ok);
    EXPECT_EQ(text, "changed");
    EXPECT_EQ(key.DeleteValue("App"), RegStatus::Ok);
    // Deleting removes both lines, so the second spelling does not surface in place of the first.
    EXPECT_EQ(key.GetString("app", text), RegStatus::NotFound) << "every spelling is deleted";
}

}  // namespace
}  // namespace tq482::platform
