/*
 * Puts the shell's view on Qt windows. TaskloomWindows owns the panel, the scan dialog and both
 * setup dialogs as members parented to the panel; SetShell then hands each of them the shell and
 * builds the phone book form with a flash device over the driver. DriverFlashDevice forwards flash
 * RAM calls to the driver's library, returning 0 when no library is loaded. SetShell must run
 * before anything that uses shell_ or the phone book.
 */
#include "app/taskloom/windows.h"

#include <QApplication>
#include <QMessageBox>

#include "app/phonebook/qt/phonebook_windows.h"
#include "app/texts/texts.h"
#include "scanner/binding/cobalt_binding.h"

namespace tq482::app {

int DriverFlashDevice::ReadFlashRAMInfo(uint8_t directory[40]) {
    // 0 is returned without touching the buffer when the driver has no library.
    auto* lib = driver_.Library();
    return lib ? lib->ReadFlashRAMInfo(directory) : 0;
}

int DriverFlashDevice::ReadFlashRAMData(void* buffer, uint32_t length, int area) {
    auto* lib = driver_.Library();
    return lib ? lib->ReadFlashRAMData(buffer, length, area) : 0;
}

int DriverFlashDevice::WriteFlashRAMData(const void* data, uint32_t length, int area) {
    auto* lib = driver_.Library();
    return lib ? lib->WriteFlashRAMData(data, length, area) : 0;
}

TaskloomWindows::TaskloomWindows(bool trayAvailable)
    : panel(trayAvailable), scanDialog(&panel), setupForm(&panel), editForm(setupForm, &panel) {}

TaskloomWindows::~TaskloomWindows() = default;

void TaskloomWindows::SetShell(Shell* shell) {
    shell_ = shell;
    panel.shell = shell;
    scanDialog.shell = shell;
    setupForm.shell = shell;
    editForm.shell = shell;
    flash_ = std::make_unique<DriverFlashDevice>(shell->driver());
    phoneBookSession_ = std::make_unique<phonebook::PhoneBookSession>();
    // Parented to the panel, which deletes it under Qt's ownership rules; the phone book's message
    // kinds are mapped onto the app's own.
    phoneBook_ = new phonebook::TPhBkForm(
        *phoneBookSession_, flash_.get(),
        [shell](int text, phonebook::MessageKind kind) {
            shell->reporter().ReportText(text, kind == phonebook::MessageKind::Error     ? MessageKind::Error
                                               : kind == phonebook::MessageKind::Warning ? MessageKind::Warning
                                                                                         : MessageKind::Information);
        },
        &panel);
}

void TaskloomWindows::ShowPanel() { panel.ShowPanel(); }

void TaskloomWindows::HidePanel() {
    // Without a tray the panel stays visible, since it is the only way back into the program.
    if (panel.trayAvailable) panel.hide();
}

bool TaskloomWindows::BusyWindowOpen() {
    // A window of ours that a device request must not run under.
    return scanDialog.isVisible() || setupForm.isVisible() || editForm.isVisible() ||
           QApplication::activeModalWidget() != nullptr;
}

void TaskloomWindows::OpenScanDialog(const ScanDialogSetup& setup) {
    scanDialog.Prepare(setup);
    scanDialog.exec();
    // The panel rows are refreshed after the dialog closes, except in ButtonScan mode or before
    // the first show.
    if (shell_->state().panelMode != PanelMode::ButtonScan && !shell_->state().firstShow) panel.RefreshUserRows();
}

void TaskloomWindows::OpenApplicationEditor() {
    editForm.exec();
    // The rows and the scan dialog's list follow what the editor changed.
    scanDialog.ReloadDestinations();
    const int button = shell_->state().panelButton;
    // Only for panel buttons above 3 are the rows refreshed and the function combo set to that
    // button's selection, with the change handler run as if the user chose it.
    if (button > 3) {
        panel.RefreshUserRows();
        ScanDialogModel model(shell_->settings());
        scanDialog.FuncCombox->setCurrentIndex(model.SelectionFor(button, 0));
        scanDialog.FuncComboxChange();
    }
}

void TaskloomWindows::OpenPhoneBook() {
    // Does nothing until SetShell has created the form.
    if (phoneBook_) phoneBook_->exec();
}

void TaskloomWindows::SetConnectionCaption(int text) { panel.SetConnectionCaption(text); }

void TaskloomWindows::RefreshUserRows() { panel.RefreshUserRows(); }

void TaskloomWindows::Quit() { QApplication::exit(0); }

}  // namespace tq482::app
