// The button-polling thread's work: find the device's button interface, ask
// the UI thread to connect the driver, read button reports and turn each one
// into a driver call (the application list exchange) or a request posted to
// the UI thread. Windows and jobs are only ever touched on the UI thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <condition_variable>
#include <thread>
#include <vector>

#include "app/core/app_state.h"
#include "app/core/applist.h"
#include "app/core/button_report.h"
#include "app/core/driver.h"
#include "app/core/shell.h"
#include "platform/hid/hid.h"

namespace tq482::app {

// Runs a function on the UI thread (queued; returns at once).
using UiPost = std::function<void(std::function<void()>)>;

// The vendor/product pairs the button interface is looked for with: the
// ("VID", "PID"), ("VID1", "PID1"), ("VID2", "PID2") values of the driver's
// registry key (hexadecimal text; empty or missing pairs skipped), or, when
// none is set, the multifunction devices of the driver's device table.
// nullopt when a value is not hexadecimal (the attempt ends).
struct UsbPair {
    uint16_t vendor = 0, product = 0;
};
std::optional<std::vector<UsbPair>> ButtonDevicePairs();

// Handles the reports of one device. Holds the last application list built,
// so a scan request's entry is mapped through the order the panel was given.
class ReportHandler {
public:
    ReportHandler(const Settings& settings, ScannerDriver& driver, AppState& state, UiPost post,
                  std::function<Shell*()> shell)
        : settings_(settings), driver_(driver), state_(state), post_(std::move(post)), shell_(std::move(shell)) {}

    // The panel's list geometry, from ReadLcdInformation.
    void SetLcd(const LcdInformation& lcd) { lcd_ = lcd; }
    void Handle(const ButtonReport& r);
    // The block last built (empty before the first).
    const AppListBlock& block() const { return block_; }

private:
    void Build();

    const Settings& settings_;
    ScannerDriver& driver_;
    AppState& state_;
    UiPost post_;
    std::function<Shell*()> shell_;
    LcdInformation lcd_{};
    AppListBlock block_;
    bool built_ = false;
};

// The thread. `connect` runs on the UI thread through `post` and its result
// is waited for; `caption` shows the connection state (61073 / 61074).
class PollingThread {
public:
    struct Seams {
        std::shared_ptr<platform::hid::HidBus> bus;
        UiPost post;
        std::function<bool()> connect;          // posted; true when connected
        std::function<void(int text)> caption;  // posted
        std::function<void(uint32_t ms)> sleep; // the pauses between tries (empty: a real
                                                // wait that Stop ends at once)
        int readTimeoutMs = 500;
    };
    PollingThread(AppState& state, const Settings& settings, ScannerDriver& driver, Seams seams,
                  std::function<Shell*()> shell);
    ~PollingThread();

    void Start();
    // Ends the loop at its next pause or read timeout and joins.
    void Stop();
    // One polling step (discovery and, for a found device, its report loop
    // until the device fails or Stop). Tests call it directly.
    void Step();

private:
    // Returns true when a device was found and read until it failed.
    bool Discover();
    bool ConnectOnUiThread();
    bool Running() const;
    void Pause(uint32_t ms);

    AppState& state_;
    const Settings& settings_;
    ScannerDriver& driver_;
    Seams seams_;
    ReportHandler handler_;
    std::jthread thread_;
    std::stop_token stop_;
    std::mutex pauseMutex_;
    std::condition_variable_any pause_;
    int deviceState_ = 0;
};

}  // namespace tq482::app
