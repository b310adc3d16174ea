// READ(10)/SEND(10) helpers and the chunked data-in phase on top of UsbIo.
#pragma once
#include "scanner/transport/usb_io.h"

namespace tq482::scanner {

class UsbDataIo : public UsbIo {
public:
    using UsbIo::UsbIo;

    // Command, then data in. Image data (READ(10) with data type 0) is read in
    // pieces of at most 61440 bytes. A phase that ends early is 157. The stop
    // token ends a waiting read (the scan reading thread uses it).
    uint8_t ReadDataPhase(const uint8_t* cmd, size_t count, void* buffer, size_t length, std::stop_token stop = {});

    // SEND(10): data type, qualifier (bytes 4-5), length (24-bit) and data;
    // the second form sets byte 3 (sub-code) as well.
    uint8_t SendData10(uint8_t dataType, uint16_t qualifier, uint32_t length, const void* data);
    uint8_t SendData10(uint8_t dataType, uint8_t subCode, uint16_t qualifier, uint32_t length, const void* data);

    // READ(10) of a data type with the fixed bytes 4-5 (0x0A, 0x0D); the second
    // form puts a 16-bit qualifier there instead (ASIC register reads).
    uint8_t ReadData10(uint8_t dataType, uint32_t length, uint8_t subCode, void* buffer);
    uint8_t ReadData10(uint8_t dataType, uint32_t length, uint8_t subCode, uint16_t qualifier, void* buffer);

    // Image data: READ(10) data type 0 with a 32-bit length in bytes 6-9.
    uint8_t SetReadCmd(void* buffer, uint32_t length, std::stop_token stop = {});
};

}  // namespace tq482::scanner
