#include "scanner/sane/status.h"

namespace tq482::sane {

SANE_Status SaneStatusFor(uint8_t s) {
    switch (s) {
        case 103: return SANE_STATUS_JAMMED;      // medium error: paper jam in the feeder
        case 104: return SANE_STATUS_COVER_OPEN;  // the feeder's cover is open
        case 105: return SANE_STATUS_NO_DOCS;     // no paper in the feeder
        case 150:                                 // another program's scan holds the driver
        case 162:                                 // the device is not ready / busy
        case 164:                                 // the lamp is still warming up
        case 172:
        case 173: return SANE_STATUS_DEVICE_BUSY;  // initialising
        case 127:
        case 152: return SANE_STATUS_NO_MEM;
        case 117:
        case 151: return SANE_STATUS_INVAL;
        case 159: return SANE_STATUS_CANCELLED;
        case 155: return SANE_STATUS_ACCESS_DENIED;  // no permission to open the USB device
        default: return SANE_STATUS_IO_ERROR;  // not connected, transfer and read errors, the rest
    }
}

}  // namespace tq482::sane
