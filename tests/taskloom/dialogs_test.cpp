// The setup dialogs' rules: deleting a destination with what points at it,
// which rows may be deleted, display-name checks, the file-type lists and
// what Apply writes.
#include <gtest/gtest.h>

#include "app/settings/app_list_editor.h"
#include "app/settings/preferences.h"
#include "tests/taskloom/settings_fixture.h"

using namespace tq482::app;
using taskloom_test::WriteSettings;

namespace {

// Eight destinations: the fixed three, two defaults, three added by the user.
std::string EightEntries(const std::string& buttons) {
    // Rows 0 to 2 are fixed, 3 and 4 are defaults and 5 to 7 belong to the user; the delete test
    // relies on this split.
    std::string t = "[ApInfo]\nApNumber=8\nDefaultNumber=5\n[Docu]\nFind=1\n";
    const char* names[] = {"To File", "Email", "Paint", "Word", "Excel", "Aa", "Bb", "Cc"};
    for (int i = 0; i < 8; ++i) {
        // Every entry gets Format 1 except entry 6 (Bb), which gets 0, so a moved row can be
        // recognised by its Format.
        t += "[" + std::to_string(i) + "]\nFName=" + names[i] + "|" + std::to_string(i) + "\nDName=" + names[i] +
             "\nName=P" + std::to_string(i) + "\nPath=/bin/p" + std::to_string(i) + "\nFormat=" +
             std::to_string(i == 6 ? 0 : 1) + "\n";
        // Each name has its own section with Resolution i % 3, so settings that follow a renamed
        // index can be identified (Cc has 7 % 3 = 1).
        t += "[" + std::string(names[i]) + "]\nResolution=" + std::to_string(i % 3) + "\n";
    }
    // The button lines map a button number to a destination index.
    return t + "[BtnNo]\n" + buttons;
}

}  // namespace

// Deleting Aa at 5 moves Bb to 5 and Cc to 6, removes [7] and [Aa], and remaps buttons: 4=5
// pointed at the deleted entry and becomes 0, 5=7 becomes 6, and 6=2 is untouched.
TEST(AppListEditorTest, DeleteMovesLaterEntriesWithTheirKeysAndRemapsButtons) {
    const auto s = WriteSettings("delete.ini", EightEntries("4=5\n5=7\n6=2\n"));
    AppListEditor editor(s);
    ASSERT_TRUE(editor.Delete(5));
    EXPECT_EQ(s.DestinationCount(), 7);
    EXPECT_EQ(s.FName(5), "Bb|5");
    EXPECT_EQ(s.Format(5), 0);  // the Format moved with its entry
    EXPECT_EQ(s.Path(5), "/bin/p6");
    EXPECT_EQ(s.FName(6), "Cc|6");
    EXPECT_EQ(s.Scan(6).resolution, 7 % 3);  // settings follow the name
    EXPECT_EQ(s.Get("7", "FName", "<missing>"), "<missing>");
    EXPECT_EQ(s.Get("Aa", "Resolution", "<missing>"), "<missing>");
    EXPECT_EQ(s.Get("BtnNo", "4"), "0");  // pointed at the deleted one
    EXPECT_EQ(s.Get("BtnNo", "5"), "6");
    EXPECT_EQ(s.Get("BtnNo", "6"), "2");
}

TEST(AppListEditorTest, OnlyUserEntriesMayBeDeletedAndNewStopsAtFifteen) {
    const auto s = WriteSettings("select.ini", EightEntries(""));
    AppListEditor editor(s);
    // Rows 0 to 4 cannot be removed; row 0 may still be modified.
    for (int row : {0, 2, 3, 4}) EXPECT_FALSE(editor.Select(row).remove) << row;
    for (int row : {5, 7}) EXPECT_TRUE(editor.Select(row).remove) << row;
    EXPECT_TRUE(editor.Select(0).modify);
    EXPECT_FALSE(editor.Delete(2));
    EXPECT_TRUE(editor.CanAddNew());
    // Raising the count to 15 is enough to block a new entry.
    s.SetInt("ApInfo", "ApNumber", 15);
    EXPECT_FALSE(editor.CanAddNew());
}

