// FlashDevice over the scanner driver library, bound by name at run time
// through the front ends' shared binding: InitializeDriver and
// InitializeScanner on Connect, TerminateDriver on destruction (the library
// itself stays loaded for the rest of the process).
#pragma once
#include <string>

#include "app/phonebook/model/exchange.h"
#include "scanner/binding/cobalt_binding.h"

namespace tq482::phonebook {

class CobaltFlashDevice : public FlashDevice {
public:
    CobaltFlashDevice() = default;
    ~CobaltFlashDevice() override;
    CobaltFlashDevice(const CobaltFlashDevice&) = delete;
    CobaltFlashDevice& operator=(const CobaltFlashDevice&) = delete;

    // Loads the library and connects to the scanner; false with a sentence
    // in *error when the library, an export or the device is missing.
    bool Connect(const std::string& library, std::string* error);

    int ReadFlashRAMInfo(uint8_t directory[40]) override;
    int ReadFlashRAMData(void* buffer, uint32_t length, int area) override;
    int WriteFlashRAMData(const void* data, uint32_t length, int area) override;

private:
    scanner::CobaltLibrary cobalt_;
    bool initialised_ = false;
};

}  // namespace tq482::phonebook
