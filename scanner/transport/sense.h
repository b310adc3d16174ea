// Sense data and its translation into the driver's status byte and detail code.
#pragma once
#include <cstdint>

namespace tq482::scanner {

#pragma pack(push, 1)
// Fixed-format sense data with the device's vendor bytes at the end (22 bytes).
struct ZN_SenseData {
    uint8_t ErrorCode;
    uint8_t SegNum;
    uint8_t ILI;  // low four bits: sense key
    uint8_t Info[4];
    uint8_t AddLength;
    uint8_t CommandInfo[4];
    uint8_t ASC;
    uint8_t ASCQ;
    uint8_t FRUC;
    uint8_t SKey[3];
    uint8_t byReturnDataHi;
    uint16_t wReturnDataLo;
    uint8_t ASByte;
};
#pragma pack(pop)
static_assert(sizeof(ZN_SenseData) == 22);

struct MappedSense {
    uint8_t byErrorCode;
    uint32_t dwErrorCode;
};

// Both codes start from the sense key's row; unless that row is final, an
// exactly matching ASC/ASCQ row replaces whichever code it names.
MappedSense MapSenseData(const ZN_SenseData& sense);

}  // namespace tq482::scanner