TEST(DisplayName, LengthCharactersAndSectionNames) {
    struct Case {
        const char* name;
        int refusal;
    } cases[] = {
        {"Scanner8", 0},   {"Scanner9x", 61039}, {"Äpfel", 0},  // characters, not bytes
        {"a|b", 61300},    {"[x]", 61300},       {"a=b", 61300}, {"a;b", 61300},
        {"copy", 61300},   {"Copy12", 61300},    {"ApInfo", 61300}, {"version", 61300}, {"12", 61300},
    };
    // Zero means accepted: a ninth character gives 61039, while separators and names like copy,
    // Copy12, ApInfo, version and 12 all give 61300.
    for (const auto& c : cases) EXPECT_EQ(CheckDisplayName(c.name), c.refusal) << c.name;
}

TEST(Preferences, NewDestinationChecksThenWritesAndSwitchesToEdit) {
    const auto s = WriteSettings("new.ini", EightEntries(""));
    std::vector<int> reports;
    // The callback collects each refusal code, so the test can see which check failed on each
    // Apply.
    PreferencesModel m(s, [&](int t) { reports.push_back(t); });
    m.OpenNew("/pics");
    m.SetText(SetupField::LcdName, "Nine char");
    m.SetText(SetupField::ProgramName, "Viewer");
    m.SetText(SetupField::ProgramPath, "/usr/bin/eog");
    // A refused Apply reports one code, moves the focus to the offending field and writes nothing,
    // so the count stays 8.
    EXPECT_FALSE(m.Apply());
    EXPECT_EQ(reports, std::vector<int>{61039});
    EXPECT_EQ(m.focus, SetupField::LcdName);
    EXPECT_EQ(s.DestinationCount(), 8);

    m.SetText(SetupField::LcdName, "Word");  // another destination's name
    EXPECT_FALSE(m.Apply());
    m.SetText(SetupField::ProgramName, "");
    m.SetText(SetupField::LcdName, "Eight ch");
    EXPECT_FALSE(m.Apply());
    // Each failed Apply adds exactly one code: the duplicate name gives 61300, and the empty
    // program name gives 61064.
    EXPECT_EQ(reports, (std::vector<int>{61039, 61300, 61064}));

    m.SetText(SetupField::ProgramName, "Viewer");
    ASSERT_TRUE(m.Apply());
    EXPECT_EQ(s.DestinationCount(), 9);
    // The new entry takes the next index, 8, with its name and index joined as in the other
    // entries.
    EXPECT_EQ(s.FName(8), "Eight ch|8");
    EXPECT_EQ(s.Format(8), 1);
    EXPECT_EQ(s.Scan(8).file, 2);  // position 2 of PDF, BMP, TIFF
    EXPECT_EQ(s.Scan(8).filePath, "/pics");
    // After a successful Apply the model switches to editing the row it just created.
    EXPECT_EQ(m.mode, SetupMode::EditDestination);
    EXPECT_EQ(m.row, 8);
}

TEST(Preferences, FileTypePositionToFileByFormatAndDestination) {
    const auto s = WriteSettings("types.ini",
                                 "[ApInfo]\nApNumber=5\n"
                                 "[3]\nDName=Tif\nName=T\nPath=/bin/t\nFormat=1\n[Tif]\nImageType=0\nFile Format=2\n"
                                 "[4]\nDName=Word\nName=W\nPath=/bin/w\nFormat=-1\nOffice=0\n[Word]\nImageType=1\n");
    PreferencesModel m(s, [](int) {});
    m.OpenEdit(3);
    // Format 1 offers PDF, BMP and TIFF.
    EXPECT_EQ(m.fileTypes, (std::vector{FileType::Pdf, FileType::Bmp, FileType::Tiff}));
    m.SetBrightness(3);
    ASSERT_TRUE(m.Apply());
    // The stored value stays TIFF after an unrelated brightness change.
    EXPECT_EQ(s.Scan(3).file, 2);  // TIFF

    m.OpenEdit(4);
    // Format -1 with image type 1 offers only BMP and JPEG.
    EXPECT_EQ(m.fileTypes, (std::vector{FileType::Bmp, FileType::Jpeg}));
    EXPECT_EQ(m.resolutionCount, 2);
    m.SetFileTypePosition(1);
    ASSERT_TRUE(m.Apply());
    // The file value is the type's own number, not its list position: JPEG at position 1 is stored
    // as 3.
    EXPECT_EQ(s.Scan(4).file, 3);  // JPEG
    EXPECT_EQ(s.Scan(4).fileFormat, 1);
}

