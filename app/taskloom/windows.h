// The program's windows as the shell's view: the panel, the scan dialog,
// the setup dialogs and the phone book, created at start-up and kept until
// exit.
#pragma once
#include <memory>

#include "app/core/shell.h"
#include "app/taskloom/logo_form.h"
#include "app/taskloom/main_form.h"

namespace tq482::app {

class TaskloomWindows : public ShellView {
public:
    explicit TaskloomWindows(bool trayAvailable);
    ~TaskloomWindows() override;
    void SetShell(Shell* shell);

    void ShowPanel() override;
    void HidePanel() override;
    bool BusyWindowOpen() override;
    void OpenScanDialog(const ScanDialogSetup& setup) override;
    void OpenApplicationEditor() override;
    void OpenPhoneBook() override;
    void SetConnectionCaption(int text) override;
    void RefreshUserRows() override;
    void Quit() override;

    // Called at the panel's first show (the polling thread starts there).
    std::function<void()> onFirstShow;

    TLogoForm panel;
    TMainForm scanDialog;

private:
    Shell* shell_ = nullptr;
};

}  // namespace tq482::app
