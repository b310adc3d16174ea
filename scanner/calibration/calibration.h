// The calibration and image-correction operations of the scanner on its
// transport: shading calibration, raw-data capture and analysis, colour
// matrix, convolution, edge data and the background raster. Each returns
// true on success; on failure the status is in the transport's ErrorState
// (a failed transaction's own, 127 for memory, 151 for a bad argument or an
// unusable device answer). The scanner operations of the same names call
// these inside the device lock.
#pragma once
#include <cstdint>
#include <filesystem>

#include "scanner/imageproc/correction.h"
#include "scanner/imageproc/rawdata.h"
#include "scanner/transport/usb_data_io.h"

namespace tq482::scanner::calibration {

inline constexpr uint8_t kStatusNoMemory = 127;
inline constexpr uint8_t kStatusBadArgument = 151;

// Scanner state the calibration operations keep between calls.
struct CalibrationState {
    imageproc::RawDataControl rawControl{};  // zero until SendRawDataControl
    int32_t lastPosition = 0;                // position sent last (0: none yet)
};

// Shading calibration: reads the format, the dark and white lines, and sends
// the offset and gain tables. `deviceImageMode` is the image mode the scan
// parameters gave the device; `defaultTarget` the extended ability's word at
// 126 (0 when not read yet).
bool DoCalibration(UsbDataIo& io, uint32_t deviceImageMode, uint16_t defaultTarget);

void SendRawDataControl(CalibrationState& state, const uint8_t record[33]);
// Sends the capture block built from the stored record and byte b, then the
// position step since the last call. A step that does not fit the position
// block's 23 bits fails with 151 before anything is sent.
bool ShadingCalibration(UsbDataIo& io, CalibrationState& state, uint8_t b);

// Photo-response analysis; also writes "Prnu.dat" into the folder named by
// SAVEPATH of the TWAIN key, else the Windows folder.
bool GetRawDataInfo(UsbDataIo& io, imageproc::RawDataInfo& out);
// Folder "Prnu.dat" goes to (exposed for tests).
std::filesystem::path PrnuFolder();

bool ReadCaliFormat(UsbDataIo& io, uint8_t out[32]);
// READ(10) data type 0x71 of `length` bytes into `buffer`.
bool ReadPRNURaw(UsbDataIo& io, void* buffer, uint32_t& length);

bool GetColorMatrix(UsbDataIo& io, imageproc::ColorMatrix& out);
// Fails with 151, sending nothing, unless the dimension is 3 and every
// coefficient fits the device coding (|v| < 40000). `matrixSent` is set once
// the matrix has passed those checks.
bool SetColorMatrix(UsbDataIo& io, const imageproc::ColorMatrix& m, bool& matrixSent);

bool SetConvolution(UsbDataIo& io, const uint8_t k[5], uint8_t b6);

// Edge data in NVRAM for side 0, 1 or 5 (others fail without a transaction).
// `guarded`: the product's NVRAM writes are bracketed by the write-enable
// byte, which is cleared again even when the write in between fails.
bool SendEdgeData(UsbDataIo& io, const uint8_t record[12], int side, bool guarded);
bool ReadEdgeData(UsbDataIo& io, uint8_t record[12], int side);

struct BackgroundParams {
    uint16_t adfMaxWidth = 0;  // inquiry word at 0x55, 1/300 inch
    uint16_t xResolution = 0;
    uint32_t imageMode = 0;    // device image mode
    uint8_t sampleLines = 0;
    uint8_t scanSource = 0;
};
// Reads the background raster: one block, two for source 4. Fails with 151
// when `length` is smaller than the total.
bool GetBackgroundRaster(UsbDataIo& io, void* buffer, uint32_t length, const BackgroundParams& p);

}  // namespace tq482::scanner::calibration
