// The calibration and image-correction operations of the scanner family:
// the scanner's own state (stored capture control, last position, scan
// parameters, cached abilities) around the operations of scanner/calibration.
#include <cstring>

#include "scanner/api/usb_scanner.h"
#include "scanner/calibration/calibration.h"
#include "scanner/transport/command_block.h"

namespace tq482::scanner {

bool UsbScanner::SendRawDataControl(const void* record) {
    if (!record) return Fail(kStatusBadParameter);
    // The library call gets only calibration_, not the scanner, and its result is not checked, so
    // after the null test this always reports success.
    calibration::SendRawDataControl(calibration_, static_cast<const uint8_t*>(record));
    return true;
}

bool UsbScanner::ShadingCalibration(uint8_t value) {
    return calibration::ShadingCalibration(*this, calibration_, value);
}

bool UsbScanner::GetRawDataInfo(void* record) {
    if (!record) return Fail(kStatusBadParameter);
    imageproc::RawDataInfo info;
    if (!calibration::GetRawDataInfo(*this, info)) return false;
    std::memcpy(record, &info, sizeof info);
    return true;
}

bool UsbScanner::DoCalibration(int, int, int) {
    // The three arguments are ignored. The image mode is the one the last accepted
    // SetScanParameter left, 2 before any, and the inquiry word comes from cachedEx_, which is
    // zero until GetScannerAbilityEx has run.
    return calibration::DoCalibration(*this, ext_.wImageMode, cachedEx_.InquiryWord4B);
}

bool UsbScanner::GetColorMatrix(void* matrix) {
    if (!matrix) return Fail(kStatusBadParameter);
    imageproc::ColorMatrix m;
    if (!calibration::GetColorMatrix(*this, m)) return false;
    std::memcpy(matrix, &m, sizeof m);
    return true;
}

bool UsbScanner::SetColorMatrix(const void* matrix) {
    if (!matrix) return Fail(kStatusBadParameter);
    imageproc::ColorMatrix m;
    std::memcpy(&m, matrix, sizeof m);
    // SetScanParameter clears bMatrixSent on every accepted call, so the library sees each new
    // parameter set as having no matrix sent yet.
    return calibration::SetColorMatrix(*this, m, ext_.bMatrixSent);
}

bool UsbScanner::SetConvolution(const uint8_t k[5], uint8_t b6) {
    return calibration::SetConvolution(*this, k, b6);
}

bool UsbScanner::ReadCaliFormat(void* record) {
    if (!record) return Fail(kStatusBadParameter);
    return calibration::ReadCaliFormat(*this, static_cast<uint8_t*>(record));
}

bool UsbScanner::ReadPRNURaw(void* buffer, uint32_t* length) {
    // Only the length pointer is checked; the buffer goes through as given, null included,
    // together with the length's value.
    if (!length) return Fail(kStatusBadParameter);
    return calibration::ReadPRNURaw(*this, buffer, *length);
}

bool UsbScanner::SendEdgeData(const void* record, int side) {
    if (!record) return Fail(kStatusBadParameter);
    return calibration::SendEdgeData(*this, static_cast<const uint8_t*>(record), side,
                                     Devices().IsGuarded(UsbProductId()));
}

bool UsbScanner::ReadEdgeData(void* record, int side) {
    if (!record) return Fail(kStatusBadParameter);
    return calibration::ReadEdgeData(*this, static_cast<uint8_t*>(record), side);
}

bool UsbScanner::GetBackgroundRaster(void* buffer, uint32_t length) {
    // The ADF width comes from the cached inquiry and the rest from the last accepted parameters.
    // Before any such call these are the zero-initialized record and image mode 2.
    calibration::BackgroundParams p;
    p.adfMaxWidth = GetBe16(&inquiry_[0x55]);
    p.xResolution = param_.XResolution;
    p.imageMode = ext_.wImageMode;
    p.sampleLines = param_.SampleLines;
    p.scanSource = param_.ScanSource;
    return calibration::GetBackgroundRaster(*this, buffer, length, p);
}

}  // namespace tq482::scanner
