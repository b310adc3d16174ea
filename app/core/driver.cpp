/*
 * Wraps the bound driver library that this object owns. Connect loads the library once and then
 * initialises the driver and the scanner. The panel calls return false until the library is
 * loaded, and Library returns null in that case.
 */
#include "app/core/driver.h"

#include "scanner/binding/cobalt_binding.h"

namespace tq482::app {

CobaltDriver::CobaltDriver(std::string libraryPath)
    : path_(std::move(libraryPath)), lib_(new scanner::CobaltLibrary) {}

CobaltDriver::~CobaltDriver() { delete lib_; }

int CobaltDriver::Connect() {
    // Loading is skipped when the library is already loaded, so connecting again after Disconnect
    // reuses it.
    if (!lib_->Loaded() && !lib_->Load(path_, loadError_)) return 174;  // driver initialisation error
    // When the library reports status 0xFF, a fixed code for the failing step is returned instead.
    if (!lib_->InitializeDriver()) return lib_->Status() == 0xFF ? 174 : lib_->Status();
    if (!lib_->InitializeScanner()) return lib_->Status() == 0xFF ? 129 : lib_->Status();
    return 0;
}

void CobaltDriver::Disconnect() {
    // The terminate export is called only when it is bound.
    if (lib_->Loaded() && lib_->TerminateDriver) lib_->TerminateDriver();
}

bool CobaltDriver::ReadLcdInformation(LcdInformation& info) {
    return lib_->Loaded() && lib_->ReadLcdInformation(&info) != 0;
}

bool CobaltDriver::SendAppList(uint16_t checksum) { return lib_->Loaded() && lib_->SendAppList(checksum) != 0; }

bool CobaltDriver::SendApplistAndCheckSum(const uint8_t* block, uint32_t length) {
    // The library's export takes the length before the block pointer.
    return lib_->Loaded() && lib_->SendApplistAndCheckSum(length, block) != 0;
}

scanner::CobaltLibrary* CobaltDriver::Library() { return lib_->Loaded() ? lib_ : nullptr; }

}  // namespace tq482::app
