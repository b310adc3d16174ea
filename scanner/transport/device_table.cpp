/*
 * Answers membership questions about the device table by linear search; the default table is built
 * once, on its first call, and lives for the rest of the process.
 */
#include "scanner/transport/device_table.h"

#include <algorithm>

namespace tq482::scanner {
namespace {
bool Contains(const std::vector<uint16_t>& ids, uint16_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
}  // namespace

// Both ids must match one entry; the Is* queries below compare only the product id, whatever the
// vendor.
bool DeviceTable::Supports(uint16_t vendorId, uint16_t productId) const {
    return std::any_of(supportedDevices.begin(), supportedDevices.end(),
                       [&](const UsbId& u) { return u.vendorId == vendorId && u.productId == productId; });
}
bool DeviceTable::IsScanner(uint16_t productId) const { return Contains(scannerProductIds, productId); }
bool DeviceTable::IsMfp(uint16_t productId) const { return Contains(mfpProductIds, productId); }
bool DeviceTable::IsGuarded(uint16_t productId) const { return Contains(guardedProductIds, productId); }

const DeviceTable& DefaultDeviceTable() {
    // Fields in declaration order: supported devices, plain-scanner products, MFP products,
    // guarded products. Every supported product id is in exactly one of the scanner and MFP lists;
    // only 0x3011 and 0x3012 are guarded, so IsGuarded(0x4820) is false.
    static const DeviceTable table{
        {
            // The maker's own line: two MFPs and three scanners.
            {0x2E5A, 0x4820}, {0x2E5A, 0x4821}, {0x2E5A, 0x3010}, {0x2E5A, 0x3011}, {0x2E5A, 0x3012},
            // Scanners sold under partner brands.
            {0x1F3C, 0x0201}, {0x1F3C, 0x0202},
            {0x2A77, 0x0A10}, {0x2A77, 0x0A11},
            {0x1C4E, 0x5100}, {0x1C4E, 0x5101},
            {0x2B9D, 0x7700}, {0x2B9D, 0x7701},
        },
        {0x3010, 0x3011, 0x3012, 0x0201, 0x0202, 0x0A10, 0x0A11, 0x5100, 0x5101, 0x7700, 0x7701},
        {0x4820, 0x4821},
        {0x3011, 0x3012},
    };
    return table;
}

}  // namespace tq482::scanner
