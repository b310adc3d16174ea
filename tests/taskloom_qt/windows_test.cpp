// Taskloom's windows on Qt's offscreen platform: the panel's rows reach the
// shell, the scan dialog is prepared as the menus ask and starts the scan on
// OK, the editor deletes a user destination, the preferences dialog refuses
// a nine-character name. Screenshots of each window are kept in the build
// folder (test-artifacts/) to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/taskloom/windows.h"
#include "app/texts/texts.h"
#include "tests/taskloom/settings_fixture.h"
#include "tests/taskloom/shell_fakes.h"

using namespace tq482::app;
using namespace taskloom_test;

namespace {

// The setenv call passes 0 for overwrite, so a platform already chosen in the environment is kept.
// The function-local static creates the application only on the first call, and every test shares
// it.
QApplication& App() {
    static int argc = 1;
    static char name[] = "test_taskloom_qt";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    PrivatePictures();
    static QApplication* app = new QApplication(argc, argv);  // never destroyed (see phone book tests)
    return *app;
}

// Five destinations, with DefaultNumber=4. BtnNo maps panel button 4 to entry 3 and button 5 to
// entry 4, which is why the first user row shows Word and the second shows Viewer.
const char* kSettings =
    "[version]\nini=1.0\n[ApInfo]\nApNumber=5\nDefaultNumber=4\n[Docu]\nFind=1\n"
    "[0]\nFName=To File|0\nDName=To File\nName=Scan to File\nFormat=1\n[To File]\nFilePath=/home/u/Scans\n"
    "[1]\nFName=Email|1\nDName=Email\nName=E-mail\nFormat=1\n"
    "[2]\nFName=Paint|2\nDName=Paint\nName=Paint\nPath=/usr/bin/pinta\nFormat=-1\n"
    "[3]\nFName=Word|3\nDName=Word\nName=Word processor\nPath=/usr/bin/lowriter\nOffice=0\nFormat=-1\n"
    "[Word]\nImageType=1\nResolution=1\n"
    "[4]\nFName=Viewer|4\nDName=Viewer\nName=Image viewer\nPath=/usr/bin/eog\nFormat=1\n"
    "[Viewer]\nImageType=2\nScanSize=1\n"
    "[BtnNo]\n4=3\n5=4\n";

// The members are built in declaration order. app comes first, so the QApplication exists before
// TaskloomWindows creates widgets, and shell comes last, because its initializer takes state,
// driver, reporter and view. Only the scan hook is set; it records each order, so clicks can be
// checked without scanning.
struct Windows {
    QApplication& app = App();
    AppState state;
    FakeDriver driver;
    std::vector<int> messages;
    MessageReporter reporter{[this](const Message& m) { messages.push_back(m.textNumber); }};
    std::vector<ScanOrder> scans;
    TaskloomWindows view{false};
    Shell shell;

