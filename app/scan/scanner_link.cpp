/*
 * Loads the scanner driver library, binds its exports, initialises the driver and then the
 * scanner, and reads the scanner's abilities into one extended-layout record. Adopt instead copies
 * the exports of a driver loaded elsewhere. Connect always unloads first, so calling it again
 * reloads from scratch. The loaded_ flag separates a driver this link loaded, which Unload
 * terminates, from an adopted one, which is only closed.
 */
#include "app/scan/scanner_link.h"

#include <cstring>

namespace tq482::app::scan {
namespace {

constexpr const char* kDefaultLibrary = "libcobalt.so";

// The plain ability record copied into the extended layout, as a driver
// without the extended record is read.
void FromPlainAbility(const ScannerAbility& a, ScannerAbilityEx& ex) {
    ex = ScannerAbilityEx{};
    std::memcpy(ex.Product, a.Model, sizeof a.Model);
    std::memcpy(ex.Revision, a.FirmwareVersion, sizeof a.FirmwareVersion);
    ex.FlatbedMaxWidth = a.FlatbedMaxWidth;
    ex.FlatbedMaxLength = a.FlatbedMaxLength;
    ex.ADFMaxWidth = a.ADFMaxWidth;
    ex.ADFMaxLength = a.ADFMaxLength;
    ex.OpticalRes = a.OpticalRes;
    ex.MaxOpticalXRes = a.MaxXRes;
    ex.MaxOpticalYRes = a.MaxYRes;
    ex.MaxXRes = a.MaxXRes;
    ex.MaxYRes = a.MaxYRes;
    ex.ImageTypes = a.ImageType;
    ex.ScanMethods = a.ScanMethod;
    ex.HalftoneCount = a.HalftoneNum;
}

}  // namespace

bool ScannerLink::LoadLibrary(const std::string& path, scanner::CobaltLibrary& library, std::string& error) {
    return library.Load(path, error);
}

ScannerLink::~ScannerLink() { Disconnect(); }

void ScannerLink::Unload() {
    if (loaded_ && driver_.TerminateDriver) driver_.TerminateDriver();
    driver_.Close();
    loaded_ = false;
}

void ScannerLink::Disconnect() {
    Unload();
    connected_ = false;
    calibrated_[0] = calibrated_[1] = false;
}

bool ScannerLink::Connect(ScanUi& ui, bool reportErrors) {
    connected_ = false;
    calibrated_[0] = calibrated_[1] = false;
    // The path is chosen in order: the override, then DLLPATH from the TWAIN store, then the
    // default library name.
    std::string path = libraryOverride_;
    if (path.empty()) store_.ReadText("DLLPATH", path);
    if (path.empty()) path = kDefaultLibrary;

    // Any earlier driver is terminated and closed before the new load, so a reconnect never leaves
    // two bindings.
    Unload();
    loadError_.clear();
    if (!loader_(path, driver_, loadError_)) {
        driver_.Close();
        if (reportErrors) ui.ReportText(kTextDriverNotLoaded, ReportKind::Error);
        return false;
    }
    loaded_ = true;
    auto fail = [&](bool reportStatus) {
        // The status is read before Unload because it needs the bound GetScannerStatus export.
        const int status = Status();
        caption_ = kTextScannerOffline;
        if (reportStatus && reportErrors) ui.ReportStatus(status, ReportKind::Error);
        Unload();
        return false;
    };
    // Missing initialisation exports fail without a status report, because no driver call has run
    // to set one.
    if (!driver_.InitializeDriver || !driver_.InitializeScanner) return fail(false);
    if (!driver_.InitializeDriver()) return fail(true);
    if (!driver_.InitializeScanner()) return fail(true);

    ReadAbilities();
    caption_ = kTextScannerReady;
    connected_ = true;
    return true;
}

void ScannerLink::ReadAbilities() {
    FlashDirectory flash{};
    // Fax capability needs the flash-info export, a successful read and ContentFlags equal to
    // exactly 0x1F.
    faxCapable_ = driver_.ReadFlashRAMInfo && driver_.ReadFlashRAMInfo(&flash) && flash.ContentFlags == 0x1F;
    ScannerAbility plain{};
    ability_ = ScannerAbilityEx{};
    if (driver_.GetScannerAbility) driver_.GetScannerAbility(&plain);
    // The extended record is asked for only when the plain one says it exists, and bit 0 of
    // AppFlags then marks it. Otherwise the plain record is converted.
    if (plain.HasExtendAbility && driver_.GetScannerAbilityEx && driver_.GetScannerAbilityEx(&ability_)) {
        ability_.AppFlags |= 1;
    } else {
        FromPlainAbility(plain, ability_);
    }
}

bool ScannerLink::Adopt(const scanner::CobaltLibrary& connected) {
    // Disconnect leaves loaded_ false, so Unload never calls TerminateDriver on the adopted
    // driver.
    Disconnect();
#define TQ482_ADOPT(name) driver_.name = connected.name;
    TQ482_COBALT_BOUND_EXPORTS(TQ482_ADOPT)
#undef TQ482_ADOPT
    if (!driver_.GetScannerAbility || !driver_.SetScanParameter) {
        driver_.Close();
        return false;
    }
    ReadAbilities();
    caption_ = kTextScannerReady;
    // A zero flatbed width is taken to mean the abilities were not read, and the link stays
    // unconnected.
    connected_ = ability_.FlatbedMaxWidth != 0;
    return connected_;
}

}  // namespace tq482::app::scan
