// The program's windows as the shell's view: the panel, the scan dialog,
// the setup dialogs and the phone book, created at start-up and kept until
// exit.
#pragma once
#include <memory>

#include "app/core/shell.h"
#include "app/phonebook/model/exchange.h"
#include "app/taskloom/logo_form.h"
#include "app/taskloom/main_form.h"
#include "app/taskloom/setup_forms.h"

namespace tq482::phonebook {
class TPhBkForm;
}

namespace tq482::app {

// The phone book's flash exchange over the shell's connected driver.
class DriverFlashDevice : public phonebook::FlashDevice {
public:
    explicit DriverFlashDevice(ScannerDriver& driver) : driver_(driver) {}
    int ReadFlashRAMInfo(uint8_t directory[40]) override;
    int ReadFlashRAMData(void* buffer, uint32_t length, int area) override;
    int WriteFlashRAMData(const void* data, uint32_t length, int area) override;

private:
    ScannerDriver& driver_;
};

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

    TLogoForm panel;
    TMainForm scanDialog;
    TSetupForm setupForm;
    TEditApForm editForm;

private:
    Shell* shell_ = nullptr;
    std::unique_ptr<DriverFlashDevice> flash_;
    std::unique_ptr<phonebook::PhoneBookSession> phoneBookSession_;
    phonebook::TPhBkForm* phoneBook_ = nullptr;
};

}  // namespace tq482::app
