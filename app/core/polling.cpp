/*
 * Finds the scanner's button interface among the bus's HID devices, connects the driver through
 * the UI thread, and turns each button report into a ReportHandler action. PollingThread's loop
 * calls Step, which runs Discover. Discover matches interfaces against ButtonDevicePairs, opens
 * the first match, connects, reads the panel geometry and then reads reports until a read fails or
 * the loop stops. ReportHandler answers list requests on the polling thread with driver calls and
 * posts each Shell action to the UI thread. AppState's runPolling and the jthread's stop token
 * together decide when the loops end.
 */
#include "app/core/polling.h"

#include <future>

#include "platform/registry/registry.h"
#include "scanner/transport/device_table.h"

namespace tq482::app {
namespace {

// Accepts one to four hex digits of either case, so the value fits 16 bits: "1a2B" gives 0x1A2B.
// An empty string, a fifth digit or any other character returns false and leaves out unchanged.
bool ParseHex16(const std::string& text, uint16_t& out) {
    if (text.empty() || text.size() > 4) return false;
    uint32_t v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

// A registry value that is present but not hex makes the whole result nullopt, which Discover
// treats as finding no device this round. The device table is used only when no registry pair was
// produced.
std::optional<std::vector<UsbPair>> ButtonDevicePairs() {
    std::vector<UsbPair> pairs;
    platform::RegKey key;
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\Pellwood\\TWAIN", key) ==
        platform::RegStatus::Ok) {
        for (const char* suffix : {"", "1", "2"}) {
            std::string vid, pid;
            key.GetString(std::string("VID") + suffix, vid);
            key.GetString(std::string("PID") + suffix, pid);
            if (vid.empty() || pid.empty()) continue;
            UsbPair p;
            if (!ParseHex16(vid, p.vendor) || !ParseHex16(pid, p.product)) return std::nullopt;
            pairs.push_back(p);
        }
    }
    if (pairs.empty()) {
        const auto& table = scanner::DefaultDeviceTable();
        for (const auto& id : table.supportedDevices)
            if (table.IsMfp(id.productId)) pairs.push_back({id.vendorId, id.productId});
    }
    return pairs;
}

void ReportHandler::Build() {
    block_ = BuildAppList(settings_, lcd_.MaxEntries, lcd_.EntryWidth);
    built_ = true;
}

void ReportHandler::Handle(const ButtonReport& r) {
    // A list request sends the cached block with its checksum, building the block only the first
    // time, and is handled before the command field is looked at.
    if (r.request == 1) {
        if (!built_) Build();
        driver_.SendApplistAndCheckSum(block_.bytes.data(), static_cast<uint32_t>(block_.bytes.size()));
        return;
    }
    switch (r.command) {
        case 2:
            Build();
            driver_.SendAppList(block_.checksum);
            break;
        case 0:
            if (r.action == 1) {
                // The maker's document application, when it is entry 3, else the file destination.
                const int select = settings_.DestinationCount() > 3 && settings_.FName(3) == "Filewharf|3" ? 3 : 0;
                post_([this, select] {
                    if (Shell* s = shell_()) {
                        s->state().panelMode = PanelMode::ButtonScan;
                        s->ScanDialogMessage(select, DialogAction::OpenScanDialog);
                    }
                });
            } else if (r.action == 2) {
                if (!built_) Build();
                // The entry is mapped through the block the panel was last given, not through the
                // current settings, so an edited list still selects what the panel showed.
                const int destination = DestinationForEntry(block_, r.entry);
                const int entry = r.entry;
                post_([this, destination, entry] {
                    Shell* s = shell_();
                    if (!s) return;
                    s->state().deviceEntry = entry;
                    if (destination < 0) {  // not an entry the panel was given
                        s->state().panelMode = PanelMode::Idle;
                        return;
                    }
                    if (s->state().mailBusy) {
                        s->reporter().ReportText(10246, MessageKind::Warning);
                        return;
                    }
                    s->state().panelMode = PanelMode::ButtonScan;
                    s->ScanDialogMessage(destination, DialogAction::ScanToEntry);
                });
            }
            break;
        case 4:
            post_([this] {
                if (Shell* s = shell_()) s->ScanDialogMessage(0, DialogAction::Cancel);
            });
            break;
        default:
            break;
    }
}

PollingThread::PollingThread(AppState& state, const Settings& settings, ScannerDriver& driver, Seams seams,
                             std::function<Shell*()> shell)
    : state_(state),
      settings_(settings),
      driver_(driver),
      seams_(std::move(seams)),
      handler_(settings, driver, state, seams_.post, std::move(shell)) {}

PollingThread::~PollingThread() { Stop(); }

void PollingThread::Start() {
    state_.runPolling = true;
    thread_ = std::jthread([this](std::stop_token st) {
        stop_ = st;
        while (Running()) {
            try {
                Step();
            } catch (...) {
                // a failed step ends only that step
            }
        }
    });
}

// Requesting stop wakes a real Pause, and the read loop and ConnectOnUiThread notice it at their
// next check, so join waits about one read timeout at most. A second call finds the thread not
// joinable and does nothing.
void PollingThread::Stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

bool PollingThread::Running() const { return state_.runPolling && !stop_.stop_requested(); }

void PollingThread::Pause(uint32_t ms) {
    if (seams_.sleep) {
        seams_.sleep(ms);
        return;
    }
    std::unique_lock lock(pauseMutex_);
    // The predicate never holds, so the wait runs for the full time unless the stop token is
    // requested, which makes the stop-aware wait return early.
    pause_.wait_for(lock, stop_, std::chrono::milliseconds(ms), [] { return false; });
}

bool PollingThread::ConnectOnUiThread() {
    // Shared ownership keeps the promise alive for the posted task even after this function has
    // returned false on stop.
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    seams_.post([this, done] { done->set_value(seams_.connect ? seams_.connect() : false); });
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (!Running()) return false;
    return result.get();
}

// Discover resets deviceState_ to 0 before it returns, so each Step takes the first branch.
// Example: unplugging the device makes Read fail and Discover return, then the offline caption is
// posted and the next try starts about 2000 ms later.
void PollingThread::Step() {
    if (deviceState_ == 0) {
        Discover();
        seams_.post([c = seams_.caption] {
            if (c) c(61073);
        });
        state_.connected = false;
        if (Running()) Pause(2000);
    } else {
        Discover();
    }
}

bool PollingThread::Discover() {
    const auto pairs = ButtonDevicePairs();
    if (!pairs) return false;
    const auto interfaces = seams_.bus->Enumerate();
    for (const auto& i : interfaces) {
        if (!Running()) return false;
        bool match = false;
        for (const auto& p : *pairs) match = match || (p.vendor == i.vendorId && p.product == i.productId);
        if (!match) continue;  // unrelated devices are passed over without being opened
        auto dev = seams_.bus->Open(i.path);
        if (!dev) continue;
        deviceState_ = 1;
        // Clears reportErrors before connecting, so Shell::Connect shows no message box for
        // failures on this automatic path.
        state_.reportErrors = false;
        bool connected = state_.connected || ConnectOnUiThread();
        if (connected) {
            LcdInformation lcd{};
            if (driver_.ReadLcdInformation(lcd)) handler_.SetLcd(lcd);
        }
        seams_.post([c = seams_.caption] {
            if (c) c(61074);
        });
        while (connected && Running()) {
            uint8_t report[3] = {};
            // The read waits at most readTimeoutMs, which bounds how long Stop waits for this
            // loop. A negative count ends the loop, and a zero or other short count is ignored.
            const int n = dev->Read(report, sizeof report, seams_.readTimeoutMs);
            if (n < 0) break;
            if (n == 2) {  // an interface without report ids delivers the two data bytes alone
                // Example: bytes {a, b} become {0, a, b}, the layout of a three-byte report with
                // id 0.
                report[2] = report[1];
                report[1] = report[0];
                report[0] = 0;
            }
            if (n == 2 || n == 3) handler_.Handle(DecodeButtonReport(report));
        }
        deviceState_ = 0;
        return true;
    }
    return false;
}

}  // namespace tq482::app
