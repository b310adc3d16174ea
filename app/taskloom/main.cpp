// Taskloom: the device's desktop companion. One instance runs per user; a
// later start hands its command line to it ("0" ends the running one, any
// other brings its panel up) and exits 0.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/core/polling.h"
#include "app/core/shell.h"
#include "app/scan/twain_store.h"
#include "app/settings/defaults.h"
#include "app/settings/settings.h"
#include "app/taskloom/jobs.h"
#include "app/taskloom/single_instance.h"
#include "app/taskloom/windows.h"
#include "platform/hid/hid.h"

namespace {

// Prints the usage text to the given stream; main calls it for --help.
void Usage(FILE* out) {
    std::fputs(
        "Usage: Taskloom [0]\n"
        "The device's companion: a button panel in the notification area that\n"
        "scans, copies and keeps the fax phone book, and answers the device's\n"
        "own buttons. One instance runs at a time: started again it shows the\n"
        "running panel; `Taskloom 0` ends the running instance.\n"
        "The device is TQ482_DEVICE (sim:/path/to/socket for the simulator),\n"
        "else the device on USB.\n",
        out);
}

}  // namespace

// The --help check runs before any Qt setup and wins wherever the argument appears.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help")) {
            Usage(stdout);
            return 0;
        }
    using namespace tq482::app;
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("Taskloom");
    QApplication::setApplicationDisplayName("Taskloom");
    // The panel hides to the tray and dialogs come and go, so closing the last visible window must
    // not end the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList args = QApplication::arguments();
    // Drops the program path, so args holds only the user's arguments; these are what HandOver
    // sends to the running instance.
    args.removeFirst();

    SingleInstance instance;
    // Claim fails when another instance already holds the claim. If the hand-over succeeds, this
    // process ends with 0; if it gets no answer, it ends with 1.
    if (!instance.Claim()) {
        if (instance.HandOver(args)) return 0;
        std::fputs("Taskloom: another instance runs but does not answer\n", stderr);
        return 1;
    }

    AppState state;
    state.settingsPath = SettingsPath();
    std::error_code ec;
    const auto saveFolder = DefaultSaveFolder();
    std::filesystem::create_directories(saveFolder, ec);
    // A failed settings startup is reported on stderr but is not fatal, and the program runs on.
    if (SettingsStartup(state.settingsPath, DetectDefaults(saveFolder)) == StartupOutcome::Failed)
        std::fprintf(stderr, "Taskloom: cannot write the settings file %s\n", state.settingsPath.c_str());

    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    TaskloomWindows windows(tray);
    // Every message becomes an application-modal box parented to the scan dialog. Its icon is
    // Critical for errors, Warning for warnings and Information otherwise, and once the box closes
    // the panel is scheduled for a repaint.
    MessageReporter reporter([&windows](const Message& m) {
        QMessageBox box(m.kind == MessageKind::Error     ? QMessageBox::Critical
                        : m.kind == MessageKind::Warning ? QMessageBox::Warning
                                                         : QMessageBox::Information,
                        "Taskloom", QString::fromStdString(m.text), QMessageBox::Ok, &windows.scanDialog);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        windows.panel.update();
    });
    // The driver's key: a test write decides whether the store falls back to
    // its file; the driver's path (DLLPATH) when its installation named one.
    scan::TwainStore twain;
    twain.WriteText("TESTNTFS", "OK");
    std::string driverPath;
    if (!twain.ReadText("DLLPATH", driverPath) || driverPath.empty()) driverPath = "libcobalt.so";
    CobaltDriver driver(driverPath);
    JobHooks hooks;
    InstallJobs(hooks, &windows.panel);
    Shell shell(state, Settings(state.settingsPath), driver, reporter, windows, hooks);
    // The windows are built before the shell, so they receive its pointer here, before panel.Start
    // installs hooks that use it.
    windows.SetShell(&shell);

    windows.panel.Start();
    // Connects once up front. The flag set next makes the first showEvent run FirstShow.
    shell.Connect();
    state.firstShow = true;

    PollingThread::Seams seams;
    seams.bus = tq482::platform::hid::DefaultHidBus();
    // The polling thread hands work over through a queued invocation on the panel, so its
    // callbacks run in the GUI event loop rather than on the polling thread.
    seams.post = [&windows](std::function<void()> fn) {
        QMetaObject::invokeMethod(&windows.panel, std::move(fn), Qt::QueuedConnection);
    };
    seams.connect = [&shell] { return shell.Connect(); };
    seams.caption = [&windows](int text) { windows.SetConnectionCaption(text); };
    PollingThread polling(state, shell.settings(), driver, seams, [&shell] { return &shell; });
    polling.Start();

    // Only the exact single argument "0", with the panel not minimized, ends the instance through
    // the scan dialog's exit. Anything else shows the panel, including "0" while minimized and an
    // empty argument list.
    instance.onCommandLine = [&shell, &windows](const QStringList& line) {
        if (line == QStringList{"0"} && !windows.panel.isMinimized()) {
            shell.ScanDialogMessage(0, DialogAction::Exit);
        } else {
            windows.ShowPanel();
        }
    };

    windows.panel.show();
    const int rc = QApplication::exec();
    // The polling thread is stopped after the event loop returns and before the shell and windows
    // it refers to go out of scope.
    polling.Stop();
    return rc;
}
