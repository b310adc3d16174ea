#include "app/taskloom/windows.h"

#include <QApplication>
#include <QMessageBox>

#include "app/texts/texts.h"

namespace tq482::app {

TaskloomWindows::TaskloomWindows(bool trayAvailable) : panel(trayAvailable), scanDialog(&panel) {}

TaskloomWindows::~TaskloomWindows() = default;

void TaskloomWindows::SetShell(Shell* shell) {
    shell_ = shell;
    panel.shell = shell;
    scanDialog.shell = shell;
}

void TaskloomWindows::ShowPanel() { panel.ShowPanel(); }

void TaskloomWindows::HidePanel() {
    if (panel.trayAvailable) panel.hide();
}

bool TaskloomWindows::BusyWindowOpen() {
    // A modal window of ours (progress, editor, preferences, scan dialog).
    return scanDialog.isVisible() || QApplication::activeModalWidget() != nullptr;
}

void TaskloomWindows::OpenScanDialog(const ScanDialogSetup& setup) {
    scanDialog.Prepare(setup);
    scanDialog.exec();
    if (shell_->state().panelMode != PanelMode::ButtonScan && !shell_->state().firstShow) panel.RefreshUserRows();
}

void TaskloomWindows::OpenApplicationEditor() {}

void TaskloomWindows::OpenPhoneBook() {}

void TaskloomWindows::SetConnectionCaption(int text) { panel.SetConnectionCaption(text); }

void TaskloomWindows::RefreshUserRows() { panel.RefreshUserRows(); }

void TaskloomWindows::Quit() { QApplication::exit(0); }

}  // namespace tq482::app
