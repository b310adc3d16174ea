// The scanner simulator: a device that speaks the scanner command set over a
// bulk-out/bulk-in pipe pair, with fault injection and a command transcript.
// Tests use it in-process (MakeBus) or behind a Unix socket (SimServer); the
// tq482-sim program serves it on a socket until stopped.
//
// Pipe model: every bulk-out transfer is either a 10-byte command block or the
// data-out phase the previous block announced. Each command queues its bulk-in
// transfers (data, then a one-byte status); a read takes at most the bytes
// asked for from the transfer at the head of the queue. A zero-length
// transfer marks a data phase that ended early.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/usb/usb.h"
#include "sim/scanner/device_memory.h"
#include "sim/scanner/sensor_model.h"
#include "sim/scanner/sim_image.h"
#include "sim/scanner/sim_scan.h"

namespace tq482::sim {

using platform::usb::DeviceDescriptor;
using platform::usb::IoResult;
using platform::usb::IoStatus;

// Default identity; matches the driver's default supported-device table.
inline constexpr uint16_t kSimVendorId = 0x2E5A;
inline constexpr uint16_t kSimProductId = 0x4820;

struct Fault {
    enum class Kind {
        CheckCondition,  // status CHECK CONDITION with `sense`; a data-in phase ends at once
        Status,          // data as usual, then `status` as the status byte
        ShortData,       // only `bytes` of the data-in phase, then a zero-length transfer
        ZeroLengthData,  // a zero-length transfer instead of the data-in phase
        IoErrorCommand,  // the command block write fails
        IoErrorData,     // the data-in read (or the data-out write) fails
        IoErrorStatus,   // the status read fails
        ShortWrite,      // only `bytes` of the data-out write (or of the command block) are taken
        Stall,           // replies are held back for `stallMs` (0: until faults are cleared)
        Unplug,          // the device disappears when the command arrives
    };
    Kind kind = Kind::CheckCondition;
    int opcode = -1;    // command byte 0 to match; -1 any
    int dataType = -1;  // byte 2 of READ(10)/SEND(10) to match; -1 any
    int nth = 1;        // fires on the n-th matching command (1-based); 0 = on every one
    uint8_t senseKey = 0, asc = 0, ascq = 0;
    uint8_t status = 0;
    size_t bytes = 0;
    uint32_t stallMs = 0;
};

struct CommandRecord {
    std::vector<uint8_t> cdb;      // the 10-byte block
    std::vector<uint8_t> dataOut;  // data-out phase, if any
    uint8_t status = 0;            // status byte queued (0xFF: none, e.g. I/O error)
};

struct SimConfig {
    uint16_t vendorId = kSimVendorId;
    uint16_t productId = kSimProductId;
    int index = 0;  // device index the scanner sits at
    // Other devices on the bus (index, descriptor): they open but every
    // transfer on them fails.
    std::vector<std::pair<int, DeviceDescriptor>> others;
    SimImage glass;                 // flatbed contents (empty: white page)
    uint32_t paperDpi = 300;        // resolution of the glass and feeder images
    std::vector<SimImage> feeder;   // pages in the document feeder, first on top
    std::vector<uint8_t> inquiry;   // 96 bytes of inquiry data (empty: DefaultInquiry())
    uint32_t lampWarmUpMs = 3000;   // lamp warm-up time on the simulator's clock
    bool lampOn = true;             // lamp state at power-on
    SensorConfig sensor;            // the image sensor's non-uniformity and noise
    bool transparencyUnit = false;  // a transparency unit is attached
};

// The device's front-panel buttons as the button interface reports them:
// 3-byte input reports (report id 1; byte 1 request << 4 | command; byte 2
// action << 4 | entry). Names:
//   scan       command 0, action 1 (open the scan dialog)
//   scan:N     command 0, action 2, entry N = 0..15 (scan to destination N)
//   cancel     command 4
//   checksum   command 2 (the panel wants the application-list checksum)
//   applist    request 1 (the panel wants the application list block)
using ButtonReport = std::array<uint8_t, 3>;
// The report of a button name; empty when the name is not a button.
std::optional<ButtonReport> ButtonReportFor(const std::string& name);

class SimScanner {
public:
    explicit SimScanner(SimConfig config = {});
    ~SimScanner();
    SimScanner(const SimScanner&) = delete;
    SimScanner& operator=(const SimScanner&) = delete;

    // --- bus side (the simulator backend and MakeBus call these) ---
    std::optional<DeviceDescriptor> Open(int index);
    // Every opened pipe is a link of its own: a command's replies belong to
    // the link that sent it. Another link's command ends it (its reader gets
    // a failed transfer, never the other command's reply), and so does
    // Disconnect. Link 0 needs no Connect (callers with a single pipe).
    uint64_t Connect();
    void Disconnect(uint64_t link);
    IoResult BulkOut(int index, std::span<const uint8_t> data, uint64_t link = 0);
    // `alive` is polled while waiting; returning false abandons the wait.
    IoResult BulkIn(int index, size_t max, uint32_t timeoutMs, std::vector<uint8_t>& out,
                    const std::function<bool()>& alive = {}, uint64_t link = 0);
    // The same, into caller memory of at least max bytes.
    IoResult BulkIn(int index, uint8_t* out, size_t max, uint32_t timeoutMs, const std::function<bool()>& alive = {},
                    uint64_t link = 0);

    // A bus that calls this simulator directly (no socket).
    std::shared_ptr<platform::usb::Bus> MakeBus();

