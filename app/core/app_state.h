// The state every part of the utility reads, owned by the shell. Fields the
// polling thread writes are atomic; the rest belong to the UI thread.
#pragma once
#include <atomic>
#include <filesystem>

namespace tq482::app {

enum class PanelMode { Idle = 0, Configuring = 1, ButtonScan = 2 };

// Panel button numbers of the action in progress.
enum PanelButton : int {
    kButtonNone = 0,
    kButtonMail = 1,
    kButtonFile = 2,
    kButtonThird = 3,  // a fixed row without a control on the panel
    kButtonUser1 = 4,
    kButtonUser2 = 5,
    kButtonUser3 = 6,
    kButtonCopy = 7,
};

struct AppState {
    std::atomic<bool> runPolling{false};
    std::atomic<bool> connected{false};     // driver loaded and scanner initialised
    std::atomic<bool> reportErrors{false};  // the connection step reports its failures
    std::atomic<bool> faxCapable{false};
    std::atomic<bool> mailBusy{false};      // an e-mail hand-off is running
    std::atomic<bool> cancelRequested{false};  // the progress window's cancel flag
    PanelMode panelMode = PanelMode::Idle;
    int deviceEntry = 0;   // panel entry of the last device scan request
    int panelButton = kButtonNone;
    int copyLayout = 0;    // 0 no copy, 1, 2 or 4 pages per sheet
    std::filesystem::path settingsPath;
    bool firstShow = false;
};

}  // namespace tq482::app
