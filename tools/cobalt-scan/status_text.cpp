/*
 * Maps each driver status byte to a sentence for error messages. Known codes, some sharing one
 * sentence, get fixed text. Every other value gets a generic sentence that carries its number, so
 * any byte from 0 to 255 has some text.
 */
#include "tools/cobalt-scan/status_text.h"

namespace tq482::tools {

std::string ScannerStatusText(uint8_t status) {
    switch (status) {
        case 0: return "no error reported";
        case 103: return "paper jam in the document feeder";
        case 104: return "the document feeder's cover is open";
        case 105: return "no paper in the document feeder";
        case 117: return "the scan mode is not supported";
        case 123:
        case 129: return "scanner not connected or not ready: check the power and the cable";
        case 127:
        case 152: return "out of memory";
        case 150: return "the scanner is busy with another program's scan";
        case 151: return "invalid scan settings, or the document feeder is empty";
        case 154: return "the scanner reports an unexpected flatbed size";
        case 155:
            return "no permission to use the scanner's USB device: install the udev rule "
                   "60-tq482-scanner.rules (`cmake --install`), then unplug and plug in the scanner";
        case 157: return "image read error";
        // cobalt-scan treats 159 from the lamp wait as a cancel, not a failure.
        case 159: return "cancelled";
        case 162: return "scanner busy or not ready (another driver or program may be using it)";
        case 163: return "transfer error";
        case 164: return "the lamp is warming up";
        case 172:
        case 173: return "the scanner is initialising";
        case 222:
        case 250:
        case 251: return "system error while talking to the scanner";
        case 255: return "no status recorded";
        // Example: status 200 gives "scanner error (status 200)".
        default: return "scanner error (status " + std::to_string(status) + ")";
    }
}

}  // namespace tq482::tools