    // --- control side (tests and the program) ---
    void AddFault(const Fault& f);
    void ClearFaults();
    std::vector<CommandRecord> Transcript() const;
    // Called with every command as it goes into the transcript (tq482-sim
    // --transcript); runs under the simulator's lock, so it must be quick and
    // must not call back into the simulator.
    void SetTranscriptSink(std::function<void(const CommandRecord&)> sink);
    void ClearTranscript();
    // Number of transfers the driver made (any index), for "no I/O" checks.
    uint64_t TransferCount() const;
    void Unplug();
    void Replug(int index);
    void SetFeeder(std::vector<SimImage> pages);
    size_t FeederPages() const;
    bool LampOn() const;
    // Bytes last sent with SEND(10) of this data type (empty when none).
    std::vector<uint8_t> LastSent(uint8_t dataType) const;
    // Appends bytes to the image data stream that READ(10) data type 0 takes
    // from (a scan fills it from the paper; tests may fill it directly).
    void QueueImageData(std::span<const uint8_t> bytes);
    // The 96-byte inquiry data the simulator answers with.
    static std::vector<uint8_t> DefaultInquiry();
    // The image sensor (calibration data, tables the driver sent).
    const SensorModel& Sensor() const { return sensor_; }

    // --- device memory, panel and buttons ---
    // Loads the state file when it exists (a damaged one is refused: false
    // with a reason, nothing changed) and from then on saves NVRAM, flash
    // and panel to it after every command that changed them.
    bool UseStateFile(const std::filesystem::path& file, std::string& error);
    // Replaces flash area 1 (see DeviceMemory::LoadPhoneBook).
    bool LoadPhoneBook(std::span<const uint8_t> bytes, std::string& error);
    std::vector<uint8_t> Nvram() const;
    std::vector<uint8_t> PhoneBook() const;
    PanelState Panel() const;
    std::string Revision() const;
    uint32_t FirmwareDownloads() const;
    void SetAcceptsFirmware(bool accepts);
    // Test knobs: odd lengths in the flash directory and the panel block.
    void SetDirectoryLengths(uint32_t first, uint32_t second);
    void SetPanelTextLength(uint16_t length);
    uint8_t AsicRegister(uint16_t address) const;
    bool TransparencyLampOn() const;
    uint32_t PaperFeeds() const;
    // A button press: queues its report (at most 64 wait; older ones are
    // dropped). False for an unknown name.
    bool PressButton(const std::string& name);
    // Takes the oldest report, waiting up to timeoutMs (real time) for one.
    std::optional<ButtonReport> TakeButtonReport(uint32_t timeoutMs);
    size_t PendingButtonReports() const;

private:
    struct Packet {
        std::vector<uint8_t> bytes;
        bool error = false;
        size_t offset = 0;  // bytes already read
    };
    struct Reply {
        std::vector<uint8_t> data;
        bool hasData = false;
        uint8_t status = 0;
    };

    std::optional<Fault> TakeFault(uint8_t opcode, int dataType);
    IoResult AcceptCommand(std::span<const uint8_t> block, uint64_t link);
    // Ends the current command without an answer (its link went away or
    // another link sent a command).
    void AbandonCommand();
    IoResult AcceptDataOut(std::span<const uint8_t> data);
    void Execute();
    Reply Run(const std::vector<uint8_t>& cdb, const std::vector<uint8_t>& dataOut);
    Reply ReadData(const std::vector<uint8_t>& cdb);
    Reply SendData(const std::vector<uint8_t>& cdb, const std::vector<uint8_t>& data);
    Reply Check(uint8_t key, uint8_t asc, uint8_t ascq);
    Reply Good(std::vector<uint8_t> data = {}, bool hasData = false);
    uint32_t Now() const;
    uint8_t LampStatus() const;
    void SaveIfChanged();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    SimConfig config_;
    bool plugged_ = true;
    uint64_t transfers_ = 0;
    std::vector<uint8_t> inquiry_;
    std::deque<Packet> in_;
    std::chrono::steady_clock::time_point heldUntil_{};
    bool heldForever_ = false;

    struct FaultState {
        Fault fault;
        int seen = 0;
    };
    std::vector<FaultState> faults_;
    std::vector<CommandRecord> transcript_;
    std::function<void(const CommandRecord&)> transcriptSink_;
    void Record(CommandRecord record);

    static constexpr uint64_t kNoLink = ~uint64_t{0};
    uint64_t nextLink_ = 1;
    uint64_t owner_ = kNoLink;  // the link of the current command

    // Pending command waiting for its data-out phase.
    std::vector<uint8_t> cdb_;
    std::vector<uint8_t> dataOut_;
    size_t dataOutExpected_ = 0;
    bool awaitingData_ = false;
    std::optional<Fault> pendingFault_;

    // Device state.
    std::array<uint8_t, 3> sense_{};  // key, asc, ascq
    std::map<uint8_t, std::vector<uint8_t>> sent_;
    bool lampOn_ = true;
    uint32_t lampSince_ = 0;
    bool reserved_ = false;
    bool unitAttention_ = false;
    std::deque<uint8_t> image_;
    SensorModel sensor_;
    std::optional<SimWindow> window_;
    SimImage page_;  // the feeder page being scanned
    std::unique_ptr<SimScanJob> job_;
    DeviceMemory memory_;
    std::filesystem::path stateFile_;
    std::array<std::vector<uint8_t>, 3> gamma_;
    bool transparencyLamp_ = false;
    uint32_t paperFeeds_ = 0;
    std::deque<ButtonReport> buttons_;
};

}  // namespace tq482::sim
