// The scanner driver library loaded at run time (dlopen) with the exports its
// front ends use bound by name, and the steps every scan begins with.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "scanner/api/cobalt.h"

// The exports the front ends bind.
#define TQ482_COBALT_BOUND_EXPORTS(X)                                                              \
    X(InitializeDriver) X(InitializeScanner) X(GetScannerAbility) X(GetScannerAbilityEx) X(GetADFStatus) \
    X(SetScanParameter) X(SetGammaTable) X(StartScan) X(ReadScan) X(StopScan) X(DoCancel)                \
    X(GetScannerStatus) X(TerminateDriver) X(DoCalibration)                                             \
    X(ReadFlashRAMInfo) X(ReadFlashRAMData) X(WriteFlashRAMData)                                       \
    X(ReadLcdInformation) X(SendAppList) X(SendApplistAndCheckSum)

namespace tq482::scanner {

class CobaltLibrary {
public:
    CobaltLibrary() = default;
    ~CobaltLibrary();
    CobaltLibrary(const CobaltLibrary&) = delete;
    CobaltLibrary& operator=(const CobaltLibrary&) = delete;

    // Loads the library (a bare name is searched like any shared library)
    // and binds every export below; false with a reason when one is missing.
    bool Load(const std::string& path, std::string& error);
    // Forgets the exports (the pointers become null); the library itself
    // stays loaded for the rest of the process.
    void Close();
    bool Loaded() const { return handle_ != nullptr; }

    // GetScannerStatus: the status code of the last failure (255 none).
    uint8_t Status() const;

#define TQ482_COBALT_MEMBER(name) decltype(&::name) name = nullptr;
    TQ482_COBALT_BOUND_EXPORTS(TQ482_COBALT_MEMBER)
#undef TQ482_COBALT_MEMBER

private:
    void* handle_ = nullptr;
};

// What a front end asks for; geometry in 1/300 inch.
struct ScanRequest {
    uint16_t left = 0, top = 0, width = 0, length = 0;
    uint16_t resolution = 300;
    uint8_t imageMode = 2;        // 0 line art, 1 halftone, 2 grey, 4 colour
    uint8_t halftonePattern = 1;  // below 2 ordered dither, else error diffusion
    bool feeder = false;
};

// The image a request gives: the bytes per line are whole (1-bit lines are
// cut to a multiple of 8 pixels). Zero pixels or lines: nothing to scan.
struct ScanImageSize {
    uint32_t pixels = 0, lines = 0, lineBytes = 0, bitsPerPixel = 0;
};
ScanImageSize ImageSizeFor(const ScanRequest& r);

// The driver's parameter record for a request (ImageSizeFor must give a
// size that fits 16 bits).
ScanParameter MakeScanParameter(const ScanRequest& r);

// SetScanParameter, called again while the lamp warms up (status 164):
// between tries `wait` pauses about a second and returns false to give up
// (then 159, cancelled, is returned). `onWarmUp` runs once before the first
// wait. Returns 0 or the failing status code.
uint8_t SetParameterWaitingForLamp(const CobaltLibrary& c, ScanParameter& p, const std::function<bool()>& wait,
                                   const std::function<void()>& onWarmUp = {}, int maxTries = 90);

// Sends identity tone tables for the three channels.
void SendIdentityGamma(const CobaltLibrary& c);

}  // namespace tq482::scanner