    explicit Windows(const char* file)
        : shell(state, WriteSettings(file, kSettings), driver, reporter, view,
                JobHooks{[this](Shell&, const ScanOrder& o) { scans.push_back(o); }, nullptr, nullptr}) {
        // The view needs its shell before the panel starts, because the panel's rows forward
        // clicks to it.
        view.SetShell(&shell);
        view.panel.Start();
        // firstShow is set after Start, so the panel test can check that showing the panel clears
        // it.
        state.firstShow = true;
    }
};

// The folder is created on every call, so any test can save first.
std::string Artifact(const char* name) {
    const auto dir = std::filesystem::path(TQ482_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

void Save(QWidget& w, const char* name) {
    // A failed save is reported but does not stop the test.
    EXPECT_TRUE(w.grab().save(QString::fromStdString(Artifact(name)))) << name;
}

}  // namespace

TEST(TaskloomPanel, ShowsTheRowsAndForwardsClicks) {
    Windows w("panel.ini");
    w.view.panel.show();
    EXPECT_FALSE(w.state.firstShow);
    EXPECT_EQ(w.view.panel.ScanLbl->text(), "Scan");
    EXPECT_TRUE(w.view.panel.UserRows[0]->label->text().contains("Word"));
    EXPECT_TRUE(w.view.panel.UserRows[1]->label->text().contains("Viewer"));
    EXPECT_EQ(w.view.panel.BtnImg2->toolTip(), "/home/u/Scans");
    EXPECT_TRUE(w.view.panel.ExitBtn->isVisible());  // no notification area offscreen
    EXPECT_TRUE(w.view.panel.FaxImage->isHidden());
    Save(w.view.panel, "taskloom-panel.png");

    // Hover feedback: the row's marker and its section's header.
    w.view.panel.Hover(HoverAt(PanelRegion::CopyRow, 2));
    EXPECT_TRUE(w.view.panel.CopyRows[1]->marker->isVisible());
    EXPECT_FALSE(w.view.panel.CopyRows[0]->marker->isVisible());
    EXPECT_FALSE(w.view.panel.BtnImg1->marker->isVisible());
    EXPECT_FALSE(w.view.panel.CopyLbl->styleSheet().isEmpty());
    EXPECT_TRUE(w.view.panel.ScanLbl->styleSheet().isEmpty());
    Save(w.view.panel, "taskloom-panel-hover.png");
    w.view.panel.Hover(HoverAt(PanelRegion::Background));
    EXPECT_FALSE(w.view.panel.CopyRows[1]->marker->isVisible());

    // BtnImg2 is the file row; its tooltip above is the To File folder, and the click scans to
    // destination 0.
    QTest::mouseClick(w.view.panel.BtnImg2, Qt::LeftButton);
    // The second user row is panel button 5, which BtnNo maps to destination 4.
    QTest::mouseClick(w.view.panel.UserRows[1], Qt::LeftButton);
    ASSERT_EQ(w.scans.size(), 2u);
    EXPECT_EQ(w.scans[0].destination, 0);
    EXPECT_EQ(w.scans[1].destination, 4);
    EXPECT_EQ(w.scans[1].panelButton, 5);
}

TEST(TaskloomScanDialog, PreparedByTheMenusAndStartsTheScanOnOk) {
    Windows w("dialog.ini");
    TMainForm& d = w.view.scanDialog;
    // User4 opens the dialog on panel button 4, whose BtnNo entry 3 becomes the selected item.
    d.Prepare(SetupForMenu(ConfigMenu::User4, w.shell.settings()));
    ASSERT_EQ(d.FuncCombox->count(), 5);
    EXPECT_EQ(d.FuncCombox->currentIndex(), 3);
    EXPECT_EQ(d.windowTitle(), "Application");
    EXPECT_TRUE(d.FuncCombox->isEnabled());
    d.show();
    Save(d, "taskloom-scan-dialog.png");
    d.FuncCombox->setCurrentIndex(4);
    w.state.panelMode = PanelMode::ButtonScan;
    // OK starts the scan to the chosen entry 4 and writes that choice back to BtnNo 4, replacing
    // 3.
    QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    ASSERT_EQ(w.scans.size(), 1u);
    EXPECT_EQ(w.scans[0].destination, 4);
    EXPECT_EQ(w.shell.settings().Get("BtnNo", "4"), "4");

    // Copy2 hides the destination list and shows only the second settings tab.
    d.Prepare(SetupForMenu(ConfigMenu::Copy2, w.shell.settings()));
    d.show();
    EXPECT_FALSE(d.FuncCombox->isVisible());
    EXPECT_TRUE(d.Pages->isTabVisible(1));
    EXPECT_FALSE(d.Pages->isTabVisible(0));
    Save(d, "taskloom-scan-dialog-copy.png");
    d.hide();
}

TEST(TaskloomEditor, ListsDestinationsAndDeletesAUserEntry) {
    Windows w("editor.ini");
    TEditApForm& e = w.view.editForm;
    int asked = 0;
    // The confirmation is replaced so no modal question blocks the test. It counts the calls and
    // always agrees.
    e.confirmDelete = [&] { return ++asked > 0; };
    e.show();
    ASSERT_EQ(e.ApListView->topLevelItemCount(), 5);
    EXPECT_EQ(e.ApListView->topLevelItem(4)->text(1), "Viewer");
    EXPECT_EQ(e.ApListView->topLevelItem(4)->text(2).toStdString(), Text(61006));
    e.SelectRow(3);
    EXPECT_TRUE(e.ModifyBtn->isEnabled());
    // Row 3 is a default application and row 4 a user entry. Only the user entry can be deleted,
    // while both can be modified.
    EXPECT_FALSE(e.DeleteBtn->isEnabled());  // a default application
    e.SelectRow(4);
    EXPECT_TRUE(e.DeleteBtn->isEnabled());
    Save(e, "taskloom-editor.png");
    QTest::mouseClick(e.DeleteBtn, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(e.ApListView->topLevelItemCount(), 4);
    // Panel button 5 pointed at the deleted entry 4, so it falls back to 0.
    EXPECT_EQ(w.shell.settings().Get("BtnNo", "5"), "0");
    e.hide();
}

TEST(TaskloomPreferences, EditsADestinationAndRefusesLongNames) {
    Windows w("prefs.ini");
    TSetupForm& s = w.view.setupForm;
    s.OpenEdit(3);
    s.show();
    EXPECT_EQ(s.LcdNameEdt->text(), "Word");
    EXPECT_EQ(s.FileTypeCombx->count(), 2);  // BMP, JPEG for a word processor in grey
    EXPECT_EQ(s.ResolutionCombx->count(), 2);
    EXPECT_TRUE(s.ContrastBar->isEnabled());
    Save(s, "taskloom-preferences.png");
    // The typed text is appended to "Word". Apply is still enabled, so the refusal comes only on
    // Apply, as message 61039, and the stored name stays "Word".
    QTest::keyClicks(s.LcdNameEdt, "Processor");  // "WordProcessor": 13 characters
    EXPECT_TRUE(s.ApplyBtn->isEnabled());
    QTest::mouseClick(s.ApplyBtn, Qt::LeftButton);
    EXPECT_EQ(w.messages, std::vector<int>{61039});
    EXPECT_EQ(w.shell.settings().DName(3), "Word");

    // The copy block page hides the name page and disables the image type choice.
    s.OpenCopyBlock(4, 0);
    EXPECT_FALSE(s.NamePage->isVisible());
    EXPECT_FALSE(s.ImageTypeCombx->isEnabled());
    Save(s, "taskloom-preferences-copy.png");
    s.hide();
}
