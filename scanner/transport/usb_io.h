// The scanner transport: one 10-byte command block, an optional data phase and
// a one-byte status per transaction, REQUEST SENSE after CHECK CONDITION.
// Every transaction finds and opens the device, does its exchange and closes
// it again, so no handle is held between transactions and each thread's
// transaction owns its own pipe.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "platform/usb/usb.h"
#include "scanner/transport/device_table.h"
#include "scanner/transport/error_state.h"

namespace tq482::scanner {

// Status bytes the transport itself produces.
enum TransportStatus : uint8_t {
    kStatusGood = 0,
    kStatusNotReady = 123,      // status byte other than GOOD / CHECK CONDITION
    kStatusNoDevice = 129,      // no supported device could be opened
    kStatusNoPermission = 155,  // a supported device is there, the system refuses to open it
    kStatusDeviceBusy = 162,    // another driver or program holds the scanner's interface
    kStatusShortRead = 157,     // a data-in phase ended early
    kStatusShortWrite = 163,    // a write moved fewer bytes than given
    kStatusCancelled = 159,     // the transfer was cancelled (the scan's cancel)
    kStatusSystemError = 250,   // the system failed a read or write
};
inline constexpr uint32_t kDetailNotReady = 2999;

struct Timeouts {
    uint32_t writeMs = 20000;   // command blocks and data-out
    uint32_t readMs = 60000;    // data-in pieces and the status byte
    uint32_t resyncMs = 50;     // draining a pipe after a broken data phase
};

class UsbIo : public ErrorState {
public:
    // bus: where devices come from (null: the bus chosen by TQ482_DEVICE).
    explicit UsbIo(std::shared_ptr<platform::usb::Bus> bus = nullptr,
                   const DeviceTable& table = DefaultDeviceTable());
    virtual ~UsbIo();

    struct Found {
        std::unique_ptr<platform::usb::BulkPipe> pipe;  // null: no device
        std::string path;
        uint16_t productId = 0;
        uint8_t failure = kStatusNoDevice;  // without a pipe: 129, 155 (no permission) or 162 (busy)
    };
    // Tries indexes 0..126 and returns the first supported device, opened on
    // its vendor-specific (scanner) interface, never a multifunction device's
    // printer interface. Devices are told apart by the ids of their
    // descriptors before any is opened, so other devices are never touched.
    Found FindDevice();
    // Runs discovery, records the device's path and product id (empty and 0
    // when none) and returns the open pipe, or null (the reason in
    // openFailure: 129, 155 or 162).
    std::unique_ptr<platform::usb::BulkPipe> OpenDevice(uint8_t* openFailure = nullptr);

    uint8_t OutWithoutIntermediateData(const uint8_t* cmd, size_t count);
    uint8_t OutWithIntermediateData(const uint8_t* cmd, size_t count, const void* data, size_t length);
    uint8_t InWithIntermediateData(const uint8_t* cmd, size_t count, void* buffer, size_t length);

    // The status phase on an open pipe.
    bool TakeFeedBack(platform::usb::BulkPipe& pipe, uint8_t& status, uint32_t& detail);
    // REQUEST SENSE on an open pipe, mapped to the two codes.
    void RequestSense(platform::usb::BulkPipe& pipe, uint8_t& status, uint32_t& detail);

    uint16_t UsbProductId() const;
    std::string DeviceName() const;  // pUSBIOName
    const DeviceTable& Devices() const { return table_; }
    void SetTimeouts(const Timeouts& t) { timeouts_ = t; }
    const Timeouts& GetTimeouts() const { return timeouts_; }

protected:
    // Stores and returns the transaction's outcome.
    uint8_t Finish(const char* who, uint8_t status, uint32_t detail);
    // Writes a block or buffer: 0, or the failure status.
    uint8_t WriteAll(platform::usb::BulkPipe& pipe, const void* data, size_t length);
    // Maps a failed transfer to its status.
    static uint8_t FailureStatus(platform::usb::IoStatus s);
    // After a data-in phase that ended early: consume the status byte the
    // device sends next and decide the outcome (the device's sense when it
    // reports one, else 157).
    void EndShortRead(platform::usb::BulkPipe& pipe, uint8_t& status, uint32_t& detail);
    // Discards whatever is still queued on the bulk-in pipe.
    void Resync(platform::usb::BulkPipe& pipe);

    Timeouts timeouts_;

private:
    std::shared_ptr<platform::usb::Bus> bus_;
    DeviceTable table_;
    mutable std::mutex deviceMutex_;
    uint16_t m_UsbProductId = 0;
    std::string pUSBIOName;
};

}  // namespace tq482::scanner
