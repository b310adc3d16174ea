// The settings file's start-up: defaults from the installed applications,
// the merge that keeps the user's values and entries, rebuilding a file
// without a version, and the scan dialog's selection rules.
#include <gtest/gtest.h>

#include "app/settings/defaults.h"
#include "app/settings/scan_dialog.h"
#include "platform/ini/profile.h"
#include "platform/registry/registry.h"
#include "tests/taskloom/settings_fixture.h"

using namespace tq482::app;
using namespace tq482::platform;
using taskloom_test::FreshFile;
using taskloom_test::WriteSettings;

namespace {

void InstallApp(const std::string& exe, const std::string& path) {
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine,
                             "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exe, key),
              RegStatus::Ok);
    ASSERT_EQ(key.SetString("", path), RegStatus::Ok);
}

void Uninstall(const std::string& exe) {
    RegDeleteKey(RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exe);
}

std::string Get(const Settings& s, const std::string& section, const std::string& key) {
    return s.Get(section, key, "<missing>");
}

}  // namespace

TEST(SettingsDefaults, FixedEntriesThenInstalledApplicationsInTableOrder) {
    InstallApp("Excel.exe", "/opt/office/excel");
    InstallApp("AcroRd32.exe", "/opt/acro/reader");
    RegKey fw;
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "Software\\Corvel\\Filewharf", fw), RegStatus::Ok);
    fw.SetString("AppPath", "/opt/filewharf");
    const auto file = FreshFile("fresh.ini");
    ASSERT_EQ(SettingsStartup(file, DetectDefaults("/pics/Taskloom")), StartupOutcome::Created);
    const Settings s(file);
    const char* expected[] = {"To File|0", "Email|1", "Paint|2", "Filewharf|3", "Acrobat|4", "Excel|5"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.FName(i), expected[i]) << i;
    EXPECT_EQ(Get(s, "ApInfo", "ApNumber"), "6");
    EXPECT_EQ(Get(s, "ApInfo", "DefaultNumber"), "6");
    EXPECT_EQ(Get(s, "Docu", "Find"), "0");
    EXPECT_EQ(s.Path(3), "/opt/filewharf/Trayledger.exe");
    EXPECT_EQ(s.Path(5), "/opt/office/excel");
    EXPECT_EQ(s.Office(5), 1);
    EXPECT_EQ(Get(s, "Excel", "File"), "1");
    EXPECT_EQ(Get(s, "To File", "FilePath"), "/pics/Taskloom");
    EXPECT_EQ(Get(s, "copy42", "Scale"), "100");
    EXPECT_EQ(Get(s, "version", "ini"), "1.0");
    RegDeleteKey(RegRoot::LocalMachine, "Software\\Corvel\\Filewharf");
    Uninstall("Excel.exe");
    Uninstall("AcroRd32.exe");
}

// Last start: Acrobat and Word installed, a user entry "Mine" added, the
// user's own folder for entry 0, row 4 on "Mine" and row 5 on Acrobat.
// Since then Acrobat was removed.
TEST(SettingsMerge, RemovedProgramDropsOutUserEntryFollowsAndNothingIsInvented) {
    InstallApp("Winword.exe", "/opt/office/word");
    const auto s = WriteSettings("merge.ini",
                                 "[version]\nini=1.0\n"
                                 "[ApInfo]\nApNumber=6\nDefaultNumber=5\n"
                                 "[0]\nFName=To File|0\nDName=To File\nName=Scan to File\nPath=\nOffice=-1\nFormat=1\n"
                                 "[To File]\nFilePath=/home/u/scans\nFile=2\nResolution=1\n"
                                 "[1]\nFName=Email|1\nDName=Email\n"
                                 "[2]\nFName=Paint|2\nDName=Paint\nPath=/usr/bin/pinta\n"
                                 "[3]\nFName=Acrobat|3\nDName=Acrobat\nPath=/opt/acro/reader\n"
                                 "[Acrobat]\nFilePath=/x\n"
                                 "[4]\nFName=Word|4\nDName=Word\nName=Microsoft Word\nPath=/opt/office/word\nOffice=0\n"
                                 "[Word]\nImageType=2\nFile=3\n"
                                 "[5]\nFName=Mine|5\nDName=Mine\nName=My viewer\nPath=/usr/bin/eog\nFormat=1\n"
                                 "[Mine]\nImageType=1\nFilePath=/home/u/mine\n"
                                 "[BtnNo]\n4=5\n5=3\n"
                                 "[copy]\n1=2\nPrinter=-1\n"
                                 "[copy21]\nCopyPage=3\n");
    ASSERT_EQ(SettingsStartup(s.file(), DetectDefaults("/pics/Taskloom")), StartupOutcome::Merged);
    // Fixed entries keep the user's values.
    EXPECT_EQ(Get(s, "To File", "FilePath"), "/home/u/scans");
    EXPECT_EQ(Get(s, "To File", "Resolution"), "1");
    EXPECT_EQ(s.Path(2), "/usr/bin/pinta");
    // Word is matched by its program path and keeps its settings at its new index.
    EXPECT_EQ(s.FName(3), "Word|3");
    EXPECT_EQ(Get(s, "Word", "ImageType"), "2");
    EXPECT_EQ(Get(s, "Word", "File"), "3");
    // Acrobat and its settings are gone.
    EXPECT_EQ(Get(s, "Acrobat", "FilePath"), "<missing>");
    // The user's entry follows the defaults with its keys, and row 4 still shows it.
    EXPECT_EQ(s.FName(4), "Mine|4");
    EXPECT_EQ(s.Path(4), "/usr/bin/eog");
    EXPECT_EQ(Get(s, "Mine", "FilePath"), "/home/u/mine");
    EXPECT_EQ(Get(s, "BtnNo", "4"), "4");
    EXPECT_EQ(Get(s, "BtnNo", "5"), "0");  // pointed at the removed program
    EXPECT_EQ(Get(s, "BtnNo", "6"), "<missing>");
    EXPECT_EQ(Get(s, "ApInfo", "ApNumber"), "5");
    EXPECT_EQ(Get(s, "ApInfo", "DefaultNumber"), "4");
    EXPECT_EQ(Get(s, "5", "FName"), "<missing>");
    // Copy values the user had survive; keys the old file lacked keep their defaults, not "0".
    EXPECT_EQ(Get(s, "copy", "1"), "2");
    EXPECT_EQ(Get(s, "copy21", "CopyPage"), "3");
    EXPECT_EQ(Get(s, "copy21", "Scale"), "100");
    // Keys an old entry lacked are not written as "0".
    EXPECT_EQ(Get(s, "Mine", "Contrast"), "<missing>");
    EXPECT_EQ(Get(s, "Email", "FilePath"), "/pics/Taskloom");
    Uninstall("Winword.exe");
}

