// Which USB devices the driver serves, and how it treats each product.
// These are configuration: the defaults below cover the product family and
// match the device simulator; a caller may pass another table.
#pragma once
#include <cstdint>
#include <vector>

namespace tq482::scanner {

struct UsbId {
    uint16_t vendorId;
    uint16_t productId;
};

struct DeviceTable {
    std::vector<UsbId> supportedDevices;
    std::vector<uint16_t> scannerProductIds;  // served by the plain scanner class
    std::vector<uint16_t> mfpProductIds;      // served by the MFP scanner class
    std::vector<uint16_t> guardedProductIds;  // scanners whose NVRAM writes need a write-enable byte

    bool Supports(uint16_t vendorId, uint16_t productId) const;
    bool IsScanner(uint16_t productId) const;
    bool IsMfp(uint16_t productId) const;
    bool IsGuarded(uint16_t productId) const;
};

// Thirteen devices in five vendor groups; two MFPs (the first is the TQ482).
const DeviceTable& DefaultDeviceTable();

}  // namespace tq482::scanner
