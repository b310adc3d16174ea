// The utility's connection to the scanner: the driver library `cobalt`
// loaded from the path the TWAIN key names (DLLPATH; the library's own name
// when unset), its exports bound by name, the scanner initialised and its
// abilities read. The driver stays loaded between scans; it is unloaded
// before a reconnection, after a failed connection and when the link goes.
#pragma once
#include <functional>
#include <string>

#include "app/scan/scan_ui.h"
#include "app/scan/twain_store.h"
#include "scanner/api/cobalt.h"
#include "scanner/binding/cobalt_binding.h"

namespace tq482::app::scan {

// Caption texts of the connection state.
constexpr int kTextScannerOffline = 61073;
constexpr int kTextScannerReady = 61074;
constexpr int kTextDriverNotLoaded = 10217;

class ScannerLink {
public:
    // Loads the driver at `path` into `library`; false with a reason.
    using Loader = std::function<bool(const std::string& path, scanner::CobaltLibrary& library, std::string& error)>;
    static bool LoadLibrary(const std::string& path, scanner::CobaltLibrary& library, std::string& error);

    explicit ScannerLink(Loader loader = LoadLibrary) : loader_(std::move(loader)) {}
    ~ScannerLink();
    ScannerLink(const ScannerLink&) = delete;
    ScannerLink& operator=(const ScannerLink&) = delete;

    // A path that wins over DLLPATH (the command-line jobs' --library).
    void SetLibraryPath(std::string path) { libraryOverride_ = std::move(path); }

    // Loads (again) and connects; true when the scanner is ready. Failures
    // are reported through `ui` when reportErrors is set.
    bool Connect(ScanUi& ui, bool reportErrors);
    // TerminateDriver and unload (an adopted driver is only forgotten).
    void Disconnect();
    // Uses a driver another part of the program has loaded and connected:
    // its exports are bound here and the abilities read; the link never
    // terminates it. False when the scanner's abilities cannot be read.
    bool Adopt(const scanner::CobaltLibrary& connected);

    bool connected() const { return connected_; }
    // The text number of the "Connect Scanner" caption (0 before any attempt).
    int caption() const { return caption_; }
    bool faxCapable() const { return faxCapable_; }
    // The ability record in the extended layout (AppFlags bit 0: the
    // extended record was read).
    const ScannerAbilityEx& ability() const { return ability_; }
    scanner::CobaltLibrary& driver() { return driver_; }
    const scanner::CobaltLibrary& driver() const { return driver_; }
    // GetScannerStatus: the last failure's status code.
    int Status() const { return driver_.GetScannerStatus ? driver_.Status() : 0; }
    const std::string& loadError() const { return loadError_; }
    TwainStore& store() { return store_; }

    // Whether the driver was calibrated for this kind of scan since it was
    // connected (the link asks once per kind).
    bool& calibrated(bool colour) { return calibrated_[colour ? 1 : 0]; }

private:
    void Unload();
    void ReadAbilities();

    Loader loader_;
    TwainStore store_;
    scanner::CobaltLibrary driver_;
    bool loaded_ = false;  // loaded by this link (terminated by it)
    std::string libraryOverride_;
    std::string loadError_;
    bool connected_ = false;
    bool faxCapable_ = false;
    int caption_ = 0;
    bool calibrated_[2] = {false, false};
    ScannerAbilityEx ability_{};
};

}  // namespace tq482::app::scan
