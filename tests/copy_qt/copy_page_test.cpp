// The copy page's window on Qt's offscreen platform: it shows the form,
// leaving a box bounds the value, OK writes the block. The screenshot is
// kept in the build folder (test-artifacts/).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/copy/copy_settings.h"
#include "app/copy/qt/copy_page_view.h"
#include "platform/locations/locations.h"

namespace {

namespace fs = std::filesystem;
using namespace tq482::copy;

// Builds the single QApplication on the first call and returns the same one afterwards. argc and
// argv are static because Qt keeps using them for as long as the application lives. The offscreen
// platform is set first, without overwriting a value already in the environment.
QApplication& App() {
    static int argc = 1;
    static char name[] = "test_copy_qt";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);  // lives as long as the process
    return *app;
}

TEST(CopyPageWindow, ShowsTheBlockBoundsWhatIsTypedAndOkWritesIt) {
    App();
    const fs::path file = tq482::platform::Locate(tq482::platform::Location::Root) / "copy-qt.ini";
    // Block 1 holds four copies at 125 percent; the checks below read those values back from the
    // controls.
    std::ofstream(file) << "[copy]\n1=1\n[copy11]\nCopyPage=4\nScale=125\n";
    TCopyPage page;
    page.Open(file, 1, "TQ482", 0);
    page.show();
    EXPECT_EQ(page.CopyCombox->currentIndex(), 1);
    EXPECT_EQ(page.CopyCSpinEdt->value(), 4);
    EXPECT_EQ(page.ScaleCSpinEdt->value(), 125);
    EXPECT_EQ(page.cbPrinters->currentText(), "TQ482");
    EXPECT_FALSE(page.cbPrinters->isEnabled());
    EXPECT_FALSE(page.PrinterOptBtn->isVisible());
    EXPECT_TRUE(page.ScaleCSpinEdt->isEnabled());

    // setValue alone does not emit editingFinished, so it is emitted by hand to run the page's
    // bounding: 900 comes back as 400, and 0 copies comes back as 1.
    page.ScaleCSpinEdt->setValue(900);
    emit page.ScaleCSpinEdt->editingFinished();
    EXPECT_EQ(page.ScaleCSpinEdt->value(), 400);
    page.CopyCSpinEdt->setValue(0);
    emit page.CopyCSpinEdt->editingFinished();
    EXPECT_EQ(page.CopyCSpinEdt->value(), 1);
    page.CollateCheck->setChecked(true);

    const fs::path dir = fs::path(TQ482_BINARY_DIR) / "test-artifacts";
    fs::create_directories(dir);
    EXPECT_TRUE(page.grab().save(QString::fromStdString((dir / "copy-page.png").string())));

    ASSERT_TRUE(page.Ok());
    // The block read back holds the bounded values, not the ones first typed.
    const CopyBlock b = ReadCopyBlock(file, 1, 1);
    EXPECT_EQ(b.copyPage, 1);
    EXPECT_EQ(b.scale, 400);
    EXPECT_TRUE(b.collate);

    TCopyPage nup;
    // With 2 in place of 1 and no printer name, scale and collate cannot be changed.
    nup.Open(file, 2, "", 0);
    EXPECT_FALSE(nup.ScaleCSpinEdt->isEnabled());
    EXPECT_FALSE(nup.CollateCheck->isEnabled());
}

}  // namespace
