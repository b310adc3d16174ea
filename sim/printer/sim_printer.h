// The printer simulator: the device's printer interface. It takes the
// printer data stream over bulk-out and checks it (StreamChecker), keeps
// every byte it took (and writes them to the record file), answers the
// status read with the status reply of its current state, follows a script
// of states keyed to points in the stream, honours the continue and cancel
// records and the job cancel request, and injects transfer faults.
//
// Readiness: the device takes data while its state is informational (1xxxx)
// or busy (40000); in any other state a bulk-out transfer takes nothing and
// times out, like a device that NAKs.
#pragma once
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/printer/script.h"
#include "sim/printer/stream_checker.h"
#include "sim/server/device_server.h"

namespace tq482::sim {

inline constexpr int kStatusReady = 10001;
inline constexpr int kStatusBusy = 40000;

struct PrinterFault {
    enum class Kind {
        ShortWrite,  // the transfer takes only `bytes`
        ZeroWrite,   // the transfer takes nothing (and completes)
        Stall,       // the transfer's reply is held until the faults are cleared
        Unplug,      // the device disappears when the transfer arrives
    };
    Kind kind = Kind::ZeroWrite;
    int nth = 1;       // fires on the n-th bulk-out transfer after it was added; 0 = on every one
    size_t bytes = 0;  // ShortWrite
};

struct PrinterConfig {
    uint16_t vendorId = 0x2E5A;
    uint16_t productId = 0x4820;
    int index = 0;
    std::string serial = "TQ482SIM0001";
    std::vector<ScriptRule> script;
    std::string recordPath;      // every byte taken, in order (empty: none)
    std::string transcriptPath;  // the transcript lines (empty: none)
};

class SimPrinter final : public SimDevice {
public:
    explicit SimPrinter(PrinterConfig config = {});
    ~SimPrinter() override;
    SimPrinter(const SimPrinter&) = delete;
    SimPrinter& operator=(const SimPrinter&) = delete;

    // False when the record or transcript file could not be created.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // --- device side ---
    std::optional<DeviceDescriptor> Open(int index, InterfaceKind kind) override;
    std::string SerialNumber(int index) const override;
    IoResult BulkOut(int index, std::span<const uint8_t> data, const std::function<bool()>& alive) override;
    IoResult BulkIn(int index, size_t max, uint32_t timeoutMs, std::vector<uint8_t>& out,
                    const std::function<bool()>& alive) override;
    IoResult ControlTransfer(int index, const ControlSetup& setup, std::span<const uint8_t> out, size_t inMax,
                             std::vector<uint8_t>& in) override;
    ControlResult Control(const std::string& line) override { return verbs_.Dispatch(line); }

    std::shared_ptr<platform::usb::Bus> MakeBus() { return MakeInProcessBus(*this); }

    // --- control side (tests, the program, the control verbs) ---
    void AddFault(const PrinterFault& f);
    void ClearFaults();  // also releases a stalled transfer
    void Unplug();
    void Replug();
    // Sets the state by hand (no release action).
    void SetState(int code);
    // Does what the user does at the device (refill, continue, close-cover,
    // clear-jam); false with reply saying why when the device does not wait for it.
    bool Act(const std::string& action, std::string& reply);
    int State() const;
    std::string HeldUntil() const;
    // The status reply text as the status read returns it.
    std::string StatusReply() const;
    std::vector<uint8_t> Received() const;
    std::vector<std::string> Transcript() const;
    uint32_t StatusReads() const;
    uint32_t StreamErrors() const;
    uint32_t Pages() const;
    // Bulk-out transfers that arrived while the device was not ready.
    uint32_t RefusedWrites() const;

private:
    bool AcceptsData() const;
    void Note(const std::string& line);  // transcript line (mutex held)
    void OnEvent(StreamEvent e);         // mutex held
    void ApplyState(int code, const std::string& until, const std::string& why);
    bool ActLocked(const std::string& action, std::string& reply);
    std::string StatusReplyLocked() const;
    void AddVerbs();

    PrinterConfig config_;
    std::string error_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    StreamChecker checker_;
    ControlVerbs verbs_{"printer simulator"};
    FILE* record_ = nullptr;
    FILE* transcriptFile_ = nullptr;

    int code_ = kStatusReady;
    std::string heldUntil_;
    std::set<int> warnings_;
    bool unplugged_ = false;
    bool stallReleased_ = false;
    std::vector<PrinterFault> faults_;
    std::vector<int> faultCountdown_;
    std::map<StreamEvent, uint32_t> eventCounts_;
    std::vector<uint8_t> received_;
    std::vector<std::string> transcript_;
    uint32_t statusReads_ = 0;
    std::string lastReply_;
    uint32_t refused_ = 0;
    bool refusedNoted_ = false;
};

}  // namespace tq482::sim
