// FlashDevice over the scanner driver library, bound by name at run time
// like every other user of the driver: load, InitializeDriver and
// InitializeScanner on Connect, TerminateDriver and unload on destruction.
#pragma once
#include <string>

#include "app/phonebook/model/exchange.h"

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
    // The driver's last status byte (GetScannerStatus), for messages.
    int LastStatus();

private:
    void* handle_ = nullptr;
    bool initialised_ = false;
    int (*terminate_)() = nullptr;
    int (*info_)(void*) = nullptr;
    int (*read_)(void*, uint32_t, int) = nullptr;
    int (*write_)(const void*, uint32_t, int) = nullptr;
    int (*status_)(uint8_t*, uint8_t*, uint8_t*, uint8_t*) = nullptr;
};

}  // namespace tq482::phonebook
