// The backend's options: their descriptors in the standard names and units,
// their values, and what a scan with them gives (driver request and frame
// parameters). No device code: the device's abilities come in as a record.
#pragma once
#include <sane/sane.h>

#include <array>
#include <string>
#include <vector>

#include "scanner/binding/cobalt_binding.h"

namespace tq482::sane {

// What the options offer, from the scanner's ability record.
struct DeviceLimits {
    uint16_t flatbedWidth = 2550, flatbedLength = 3508;  // 1/300 inch
    uint16_t feederWidth = 2550, feederLength = 0;       // 0: no feeder
    uint16_t maxResolution = 1200;
};
DeviceLimits LimitsFrom(const ScannerAbility& ability);

enum Option : SANE_Int {
    kOptCount = 0,
    kOptModeGroup,
    kOptMode,
    kOptSource,
    kOptResolution,
    kOptPreview,
    kOptHalftone,
    kOptGeometryGroup,
    kOptTlX,
    kOptTlY,
    kOptBrX,
    kOptBrY,
    kOptionCount
};

class Options {
public:
    explicit Options(const DeviceLimits& limits);
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    const SANE_Option_Descriptor* Describe(SANE_Int option) const;
    // sane_control_option for one option: get, set or set to automatic.
    SANE_Status Control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info);

    // The scan these values ask for (preview: at most 75 dpi).
    scanner::ScanRequest Request() const;
    // The frame that request delivers.
    SANE_Parameters Parameters() const;
    bool Colour() const { return mode_ == 3; }

private:
    SANE_Status Set(SANE_Int option, void* value, SANE_Int* info);
    void Get(SANE_Int option, void* value) const;
    void UpdateActivity();
    void UpdateLengthRange();

    DeviceLimits limits_;
    std::array<SANE_Option_Descriptor, kOptionCount> desc_{};
    std::vector<SANE_String_Const> modes_, sources_, halftones_;
    std::vector<SANE_Word> resolutions_;  // first entry: the count
    SANE_Range xRange_{}, yRange_{};

    // Values.
    int mode_ = 3;         // index into modes_: Lineart, Halftone, Gray, Color
    int source_ = 0;       // index into sources_: Flatbed, ADF
    SANE_Word resolution_ = 150;
    SANE_Bool preview_ = SANE_FALSE;
    int halftone_ = 0;     // index into halftones_: Dither, Diffusion
    SANE_Fixed tlX_ = 0, tlY_ = 0, brX_ = 0, brY_ = 0;
};

// Millimetres (fixed point) to 1/300 inch, rounded; and back.
uint16_t MmToDots(SANE_Fixed mm);
SANE_Fixed DotsToMm(uint32_t dots);

}  // namespace tq482::sane