TEST(SettingsMerge, MissingDefaultNumberCountsAsThree) {
    const auto s = WriteSettings("nodefault.ini",
                                 "[version]\nini=1.0\n[ApInfo]\nApNumber=4\n"
                                 "[0]\nDName=To File\n[1]\nDName=Email\n[2]\nDName=Paint\n"
                                 "[3]\nFName=Scans|3\nDName=Scans\nPath=/usr/bin/eog\n");
    ASSERT_EQ(SettingsStartup(s.file(), DetectDefaults("/pics")), StartupOutcome::Merged);
    EXPECT_EQ(s.FName(3), "Scans|3");  // kept as a user entry, not dropped or doubled
    EXPECT_EQ(Get(s, "ApInfo", "ApNumber"), "4");
}

TEST(SettingsStartupTest, FileWithoutVersionIsReplacedByTheDefaults) {
    const auto s = WriteSettings("old.ini", "[ApInfo]\nApNumber=9\n[7]\nFName=Junk|7\n[Junk]\nFile=1\n");
    ASSERT_EQ(SettingsStartup(s.file(), DetectDefaults("/pics")), StartupOutcome::Rebuilt);
    EXPECT_EQ(Get(s, "ApInfo", "ApNumber"), "3");
    EXPECT_EQ(Get(s, "7", "FName"), "<missing>");
    EXPECT_EQ(Get(s, "Junk", "File"), "<missing>");
    EXPECT_EQ(Get(s, "version", "ini"), "1.0");
}

TEST(SettingsFile, NamedAfterTheUserOrIni) {
    EXPECT_EQ(SettingsFileNameFor("alice"), "alice.ini");
    EXPECT_EQ(SettingsFileNameFor(""), "ini.ini");
    EXPECT_EQ(SettingsFileNameFor("../x"), "ini.ini");
    EXPECT_EQ(SettingsFileNameFor(std::string(200, 'a')), std::string(119, 'a') + ".ini");
}

TEST(ScanDialog, SelectionByPanelButton) {
    const auto s = WriteSettings("dialog.ini",
                                 "[ApInfo]\nApNumber=5\n[0]\nFName=To File|0\n[3]\nFName=Word|3\n[4]\nFName=Mine|4\n"
                                 "[BtnNo]\n4=3\n5=9\n");
    ScanDialogModel m(s);
    const auto items = m.Items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].text, "To File");
    EXPECT_EQ(items[1].text, "Outlook Express");  // no name of its own
    EXPECT_EQ(items[4].text, "Mine");
    struct Case {
        int button, current, expected;
    } cases[] = {{2, 4, 1}, {3, 0, 1}, {1, 4, 4}, {4, 0, 3}, {5, 0, 0}, {6, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(m.SelectionFor(c.button, c.current), c.expected) << c.button;
    EXPECT_EQ(m.Ok(6, 2), 2);
    EXPECT_EQ(s.Get("BtnNo", "6"), "2");
}
