// The phone book windows on Qt's offscreen platform: a download fills the
// lists, the entry editor's number edit refuses letters and a 41st digit with
// their messages, Enter stores the entry. A screenshot of the window is kept
// in the build folder (test-artifacts/) to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "app/phonebook/qt/phonebook_windows.h"
#include "tests/phonebook/fake_flash.h"

using namespace pb_test;

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "test_phonebook_qt";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: tearing Qt down during static destruction crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct Window {
    QApplication& app = App();
    FakeFlash flash;
    pb::PhoneBookSession session;
    std::vector<int> messages;
    pb::TPhBkForm form{session, &flash, [this](int text, pb::MessageKind) { messages.push_back(text); }};

    Window() {
        Table();
        flash.area1 = EmptyImage();
        PutRecord(flash.area1, 4, "ALICE", "0123-456", 100);
        PutRecord(flash.area1, 4 + 63, "X", "", 113);
        PutRecord(flash.area1, 0x2004 + 63 * 5, "BOB", "555", 5);
        flash.area1[0x4004 + 51] = 5;
        form.show();
        form.DownPHBKBtnClick();
    }
};

std::filesystem::path Artifact(const char* name) {
    const auto dir = std::filesystem::path(TQ482_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(dir);
    return dir / name;
}

}  // namespace

TEST(PhoneBookWindow, DownloadFillsTheListsAndEnablesUpload) {
    Window w;
    ASSERT_EQ(w.form.ListView1->topLevelItemCount(), 12);
    EXPECT_EQ(w.form.ListView1->topLevelItem(0)->text(1), "ALICE");
    EXPECT_EQ(w.form.ListView1->topLevelItem(1)->text(1), "Group2");
    EXPECT_EQ(w.form.ListView2->topLevelItem(5)->text(2), "555");
    EXPECT_TRUE(w.form.UploadBtn->isEnabled());
    EXPECT_TRUE(w.form.ListView1->isEnabled());
    w.form.Tabs->setCurrentIndex(0);
    EXPECT_TRUE(w.form.grab().save(QString::fromStdString(Artifact("phonebook-window.png").string())));
    // A failed download reports 61095 and leaves nothing to upload.
    w.flash.failRead = true;
    w.form.DownPHBKBtnClick();
    EXPECT_EQ(w.messages, std::vector<int>{61095});
    EXPECT_FALSE(w.form.UploadBtn->isEnabled());
    w.form.UploadBtnClick();
    EXPECT_TRUE(w.flash.writes.empty());
}

TEST(PhoneBookWindow, NumberEditRefusesLettersAndTheFortyFirstDigit) {
    Window w;
    pb::TEditForm* ed = w.form.OpenEditor(false, 5, /*modal=*/false);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->NameEdt->text(), "BOB");
    EXPECT_EQ(ed->NumberEdt->text(), "555");
    QTest::keyClick(ed->NumberEdt, Qt::Key_A);
    EXPECT_EQ(ed->NumberEdt->text(), "555");
    EXPECT_EQ(w.messages, std::vector<int>{61097});
    ed->NumberEdt->setText("");
    ed->model().Open("BOB", "");
    QTest::keyClicks(ed->NumberEdt, QString(40, '7'));
    EXPECT_EQ(ed->NumberEdt->text().size(), 40);
    QTest::keyClick(ed->NumberEdt, Qt::Key_7);
    EXPECT_EQ(ed->NumberEdt->text().size(), 40);
    EXPECT_EQ(w.messages, (std::vector<int>{61097, 61199}));
    QTest::keyClick(ed->NumberEdt, Qt::Key_Backspace);  // always taken
    EXPECT_EQ(ed->NumberEdt->text().size(), 39);
    EXPECT_TRUE(ed->grab().save(QString::fromStdString(Artifact("phonebook-editor.png").string())));
    QTest::keyClick(ed->NumberEdt, Qt::Key_Return);
    EXPECT_EQ(w.session.model().speedDial[5].number, std::string(39, '7'));
    EXPECT_EQ(w.form.ListView2->topLevelItem(5)->text(2).size(), 39);
    EXPECT_EQ(w.messages.size(), 2u);  // Enter only stored the entry
}
