/*
 * Tests how Locate, MapWindowsPath, LocateUser and LocateUserSettings choose folders, driven by
 * TQ482_ROOT, HOME and the XDG variables. The fixture points the root and home into a fresh
 * per-test folder, clears the XDG variables and restores every variable it touched after the test.
 * Every located folder is expected to exist with no group or other permission bits. A
 * world-writable root makes every lookup return an empty path. Windows-style paths either map
 * inside the root's drive folders or come back empty.
 */
#include "platform/locations/locations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace tq482::platform {
namespace {

// Gives each test its own root and home, and puts the environment back after.
class LocationsTest : public ::testing::Test {
protected:
    // The per-test folder is named after the test and wiped first, so files left by an earlier run
    // cannot change the result; clearing the XDG variables keeps the host's own settings out.
    void SetUp() override {
        const char* base = std::getenv("TQ482_ROOT");
        ASSERT_NE(base, nullptr) << "the test runner sets TQ482_ROOT";
        dir_ = fs::path(base) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SetEnv("TQ482_ROOT", (dir_ / "root").string());
        SetEnv("HOME", (dir_ / "home").string());
        for (const char* v : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR",
                              "XDG_PICTURES_DIR", "XDG_DESKTOP_DIR"})
            SetEnv(v, std::nullopt);
    }
    void TearDown() override {
        // Puts back the value each variable had before its first SetEnv call, unsetting those that
        // were absent.
        for (auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    // Only the first change to a name records the old value, so setting one variable twice in a
    // test still restores the pre-test value; nullopt unsets the variable.
    void SetEnv(const std::string& name, std::optional<std::string> value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    fs::path root() const { return dir_ / "root"; }

    fs::path dir_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// Keeps the permission bits plus setuid, setgid and sticky; a failed stat is reported as a test
// failure and leaves the zeroed mode, so the caller gets 0.
mode_t ModeOf(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST_F(LocationsTest, EveryLocationIsAPrivateFolderUnderTheRoot) {
    const std::pair<Location, const char*> table[] = {
        {Location::Root, ""},
        {Location::WindowsDir, "c/windows"},
        {Location::SystemDir, "c/windows/system32"},
        {Location::SharedDocuments, "c/users/public/documents"},
        {Location::Temp, "c/windows/temp"},
        {Location::DriverDir, "c/windows/system32/spool/drivers/x64/3"},
        {Location::ProgramDir, "c/programs/taskloom"},
        {Location::RegistryStore, "registry"},
        {Location::LogDir, "log"},
        {Location::RunDir, "run"},
    };
    for (auto [where, sub] : table) {
        fs::path p = Locate(where);
        // An empty subpath marks the root itself; masking with 077 checks that neither group nor
        // others have any access.
        fs::path expected = *sub ? root() / sub : root();
        EXPECT_EQ(p, expected);
        EXPECT_TRUE(fs::is_directory(p)) << p;
        EXPECT_EQ(ModeOf(p) & 077, 0u) << p;
    }
}

// With TQ482_ROOT unset, the root falls back to HOME/.local/state/tq482; a relative XDG_STATE_HOME
// is ignored, an absolute one gets tq482 appended.
TEST_F(LocationsTest, DefaultRootFollowsXdgStateHome) {
    SetEnv("TQ482_ROOT", std::nullopt);
    EXPECT_EQ(Locate(Location::Root), dir_ / "home/.local/state/tq482");
    SetEnv("XDG_STATE_HOME", "relative/ignored");
    EXPECT_EQ(Locate(Location::Root), dir_ / "home/.local/state/tq482");
    SetEnv("XDG_STATE_HOME", (dir_ / "state").string());
    EXPECT_EQ(Locate(Location::LogDir), dir_ / "state/tq482/log");
    SetEnv("TQ482_ROOT", "");  // empty counts as unset
    EXPECT_EQ(Locate(Location::Root), dir_ / "state/tq482");
}

TEST_F(LocationsTest, WorldWritableRootIsRefused) {
    fs::create_directories(root());
    // perms::all is 0777, which makes both Locate and MapWindowsPath refuse; back at 0700 the
    // lookup works again.
    fs::permissions(root(), fs::perms::all);
    EXPECT_TRUE(Locate(Location::Temp).empty());
    EXPECT_TRUE(MapWindowsPath("c:\\debug.log").empty());
    fs::permissions(root(), fs::perms::owner_all);
    EXPECT_FALSE(Locate(Location::Temp).empty());
}

TEST_F(LocationsTest, WindowsPathsMapUnderTheRootOrNowhere) {
    const std::pair<const char*, const char*> table[] = {
        {"c:\\debug.log", "c/debug.log"},
        {"C:/x/y.ini", "c/x/y.ini"},
        {"c:\\temp\\twain32.ini", "c/temp/twain32.ini"},
        {"D:\\a\\\\b\\.\\c", "d/a/b/c"},
        {"\\MFPdebug.log", "c/MFPdebug.log"},
        {"c:\\a\\..\\b", "c/b"},
        {"c:\\", "c"},
        {"c:\\..\\registry\\HKEY_LOCAL_MACHINE.ini", nullptr},
        {"c:\\a\\..\\..\\x", nullptr},
        {"c:\\...\\x", nullptr},
        {"..\\x", nullptr},
        {"debug.log", nullptr},
        {"c:debug.log", nullptr},
        {"\\\\server\\share\\x", nullptr},
        {"c:\\file:stream", nullptr},
        {"1:\\x", nullptr},
        {"", nullptr},
    };
    for (auto [in, out] : table) {
        fs::path p = MapWindowsPath(in);
        // A null expectation means the mapping must be empty. For "D:\\a\\\\b\\.\\c", the drive
        // letter is lowercased and doubled separators and "." are dropped, giving d/a/b/c. ".."
        // may climb only up to the drive folder, so a path that would leave it, even toward
        // registry, is refused.
        if (out) EXPECT_EQ(p, root() / out) << in;
        else EXPECT_TRUE(p.empty()) << in << " -> " << p;
    }
    // The explicit length keeps the embedded NUL in the view, and such a name maps to nothing.
    EXPECT_TRUE(MapWindowsPath(std::string_view("c:\\a\0b", 6)).empty());
    EXPECT_TRUE(fs::is_directory(root() / "c")) << "the drive folder exists like a drive would";
}

TEST_F(LocationsTest, WindowsPathNamesMatchExistingEntriesIgnoringCase) {
    fs::path system = Locate(Location::SystemDir);
    std::ofstream(system / "TQ482ASM.exe").put('x');
    // An existing entry is returned with its spelling on disk, not the spelling asked for.
    EXPECT_EQ(MapWindowsPath("C:\\WINDOWS\\System32\\tq482asm.EXE"), system / "TQ482ASM.exe");
    // A name that does not exist yet keeps its spelling.
    EXPECT_EQ(MapWindowsPath("c:\\Windows\\New.ini"), root() / "c/windows/New.ini");
}

TEST_F(LocationsTest, UserFoldersFollowXdgUserDirs) {
    fs::path home = dir_ / "home", config = dir_ / "config";
    fs::create_directories(config);
    SetEnv("XDG_CONFIG_HOME", config.string());
    std::ofstream(config / "user-dirs.dirs")
        << "# written by hand\n"
        << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
        << "XDG_DESKTOP_DIR=\"relative/ignored\"\n";
    SetEnv("XDG_DOCUMENTS_DIR", (dir_ / "docs").string());

    // The $HOME in user-dirs.dirs is expanded; the relative desktop entry is ignored, so Desktop
    // falls back to home/Desktop. Documents comes from the environment variable, and the tests
    // expect the Pictures folder to be created.
    EXPECT_EQ(LocateUser(UserFolder::Pictures), home / "Bilder");
    EXPECT_EQ(LocateUser(UserFolder::Documents), dir_ / "docs");
    EXPECT_EQ(LocateUser(UserFolder::Desktop), home / "Desktop");
    EXPECT_EQ(LocateUser(UserFolder::Config), config);
    EXPECT_EQ(LocateUser(UserFolder::Cache), home / ".cache");
    EXPECT_TRUE(fs::is_directory(home / "Bilder"));
}

TEST_F(LocationsTest, UserSettingsStayUnderAnExplicitRoot) {
    // An explicit root keeps settings at root/user; without one they go to HOME/.config/tq482.
    EXPECT_EQ(LocateUserSettings(), root() / "user");
    SetEnv("TQ482_ROOT", std::nullopt);
    EXPECT_EQ(LocateUserSettings(), dir_ / "home/.config/tq482");
}

}  // namespace
}  // namespace tq482::platform
