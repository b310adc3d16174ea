// The document sheet as a user meets it: opened through the UI module's entry
// point on Qt's offscreen platform, driven through its widgets, closed with
// OK; the resulting record is checked and a screenshot kept
// (<build>/test-artifacts/sheet-layout.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "common/devmode/devmode.h"
#include "platform/module/module.h"
#include "ui/module/ui_entry.h"

namespace {

// Drives the document sheet from start to finish. A test calls DrvDocumentProperties with
// DM_PROMPT, which blocks in the sheet's modal loop, so the interaction is queued beforehand with
// QTimer::singleShot(0, ...) and runs inside that loop against QApplication::activeModalWidget().
// Widgets are found by their object names. Each lambda captures the test's locals by reference and
// records what it saw for checks made after the call returns. App creates a single QApplication on
// the offscreen platform for the whole process, and Artifacts creates and returns the screenshot
// folder.
std::filesystem::path Artifacts() {
    const auto dir = std::filesystem::path(TQ482_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(dir);
    return dir;
}

QApplication& App() {
    static int argc = 1;
    static char name[] = "sheet_window_test";
    static char* argv[] = {name, nullptr};
    // The platform variable must be set before the QApplication is built, so it is set in the same
    // one-time initializer. argc and argv are static because QApplication keeps referring to them
    // for its lifetime.
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

TEST(SheetWindow, ScaleTypedThenFourUpReachesTheRecordOnOk) {
    App();
    tq482::platform::ModuleHandle module = tq482::platform::LoadModule(TQ482FUI_PATH);
    ASSERT_NE(module, nullptr) << tq482::platform::LastModuleError();
    auto props = reinterpret_cast<decltype(&DrvDocumentProperties)>(
        tq482::platform::GetModuleSymbol(module, "DrvDocumentProperties"));
    ASSERT_NE(props, nullptr);

    DRVDEVMODE in;
    SetDefaultDevMode(&in, u"TQ482", true);
    DRVDEVMODE out{};
    QString shownAfterTyping, shownAfterFourUp;
    bool scaleEnabledAfterFourUp = true;
    bool driven = false;
    // This runs once the modal loop inside props has started. Any early return leaves driven
    // false, and the assertion after the call then fails.
    QTimer::singleShot(0, [&] {
        QWidget* sheet = QApplication::activeModalWidget();
        if (!sheet) return;
        auto* tabs = sheet->findChild<QTabWidget*>("tabs");
        tabs->setCurrentIndex(2);  // Layout
        auto* scale = sheet->findChild<QLineEdit*>("ctl603");
        auto* nup = sheet->findChild<QComboBox*>("ctl600");
        if (!scale || !nup) return;
        scale->setFocus();
        scale->selectAll();
        // The field reads 400 straight after typing 500, before editingFinished is sent, so the
        // value is clamped as it is typed.
        QTest::keyClicks(scale, "500");
        shownAfterTyping = scale->text();
        // Emitted directly to run what leaving the field or pressing Return would run.
        emit scale->editingFinished();
        nup->setCurrentIndex(2);
        // setCurrentIndex alone does not emit activated, which Qt sends only on a user's choice,
        // so the signal is emitted by hand with the same index.
        emit nup->activated(2);  // 4 pages per sheet
        shownAfterFourUp = scale->text();
        scaleEnabledAfterFourUp = scale->isEnabled();
        QApplication::processEvents();
        sheet->grab().save(QString::fromStdString((Artifacts() / "sheet-layout.png").string()), "PNG");
        tabs->setCurrentIndex(0);
        QApplication::processEvents();
        sheet->grab().save(QString::fromStdString((Artifacts() / "sheet-basic.png").string()), "PNG");
        driven = true;
        QTest::mouseClick(sheet->findChild<QPushButton*>("ok"), Qt::LeftButton);
    });
    // This blocks until the sheet closes, then returns 1 for OK.
    const LONG r = props(nullptr, nullptr, u"TQ482", &out, sizeof out, &in, sizeof in, DM_PROMPT | DM_COPY);
    ASSERT_TRUE(driven);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(shownAfterTyping, "400") << "500 typed shows 400";
    EXPECT_EQ(shownAfterFourUp, "100");
    // Choosing four up resets scale to 100 and disables the field.
    EXPECT_FALSE(scaleEnabledAfterFourUp);
    EXPECT_EQ(out.pdm.NUP, 4u);
    EXPECT_EQ(out.pdm.ScaleRatio, 100);
    // dmSize 220 shows that a complete record was written.
    EXPECT_EQ(out.dm.dmSize, 220);
    EXPECT_TRUE(std::filesystem::exists(Artifacts() / "sheet-layout.png"));
    tq482::platform::FreeModule(module);
}

TEST(SheetWindow, NewTextWatermarkThroughItsDialog) {
    App();
    tq482::platform::ModuleHandle module = tq482::platform::LoadModule(TQ482AUI_PATH);
    ASSERT_NE(module, nullptr);
    auto props = reinterpret_cast<decltype(&DrvDocumentProperties)>(
        tq482::platform::GetModuleSymbol(module, "DrvDocumentProperties"));
    DRVDEVMODE out{};
    bool dialogSeen = false;
    QTimer::singleShot(0, [&] {
        QWidget* sheet = QApplication::activeModalWidget();
        if (!sheet) return;
        sheet->findChild<QTabWidget*>("tabs")->setCurrentIndex(3);
        // The dialog runs modally inside the click: it is driven from the
        // event loop it starts.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || dialog->objectName() != "pageDialog") return;
            dialogSeen = true;
            auto* name = dialog->findChild<QLineEdit*>("ctl700");
            auto* text = dialog->findChild<QLineEdit*>("ctl701");
            // Selecting the name first means the typed name replaces what the dialog filled in,
            // while the text is typed into the field as it stands.
            name->selectAll();
            QTest::keyClicks(name, "Urgent");
            QTest::keyClicks(text, "URGENT");
            QApplication::processEvents();
            dialog->grab().save(QString::fromStdString((Artifacts() / "sheet-text-watermark.png").string()), "PNG");
            QTest::mouseClick(dialog->findChild<QPushButton*>("ok"), Qt::LeftButton);
        });
        // The click opens the dialog and returns only after the nested timer has pressed the
        // dialog's OK.
        QTest::mouseClick(sheet->findChild<QPushButton*>("ctl652"), Qt::LeftButton);
        sheet->grab().save(QString::fromStdString((Artifacts() / "sheet-watermark.png").string()), "PNG");
        QTest::mouseClick(sheet->findChild<QPushButton*>("ok"), Qt::LeftButton);
    });
    EXPECT_EQ(props(nullptr, nullptr, u"TQ482", &out, sizeof out, nullptr, 0, DM_PROMPT | DM_COPY), 1);
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(std::u16string(out.pdm.wmName), u"Urgent");
    EXPECT_EQ(std::u16string(out.pdm.wmString), u"URGENT");
    // The new watermark is text, so the image-watermark flag stays 0.
    EXPECT_EQ(out.pdm.WMBGEnable, 0u);
    tq482::platform::FreeModule(module);
}

TEST(SheetWindow, CancelLeavesTheOutputRecordAlone) {
    App();
    tq482::platform::ModuleHandle module = tq482::platform::LoadModule(TQ482AUI_PATH);
    ASSERT_NE(module, nullptr);
    auto props = reinterpret_cast<decltype(&DrvDocumentProperties)>(
        tq482::platform::GetModuleSymbol(module, "DrvDocumentProperties"));
    DRVDEVMODE out{};
    QTimer::singleShot(0, [] {
        if (QWidget* sheet = QApplication::activeModalWidget()) {
            auto* tabs = sheet->findChild<QTabWidget*>("tabs");
            tabs->setCurrentIndex(0);
            EXPECT_EQ(sheet->findChild<QWidget*>("ctl510"), nullptr) << "model A has no 1200-dpi radio";
            QTest::mouseClick(sheet->findChild<QPushButton*>("cancel"), Qt::LeftButton);
        }
    });
    // Cancel returns 2 and leaves out zeroed.
    EXPECT_EQ(props(nullptr, nullptr, u"TQ482", &out, sizeof out, nullptr, 0, DM_PROMPT | DM_COPY), 2);
    EXPECT_EQ(out.dm.dmSize, 0) << "nothing written on cancel";
    tq482::platform::FreeModule(module);
}

}  // namespace