TEST(Preferences, ImageTypeChangeRebuildsTheListsAndWarnsOnHighResolution) {
    const auto s = WriteSettings("change.ini", "[ApInfo]\nApNumber=4\n[3]\nDName=X\nName=X\nPath=/bin/x\nFormat=1\n"
                                               "[X]\nImageType=2\nFile Format=3\n");
    std::vector<int> reports;
    PreferencesModel m(s, [&](int t) { reports.push_back(t); });
    m.OpenEdit(3);
    EXPECT_EQ(m.fileTypes.size(), 4u);
    EXPECT_EQ(m.fileTypePos, 3);  // JPEG
    EXPECT_TRUE(m.contrastEnabled);
    m.SetContrast(4);
    m.SetImageType(0);
    // Switching to line art drops JPEG from the list, so the position moves to 1; the contrast is
    // reset to 0 and disabled.
    EXPECT_EQ(m.fileTypePos, 1);  // JPEG is not offered for line art
    EXPECT_EQ(m.contrast, 0);
    EXPECT_FALSE(m.contrastEnabled);
    m.SetResolution(2);
    // Resolution 2 reports 61183, yet the value is still taken.
    EXPECT_EQ(reports, std::vector<int>{61183});
    EXPECT_EQ(m.resolution, 2);
}

TEST(Preferences, FixedDestinationKeepsItsProgramPath) {
    // With the document application installed the first three rows keep their programs.
    const auto s = WriteSettings("fixed.ini", "[ApInfo]\nApNumber=3\n[Docu]\nFind=0\n"
                                              "[2]\nFName=Paint|2\nDName=Paint\nName=Paint\nPath=/usr/bin/pinta\nFormat=-1\n");
    PreferencesModel m(s, [](int) {});
    m.OpenEdit(2);
    EXPECT_FALSE(m.programPathEnabled);
    EXPECT_TRUE(m.showsDefaultPath);
    EXPECT_FALSE(m.fileTypeEnabled);  // line art on the paint destination: one type only
    m.SetFolder("/home/u/paint");
    ASSERT_TRUE(m.Apply());
    // The program path stays as it was while the new folder is written.
    EXPECT_EQ(s.Path(2), "/usr/bin/pinta");
    EXPECT_EQ(s.Scan(2).filePath, "/home/u/paint");
}

TEST(Preferences, CopyBlockWritesOnlyItsScanKeys) {
    const auto s = WriteSettings("copyblock.ini", "[copy21]\nCopyPage=2\nResolution=1\n");
    PreferencesModel m(s, [](int) {});
    m.OpenCopyBlock(2, 1);
    // The image type is fixed at 1 and locked for this block.
    EXPECT_EQ(m.imageType, 1);
    EXPECT_FALSE(m.imageTypeEnabled);
    EXPECT_EQ(m.resolution, 1);
    m.SetBrightness(-4);
    ASSERT_TRUE(m.Apply());
    EXPECT_EQ(s.Get("copy21", "Brightness"), "-4");
    EXPECT_EQ(s.Get("copy21", "CopyPage"), "2");
    // Apply writes the brightness and the fixed image type and keeps CopyPage as it was.
    EXPECT_EQ(s.Get("copy21", "ImageType"), "1");
}
