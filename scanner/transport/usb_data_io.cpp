/*
 * Builds READ(10) and SEND(10) command blocks with big-endian fields and runs each as one
 * transaction; ReadDataPhase is the data-in path, reading image data piecewise and ending with the
 * status byte or the short-read check.
 */
#include "scanner/transport/usb_data_io.h"

#include <algorithm>

#include "scanner/transport/command_block.h"

namespace tq482::scanner {

using platform::usb::IoResult;

uint8_t UsbDataIo::ReadDataPhase(const uint8_t* cmd, size_t count, void* buffer, size_t length, std::stop_token stop) {
    CommandBlock cb(cmd, count);
    uint8_t openFailure = kStatusNoDevice;
    auto pipe = OpenDevice(&openFailure);
    if (!pipe) return Finish("ReadDataPhase", openFailure, 0);
    if (uint8_t s = WriteAll(*pipe, cb.bytes.data(), cb.bytes.size())) return Finish("ReadDataPhase", s, 0);
    // Image reads are recognised by opcode and data type byte only, so a ReadData10 of data type 0
    // is read in pieces too.
    const bool image = cb[0] == kRead10 && cb[2] == 0;
    auto* p = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    while (got < length) {
        // For 150000 image bytes the reads ask for 61440, 61440, then 27120; other data is asked
        // for in one read.
        const size_t want = image ? std::min(kImageReadPiece, length - got) : length - got;
        IoResult r = pipe->Read(p + got, want, timeouts_.readMs, stop);
        if (!r.ok()) {
            Resync(*pipe);
            return Finish("ReadDataPhase", FailureStatus(r.status), 0);
        }
        if (r.count == 0) break;  // the device ended the phase
        got += r.count;
    }
    uint8_t status = 0;
    uint32_t detail = 0;
    // An early end goes to EndShortRead, which gives the short-read status unless the device's
    // feedback names another failure.
    if (got < length)
        EndShortRead(*pipe, status, detail);
    else
        TakeFeedBack(*pipe, status, detail);
    return Finish("ReadDataPhase", status, detail);
}

uint8_t UsbDataIo::SendData10(uint8_t dataType, uint16_t qualifier, uint32_t length, const void* data) {
    return SendData10(dataType, 0, qualifier, length, data);
}

uint8_t UsbDataIo::SendData10(uint8_t dataType, uint8_t subCode, uint16_t qualifier, uint32_t length,
                              const void* data) {
    // Bytes 6-8 carry the length in 24 bits, so it must stay below 16 MiB; byte 9 stays zero.
    uint8_t cmd[10] = {kSend10, 0, dataType, subCode};
    PutBe16(cmd + 4, qualifier);
    PutBe24(cmd + 6, length);
    return OutWithIntermediateData(cmd, sizeof cmd, data, length);
}

uint8_t UsbDataIo::ReadData10(uint8_t dataType, uint32_t length, uint8_t subCode, void* buffer) {
    return ReadData10(dataType, length, subCode, 0x0A0D, buffer);
}

uint8_t UsbDataIo::ReadData10(uint8_t dataType, uint32_t length, uint8_t subCode, uint16_t qualifier, void* buffer) {
    uint8_t cmd[10] = {kRead10, 0, dataType, subCode};
    PutBe16(cmd + 4, qualifier);
    PutBe24(cmd + 6, length);
    return ReadDataPhase(cmd, sizeof cmd, buffer, length);
}

uint8_t UsbDataIo::SetReadCmd(void* buffer, uint32_t length, std::stop_token stop) {
    uint8_t cmd[10] = {kRead10, 0, 0, 0, 0x0A, 0x0D};
    // The 32-bit length fills bytes 6-9, so 0x12345 goes as 00 01 23 45; byte 2 is zero, which
    // makes ReadDataPhase read it as image data.
    PutBe32(cmd + 6, length);
    return ReadDataPhase(cmd, sizeof cmd, buffer, length, stop);
}

}  // namespace tq482::scanner
