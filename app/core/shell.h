// The utility's shell without a window: what the panel's rows, icons and
// menus do, what the private message (WM_USER + 2000) does in the scan
// dialog, and the exit. The window layer implements `ShellView` and calls
// these; every rule is testable without a display.
#pragma once
#include <array>
#include <string>

#include "app/core/app_state.h"
#include "app/core/driver.h"
#include "app/core/job_hooks.h"
#include "app/core/reporter.h"
#include "app/settings/settings.h"

namespace tq482::app {

// The private message number that crosses threads and instances.
inline constexpr int kWmTaskloom = 0x400 + 2000;

// Actions of the private message sent to the scan dialog (second parameter).
enum class DialogAction { Exit = 0, ScanToEntry = 1, OpenScanDialog = 2, Cancel = 3, HandOff = 4 };

// How the scan dialog is prepared before it is shown.
struct ScanDialogSetup {
    int title = 61070;            // text number
    int panelButton = 0;
    int selectDestination = -1;   // -1: the dialog's own rule (by panel button)
    bool listVisible = true;
    bool listEnabled = true;
    bool settingsPagesVisible = true;
    bool applicationPageShown = true;
    bool copyPageShown = false;
    int copyLayout = 0;           // copy menus
};

// The right-click "Configuration" menus of the panel's rows.
enum class ConfigMenu { File, Email, User4, User5, User6, Copy1, Copy2, Copy4 };

// What the panel shows for a user row.
struct UserRow {
    int destination = 0;
    std::string name;       // display part of the destination's FName
    std::string program;    // Path (for its icon); empty for destinations 0 and 1
};

class ShellView {
public:
    virtual ~ShellView() = default;
    virtual void ShowPanel() = 0;
    virtual void HidePanel() = 0;
    // A progress window, the application list editor, the preferences or
    // the scan dialog is on screen.
    virtual bool BusyWindowOpen() = 0;
    // Shows the scan dialog modally (returns when it closed); `launch`
    // starts the scan job with its selection when OK is pressed.
    virtual void OpenScanDialog(const ScanDialogSetup& setup) = 0;
    virtual void OpenApplicationEditor() = 0;
    virtual void OpenPhoneBook() = 0;
    // The "Connect Scanner" tray item: 61073 offline, 61074 ready.
    virtual void SetConnectionCaption(int text) = 0;
    virtual void RefreshUserRows() = 0;
    virtual void Quit() = 0;
};

class Shell {
public:
    Shell(AppState& state, Settings settings, ScannerDriver& driver, MessageReporter& reporter, ShellView& view,
          JobHooks hooks);

    AppState& state() { return state_; }
    const Settings& settings() const { return settings_; }
    ScannerDriver& driver() { return driver_; }
    const MessageReporter& reporter() const { return reporter_; }
    JobHooks& hooks() { return hooks_; }

    // Panel rows.
    void MailRowClick();
    void FileRowClick() { PanelScan(kButtonFile); }
    void UserRowClick(int k) { PanelScan(k); }  // 4, 5, 6
    void CopyRowClick(int layout);              // 1, 2, 4
    void ScanToSettingClick(bool fromIcon);
    void ConfigurationMenuClick(ConfigMenu menu);
    void FaxIconClick();
    // Panel scan with panel button number k (1..6).
    void PanelScan(int k);
    // The destination a panel button selects: 1 mail, 2 and 3 file, 4..6
    // their [BtnNo] (0 when missing or not a destination).
    int DestinationForButton(int k) const;

    // The user rows 4..6: [BtnNo] k (default k - 1), 0 when not smaller than
    // the number of destinations, written back.
    std::array<UserRow, 3> RefreshUserRows();

    // The private message to the scan dialog.
    void ScanDialogMessage(int entry, DialogAction action);

    // Starts the scan job (scan dialog OK while panel mode is 2, or a button).
    void RunScan(int destination);
    void Exit();

    // Connects the driver (UI thread); reports failures when reportErrors.
    bool Connect();

private:
    AppState& state_;
    Settings settings_;
    ScannerDriver& driver_;
    MessageReporter& reporter_;
    ShellView& view_;
    JobHooks hooks_;
};

// The preparation of the scan dialog for a configuration menu.
ScanDialogSetup SetupForMenu(ConfigMenu menu, const Settings& settings);

}  // namespace tq482::app

namespace tq482::app {

// Hover feedback of the panel: which row marker shows and which section
// header is highlighted for the place the mouse is over.
enum class PanelRegion { Background, ScanRow, CopyRow, ScanToSetting };
struct PanelHighlight {
    PanelRegion region = PanelRegion::Background;
    int row = 0;               // the row whose marker shows (scan 1, 2, 4..6; copy 1..3); 0 none
    bool scanHeader = false;   // SBtnImgW
    bool copyHeader = false;   // CBtnImgW
    bool mfpHeader = false;    // MBtnImgW
    bool scanToImage = true;   // ScanToImgW
};
PanelHighlight HoverAt(PanelRegion region, int row = 0);

}  // namespace tq482::app
