/*
 * Reads and writes NVRAM as address-then-data transaction pairs, and brackets guarded writes with
 * the write-enable byte so it is cleared again on every way out.
 */
#include "scanner/transport/nvram_access.h"

#include "scanner/transport/command_block.h"

namespace tq482::scanner {
namespace {
constexpr uint8_t kDtNvramRead = 0x69;
constexpr uint8_t kDtNvramWrite = 0x85;
constexpr uint8_t kDtNvramAddress = 0xD0;
constexpr uint16_t kNvramWriteQualifier = 2;

// The address goes big-endian in two bytes: 0x2EF is sent as 0x02, 0xEF.
bool SetAddress(UsbDataIo& io, uint16_t address) {
    uint8_t a[2];
    PutBe16(a, address);
    return io.SendData10(kDtNvramAddress, 0, 2, a) == 0;
}
}  // namespace

// The data transaction runs only when setting the address succeeded.
bool NvramWrite(UsbDataIo& io, uint16_t address, const uint8_t* data, uint32_t length) {
    return SetAddress(io, address) && io.SendData10(kDtNvramWrite, kNvramWriteQualifier, length, data) == 0;
}

bool NvramRead(UsbDataIo& io, uint16_t address, uint8_t* data, uint32_t length) {
    return SetAddress(io, address) && io.ReadData10(kDtNvramRead, length, 0, data) == 0;
}

bool NvramWriteGuard::Begin() {
    if (!guarded_) return true;
    open_ = true;  // a failed enable may still have reached the device: always disable
    const uint8_t on = 1;
    return NvramWrite(io_, kNvramWriteEnable, &on, 1);
}

bool NvramWriteGuard::End(bool sequenceOk) {
    if (!open_) return sequenceOk;
    open_ = false;
    // Saved first because the disable write records its own status, which would otherwise hide the
    // failure.
    const auto failure = io_.Get();
    const uint8_t off = 0;
    const bool disabled = NvramWrite(io_, kNvramWriteEnable, &off, 1);
    if (!sequenceOk) io_.Set(failure.byErrorCode, failure.dwErrorCode);
    return sequenceOk && disabled;
}

}  // namespace tq482::scanner
