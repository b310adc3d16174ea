// The scan job plugged into the shell: a panel scan runs it with the
// destination's settings against the in-process scanner simulator and the
// progress window, a later hand-off message gives its page to another
// destination; Escape in the progress window sets the cancel flag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/taskloom/jobs.h"
#include "app/taskloom/status_form.h"
#include "app/taskloom/windows.h"
#include "platform/clock/clock.h"
#include "scanner/api/driver.h"
#include "scanner/binding/cobalt_binding.h"
#include "scanner/transport/driver_lock.h"
#include "sim/scanner/sim_scanner.h"
#include "tests/taskloom/settings_fixture.h"
#include "tests/taskloom/shell_fakes.h"

using namespace tq482::app;
using namespace taskloom_test;

namespace {

namespace fs = std::filesystem;

QApplication& App() {
    static int argc = 1;
    static char name[] = "test_taskloom_qt";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    PrivatePictures();
    static QApplication* app = QApplication::instance() ? static_cast<QApplication*>(QApplication::instance())
                                                        : new QApplication(argc, argv);
    return *app;
}

// The shell's driver bound to the driver linked into the test, connected to
// an in-process simulator.
struct SimDriver : FakeDriver {
    tq482::sim::SimScanner sim{[] {
        tq482::sim::SimConfig c;
        c.sensor.ideal = true;
        return c;
    }()};
    tq482::scanner::CobaltLibrary lib;
    SimDriver() {
        tq482::scanner::SetDriverBus(sim.MakeBus());
        tq482::scanner::DriverLock::Process().SetWaitMs(200);
#define TQ482_BIND_STATIC(name) lib.name = &::name;
        TQ482_COBALT_BOUND_EXPORTS(TQ482_BIND_STATIC)
#undef TQ482_BIND_STATIC
        ::InitializeDriver();
        ::InitializeScanner();
    }
    ~SimDriver() override {
        ::TerminateDriver();
        tq482::scanner::SetDriverBus(nullptr);
    }
    tq482::scanner::CobaltLibrary* Library() override { return &lib; }
};

std::string Artifact(const char* name) {
    const auto dir = fs::path(TQ482_BINARY_DIR) / "test-artifacts";
    fs::create_directories(dir);
    return (dir / name).string();
}

}  // namespace

TEST(TaskloomScanJob, PanelScanWritesTheDestinationsFiles) {
    QApplication& app = App();
    (void)app;
    tq482::platform::VirtualClock clock;
    tq482::platform::ScopedClock scoped(clock);
    const fs::path root = tq482::platform::Locate(tq482::platform::Location::Root);
    const fs::path folder = root / "scans";
    fs::remove_all(folder);
    // A stand-in for the desktop's opener records what the hand-off opens.
    fs::create_directories(root / "bin");
    {
        std::ofstream(root / "bin" / "xdg-open") << "#!/bin/sh\necho \"$@\" > '" << (root / "opened").string() << "'\n";
    }
    fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", ((root / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    const std::string settings = "[version]\nini=1.0\n[ApInfo]\nApNumber=3\nDefaultNumber=3\n[Docu]\nFind=1\n"
                                 "[0]\nFName=To File|0\nDName=To File\nName=Scan to File\nFormat=1\n"
                                 "[To File]\nFilePath=" + folder.string() +
                                 "\nFile=2\nImageType=0\nScanSize=4\nResolution=0\n"
                                 "[1]\nFName=Email|1\nDName=Email\nName=E-mail\nFormat=1\n"
                                 "[2]\nFName=Paint|2\nDName=Paint\nName=Paint\nFormat=-1\n";
    AppState state;
    SimDriver driver;
    std::vector<int> messages;
    MessageReporter reporter{[&](const Message& m) { messages.push_back(m.textNumber ? m.textNumber : m.deviceCode); }};
    TaskloomWindows view{false};
    JobHooks hooks;
    InstallJobs(hooks, &view.panel);
    ASSERT_TRUE(hooks.scan);
    Shell shell(state, WriteSettings("scanjob.ini", settings), driver, reporter, view, hooks);
    view.SetShell(&shell);
    view.panel.Start();
    shell.RunScan(0);
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(fs::is_directory(folder));
    const std::vector<fs::path> files{fs::directory_iterator(folder), fs::directory_iterator()};
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".tif");
    std::ifstream opened(root / "opened");
    std::string line;
    std::getline(opened, line);
    EXPECT_EQ(line, folder.string());  // destination 0 shows its folder

    // The device's "hand on" message gives the same page to Paint (no
    // program set: the desktop's choice opens it).
    shell.ScanDialogMessage(2, DialogAction::HandOff);
    std::ifstream again(root / "opened");
    std::getline(again, line);
    EXPECT_EQ(line, files[0].string());
}

TEST(TaskloomScanJob, EscapeInTheProgressWindowCancels) {
    App();
    AppState state;
    MessageReporter reporter{[](const Message&) {}};
    TStatusForm form(state, reporter, nullptr);
    form.SetStatusLine("Scanning image...Page 1");
    form.SetPathLine("Scan to /home/u/Scans");
    form.SetProgress(40);
    form.show();
    EXPECT_FALSE(form.CancelRequested());
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.CancelRequested());
    EXPECT_TRUE(form.isVisible());  // the job closes it, not the key
    form.SetWarmUpSeconds(30);
    EXPECT_EQ(form.StatusText->text(), "30");
    EXPECT_TRUE(form.grab().save(QString::fromStdString(Artifact("scan_progress.png"))));
    form.SetWarmUpSeconds(-1);
    EXPECT_FALSE(form.StatusText->isVisible());
    form.ClearCancel();
    EXPECT_FALSE(state.cancelRequested);
}
