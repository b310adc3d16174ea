// The scanner driver as the shell uses it: connecting (load the library,
// initialise driver and scanner), the panel's application-list exchange,
// and the bound library for the jobs. Connect and Disconnect run on the UI
// thread only; the polling thread asks the UI thread to connect, so the
// library is never reloaded under a caller (the driver serialises the
// device calls of both threads itself).
#pragma once
#include <cstdint>
#include <string>

#include "scanner/api/cobalt.h"

namespace tq482::scanner {
class CobaltLibrary;
}

namespace tq482::app {

class ScannerDriver {
public:
    virtual ~ScannerDriver() = default;
    // Loads the driver when needed and initialises driver and scanner; the
    // driver's status code on failure (0 success).
    virtual int Connect() = 0;
    // TerminateDriver when connected; the driver is forgotten.
    virtual void Disconnect() = 0;
    virtual bool ReadLcdInformation(LcdInformation& info) = 0;
    virtual bool SendAppList(uint16_t checksum) = 0;
    virtual bool SendApplistAndCheckSum(const uint8_t* block, uint32_t length) = 0;
    // The bound exports for the scan and copy jobs; null when not loaded
    // (test doubles return null too).
    virtual scanner::CobaltLibrary* Library() = 0;
};

// The real driver: libcobalt.so through the run path (or `libraryPath`).
class CobaltDriver : public ScannerDriver {
public:
    explicit CobaltDriver(std::string libraryPath = "libcobalt.so");
    ~CobaltDriver() override;
    int Connect() override;
    void Disconnect() override;
    bool ReadLcdInformation(LcdInformation& info) override;
    bool SendAppList(uint16_t checksum) override;
    bool SendApplistAndCheckSum(const uint8_t* block, uint32_t length) override;
    scanner::CobaltLibrary* Library() override;
    const std::string& loadError() const { return loadError_; }

private:
    std::string path_;
    std::string loadError_;
    scanner::CobaltLibrary* lib_;
};

}  // namespace tq482::app
