// The device's NVRAM through its address register: SEND(10) 0xD0 sets the
// address, SEND(10) 0x85 (qualifier 2) writes from it, READ(10) 0x69 reads
// from it. Every access sets the address first.
#pragma once
#include <cstdint>

#include "scanner/transport/usb_data_io.h"

namespace tq482::scanner {

inline constexpr uint32_t kNvramSize = 2048;
inline constexpr uint16_t kNvramWriteEnable = 0x2EF;  // write-enable byte of guarded products

// True when both transactions succeeded (the status is in the ErrorState).
bool NvramWrite(UsbDataIo& io, uint16_t address, const uint8_t* data, uint32_t length);
bool NvramRead(UsbDataIo& io, uint16_t address, uint8_t* data, uint32_t length);

// Brackets a guarded product's NVRAM write sequence with the write-enable
// byte. Begin() writes 1 (false when that fails); End() writes 0 whatever
// happened in between, and keeps the status of an earlier failure so the
// caller reports the failure that mattered. Not guarded: both do nothing.
class NvramWriteGuard {
public:
    NvramWriteGuard(UsbDataIo& io, bool guarded) : io_(io), guarded_(guarded) {}
    ~NvramWriteGuard() { End(true); }
    NvramWriteGuard(const NvramWriteGuard&) = delete;
    NvramWriteGuard& operator=(const NvramWriteGuard&) = delete;

    bool Begin();
    // `sequenceOk`: whether the writes in between succeeded. Returns
    // sequenceOk && the disable write succeeded.
    bool End(bool sequenceOk);

private:
    UsbDataIo& io_;
    bool guarded_;
    bool open_ = false;
};

}  // namespace tq482::scanner
