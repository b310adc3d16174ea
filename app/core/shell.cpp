/*
 * Carries out the panel's row clicks, the configuration menus and the scan dialog's private
 * message by changing AppState, calling the scan, copy and hand-off hooks, and opening windows
 * through ShellView. panelMode marks a scan started from a panel button: PanelScan and ScanToEntry
 * set ButtonScan before RunScan, which records it in the ScanOrder and sets Idle when the job
 * returns. Shell holds its own copy of Settings, which RefreshUserRows corrects in place. Connect
 * and Exit pair the driver connection with the connected and runPolling flags the polling thread
 * reads.
 */
#include "app/core/shell.h"

namespace tq482::app {

Shell::Shell(AppState& state, Settings settings, ScannerDriver& driver, MessageReporter& reporter, ShellView& view,
             JobHooks hooks)
    : state_(state),
      settings_(std::move(settings)),
      driver_(driver),
      reporter_(reporter),
      view_(view),
      hooks_(std::move(hooks)) {}

// Buttons 1 to 3 are fixed. Only 4 to 6 read [BtnNo] with default 0, and a stored value outside
// 0..count-1 becomes 0.
int Shell::DestinationForButton(int k) const {
    if (k == kButtonMail) return 1;
    if (k == kButtonFile || k == kButtonThird) return 0;
    const int d = settings_.ButtonDestination(k, 0);
    return d >= 0 && d < settings_.DestinationCount() ? d : 0;
}

void Shell::MailRowClick() {
    if (state_.mailBusy) {
        reporter_.ReportText(10246, MessageKind::Warning);
        return;
    }
    PanelScan(kButtonMail);
}

void Shell::PanelScan(int k) {
    state_.panelMode = PanelMode::ButtonScan;
    state_.copyLayout = 0;
    state_.panelButton = k;
    RunScan(DestinationForButton(k));
}

// fromButton is fixed when the order is made, so the rows are refreshed only after scans started
// outside a button. An exception from the job, or a missing scan hook that reports code 174, still
// ends in Idle.
void Shell::RunScan(int destination) {
    ScanOrder order{destination, state_.panelButton, state_.panelMode == PanelMode::ButtonScan};
    state_.cancelRequested = false;
    if (hooks_.scan) {
        try {
            hooks_.scan(*this, order);
        } catch (...) {
            // A failure inside the job ends the action; the job has reported what it could.
        }
    } else {
        reporter_.ReportDevice(174);  // no scan job in this build
    }
    const bool fromButton = order.fromButton;
    state_.panelMode = PanelMode::Idle;
    if (!fromButton) view_.RefreshUserRows();
}

void Shell::CopyRowClick(int layout) {
    state_.copyLayout = layout;
    state_.panelMode = PanelMode::Idle;
    if (hooks_.copy) {
        try {
            hooks_.copy(*this, layout);
        } catch (...) {
        }
    } else {
        reporter_.ReportDevice(174);
    }
}

void Shell::ScanToSettingClick(bool fromIcon) {
    if (fromIcon) state_.panelMode = PanelMode::Idle;
    view_.OpenApplicationEditor();
}

// Fields follow ScanDialogSetup's order: title, panel button, selected destination, list visible
// and enabled, settings pages, application page, copy page, copy layout. Only User6 preselects its
// stored destination, and the copy menus disable the list and show the copy page with layout 1, 2
// or 4.
ScanDialogSetup SetupForMenu(ConfigMenu menu, const Settings& settings) {
    ScanDialogSetup s;
    switch (menu) {
        case ConfigMenu::File:
            s = {61043, kButtonMail, 0, true, false, true, true, false, 0};
            break;
        case ConfigMenu::Email:
            s = {61042, kButtonFile, 1, true, false, false, false, false, 0};
            break;
        case ConfigMenu::User4:
        case ConfigMenu::User5:
        case ConfigMenu::User6: {
            const int k = menu == ConfigMenu::User4 ? 4 : menu == ConfigMenu::User5 ? 5 : 6;
            s = {61070, k, -1, true, true, true, true, false, 0};
            if (k == 6) s.selectDestination = settings.ButtonDestination(6, 6);
            break;
        }
        case ConfigMenu::Copy1:
        case ConfigMenu::Copy2:
        case ConfigMenu::Copy4: {
            const int layout = menu == ConfigMenu::Copy1 ? 1 : menu == ConfigMenu::Copy2 ? 2 : 4;
            s = {61041, kButtonCopy, -1, false, true, true, false, true, layout};
            break;
        }
    }
    return s;
}

// OpenScanDialog is modal, so the last line runs after the dialog closes. Idle is restored unless
// a button scan set ButtonScan meanwhile, and File and Email leave panelMode unchanged while the
// dialog is open.
void Shell::ConfigurationMenuClick(ConfigMenu menu) {
    const ScanDialogSetup s = SetupForMenu(menu, settings_);
    state_.panelButton = s.panelButton;
    if (menu != ConfigMenu::File && menu != ConfigMenu::Email) state_.panelMode = PanelMode::Configuring;
    if (s.copyLayout) state_.copyLayout = s.copyLayout;
    view_.OpenScanDialog(s);
    if (state_.panelMode != PanelMode::ButtonScan) state_.panelMode = PanelMode::Idle;
}

void Shell::FaxIconClick() {
    if (state_.connected) view_.OpenPhoneBook();
}

// Example: with 4 destinations and [BtnNo] 5 stored as 7, row 5 shows destination 0 and 0 is
// written back. Buttons with no value default to 3, 4 and 5.
std::array<UserRow, 3> Shell::RefreshUserRows() {
    std::array<UserRow, 3> rows;
    const int count = settings_.DestinationCount();
    for (int k = 4; k <= 6; ++k) {
        int d = settings_.ButtonDestination(k, k - 1);
        if (d < 0 || d >= count) d = 0;
        settings_.SetInt("BtnNo", std::to_string(k), d);
        UserRow& row = rows[k - 4];
        row.destination = d;
        row.name = settings_.DisplayName(d);
        if (d > 1) row.program = settings_.Path(d);
    }
    return rows;
}

// ScanToEntry only resets the mode while a busy window is open, and an out-of-range entry scans to
// destination 0. OpenScanDialog records the mail button even when it then returns because a window
// is busy.
void Shell::ScanDialogMessage(int entry, DialogAction action) {
    switch (action) {
        case DialogAction::Exit:
            Exit();
            break;
        case DialogAction::ScanToEntry:
            if (view_.BusyWindowOpen()) {
                state_.panelMode = PanelMode::Idle;
                return;
            }
            state_.panelMode = PanelMode::ButtonScan;
            RunScan(entry >= 0 && entry < settings_.DestinationCount() ? entry : 0);
            break;
        case DialogAction::OpenScanDialog: {
            state_.panelButton = kButtonMail;
            if (view_.BusyWindowOpen()) return;
            ScanDialogSetup s;
            s.panelButton = kButtonMail;
            s.selectDestination = entry;  // chosen by the report handling
            view_.OpenScanDialog(s);
            state_.panelMode = PanelMode::Idle;  // closed without scanning, or the scan has ended
            break;
        }
        case DialogAction::Cancel:
            state_.cancelRequested = true;
            break;
        case DialogAction::HandOff:
            if (hooks_.handOff) hooks_.handOff(*this, entry);
            break;
    }
}

// Driver code 0 means connected. Any other code clears connected and is shown only while
// reportErrors is set, which the polling thread clears before its own attempts.
bool Shell::Connect() {
    const int code = driver_.Connect();
    state_.connected = code == 0;
    if (code != 0 && state_.reportErrors) reporter_.ReportDevice(code);
    return code == 0;
}

// runPolling is cleared first, so the polling loop's Running check ends it rather than reading on.
void Shell::Exit() {
    state_.runPolling = false;
    driver_.Disconnect();
    state_.connected = false;
    view_.Quit();
}

}  // namespace tq482::app

namespace tq482::app {

// Only the scan-to-setting region turns scanToImage off; the background keeps every default.
PanelHighlight HoverAt(PanelRegion region, int row) {
    PanelHighlight h;
    h.region = region;
    switch (region) {
        case PanelRegion::ScanRow:
            h.row = row;
            h.scanHeader = true;
            break;
        case PanelRegion::CopyRow:
            h.row = row;
            h.copyHeader = true;
            break;
        case PanelRegion::ScanToSetting:
            h.mfpHeader = true;
            h.scanToImage = false;
            break;
        case PanelRegion::Background:
            break;
    }
    return h;
}

}  // namespace tq482::app
