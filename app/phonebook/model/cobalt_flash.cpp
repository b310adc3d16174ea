/*
 * Binds FlashDevice's three flash calls to the scanner driver library. Connect must succeed before
 * any of them is used. Each flash call forwards its arguments to the library unchanged and returns
 * the driver's result as is.
 */
#include "app/phonebook/model/cobalt_flash.h"

namespace tq482::phonebook {

CobaltFlashDevice::~CobaltFlashDevice() {
    if (initialised_) cobalt_.TerminateDriver();
}

bool CobaltFlashDevice::Connect(const std::string& library, std::string* error) {
    std::string why;
    if (!cobalt_.Load(library, why)) {
        if (error) *error = "cannot use the scanner driver " + library + ": " + why;
        return false;
    }
    if (!cobalt_.InitializeDriver()) {
        if (error) *error = "no scanner found";
        return false;
    }
    // This is set before InitializeScanner is tried, so the destructor still calls TerminateDriver
    // when only the scanner step fails.
    initialised_ = true;
    if (!cobalt_.InitializeScanner()) {
        if (error) *error = "the scanner does not answer";
        return false;
    }
    return true;
}

int CobaltFlashDevice::ReadFlashRAMInfo(uint8_t directory[40]) { return cobalt_.ReadFlashRAMInfo(directory); }
int CobaltFlashDevice::ReadFlashRAMData(void* buffer, uint32_t length, int area) {
    return cobalt_.ReadFlashRAMData(buffer, length, area);
}
int CobaltFlashDevice::WriteFlashRAMData(const void* data, uint32_t length, int area) {
    return cobalt_.WriteFlashRAMData(data, length, area);
}

}  // namespace tq482::phonebook
