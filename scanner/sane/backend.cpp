// The SANE entry points of the tq482 backend. The SANE dll backend loads
// libsane-tq482.so.1 and binds the sane_tq482_* names; the work is done by
// the scanner driver library, bound by export name.
//
// The driver serves one device per process (the first supported one it
// finds, or the simulator TQ482_DEVICE names), so the backend lists at most
// one device and opens one handle at a time.
#include <sane/sane.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/device/device_select.h"
#include "scanner/binding/cobalt_binding.h"
#include "scanner/sane/log.h"
#include "scanner/sane/options.h"
#include "scanner/sane/scan_job.h"
#include "scanner/sane/status.h"

#define TQ482_SANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using tq482::sane::CancelSignal;
using tq482::sane::Log;
using tq482::sane::Options;
using tq482::sane::SaneStatusFor;
using tq482::sane::ScanJob;
using tq482::scanner::CobaltLibrary;

constexpr SANE_Int kBuild = 1;

SANE_Status FailureOf(const CobaltLibrary& lib) {
    const uint8_t s = lib.Status();
    Log(1, "driver status %u", s);
    return s == 0 || s == 0xFF ? SANE_STATUS_IO_ERROR : SaneStatusFor(s);
}

struct Handle {
    explicit Handle(const tq482::sane::DeviceLimits& limits) : options(limits) {}
    Options options;
    CancelSignal cancel;
    std::unique_ptr<ScanJob> job;
    SANE_Parameters scanning{};  // the frame of the running scan
    int calibratedFor = -1;      // 0 grey, 1 colour: the shading tables the device holds
    bool nonBlocking = false;

    // Ends the scan in progress, if any.
    void EndJob() {
        if (!job) return;
        if (!job->Finished()) cancel.Request();
        job->Finish();
        job.reset();
    }
};

struct Backend {
    CobaltLibrary lib;
    bool driverReady = false;  // InitializeDriver found the device
    bool abilityValid = false;
    ScannerAbility ability{};
    std::string name, vendor, model;
    SANE_Device device{};
    const SANE_Device* list[2] = {nullptr, nullptr};
    Handle* open = nullptr;
};

Backend* gBackend = nullptr;

std::string Trimmed(const char* text, size_t max) {
    std::string s(text, strnlen(text, max));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Finds the device (again, unless a handle is open: a second discovery
// would replace the scanner under it) and reads its abilities.
SANE_Status Probe(Backend& b) {
    if (b.open) return SANE_STATUS_GOOD;
    b.list[0] = nullptr;
    b.abilityValid = false;
    if (!b.lib.Loaded()) return SANE_STATUS_IO_ERROR;
    b.driverReady = b.lib.InitializeDriver() != 0;
    if (!b.driverReady) {
        Log(1, "no scanner found");
        b.lib.Status();  // clears the driver's record
        return SANE_STATUS_INVAL;
    }
    const tq482::platform::DeviceSelection sel = tq482::platform::SelectedDevice();
    b.name = sel.kind == tq482::platform::DeviceKind::Simulator ? "sim" : "usb";
    b.vendor = "TQ482";
    b.model = "scanner";
    SANE_Status status = SANE_STATUS_GOOD;
    if (!b.lib.InitializeScanner() || !b.lib.GetScannerAbility(&b.ability)) {
        status = FailureOf(b.lib);  // busy with another program's scan, for one: still listed
    } else {
        b.abilityValid = true;
        ScannerAbilityEx ex{};
        if (b.ability.HasExtendAbility && b.lib.GetScannerAbilityEx(&ex)) {
            b.vendor = Trimmed(ex.Vendor, sizeof ex.Vendor);
            b.model = Trimmed(ex.Product, sizeof ex.Product);
        } else {
            b.model = Trimmed(b.ability.Model, sizeof b.ability.Model);
        }
    }
    b.device = {b.name.c_str(), b.vendor.c_str(), b.model.c_str(), "multi-function peripheral"};
    b.list[0] = &b.device;
    return status;
}

Handle* AsHandle(SANE_Handle h) {
    return gBackend && h && static_cast<Handle*>(h) == gBackend->open ? static_cast<Handle*>(h) : nullptr;
}

}  // namespace

TQ482_SANE_EXPORT SANE_Status sane_tq482_init(SANE_Int* version, SANE_Auth_Callback) {
    if (version) *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, SANE_CURRENT_MINOR, kBuild);
    if (gBackend) return SANE_STATUS_GOOD;
    gBackend = new Backend;
    std::string error;
    // Already loaded as a needed library of this one (through its run path).
    if (!gBackend->lib.Load("libcobalt.so", error)) Log(1, "cannot load the scanner driver: %s", error.c_str());
    return SANE_STATUS_GOOD;
}

TQ482_SANE_EXPORT void sane_tq482_exit(void) {
    if (!gBackend) return;
    if (gBackend->open) {
        gBackend->open->EndJob();
        delete gBackend->open;
        gBackend->open = nullptr;
    }
    if (gBackend->driverReady) gBackend->lib.TerminateDriver();
    delete gBackend;
    gBackend = nullptr;
}

TQ482_SANE_EXPORT SANE_Status sane_tq482_get_devices(const SANE_Device*** list, SANE_Bool) {
    if (!gBackend || !list) return SANE_STATUS_INVAL;
    Probe(*gBackend);
    *list = gBackend->list;
    return SANE_STATUS_GOOD;
}

TQ482_SANE_EXPORT SANE_Status sane_tq482_open(SANE_String_Const name, SANE_Handle* handle) {
    if (!gBackend || !handle) return SANE_STATUS_INVAL;
    Backend& b = *gBackend;
    if (b.open) return SANE_STATUS_DEVICE_BUSY;  // one device, one handle
    const SANE_Status probed = Probe(b);
    if (!b.list[0]) return SANE_STATUS_INVAL;
    if (name && *name && b.name != name) return SANE_STATUS_INVAL;
    if (!b.abilityValid) return probed == SANE_STATUS_GOOD ? SANE_STATUS_IO_ERROR : probed;
    auto* h = new (std::nothrow) Handle(tq482::sane::LimitsFrom(b.ability));
    if (!h) return SANE_STATUS_NO_MEM;
    if (!h->cancel.ok()) {
        delete h;
        return SANE_STATUS_NO_MEM;
    }
    b.open = h;
    *handle = h;
    return SANE_STATUS_GOOD;
}

TQ482_SANE_EXPORT void sane_tq482_close(SANE_Handle handle) {
    Handle* h = AsHandle(handle);
    if (!h) return;
    h->EndJob();
    gBackend->open = nullptr;
    delete h;
}

TQ482_SANE_EXPORT const SANE_Option_Descriptor* sane_tq482_get_option_descriptor(SANE_Handle handle,
                                                                                  SANE_Int option) {
    Handle* h = AsHandle(handle);
    return h ? h->options.Describe(option) : nullptr;
}

TQ482_SANE_EXPORT SANE_Status sane_tq482_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                                        void* value, SANE_Int* info) {
    Handle* h = AsHandle(handle);
    if (!h) return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_SET_VALUE && h->job && !h->job->Finished()) return SANE_STATUS_DEVICE_BUSY;
    return h->options.Control(option, action, value, info);
}

TQ482_SANE_EXPORT SANE_Status sane_tq482_get_parameters(SANE_Handle handle, SANE_Parameters* params) {
    Handle* h = AsHandle(handle);
    if (!h || !params) return SANE_STATUS_INVAL;
    *params = h->job && !h->job->Finished() ? h->scanning : h->options.Parameters();
    return SANE_STATUS_GOOD;
}

TQ482_SANE_EXPORT SANE_Status sane_tq482_start(SANE_Handle handle) {
    Handle* h = AsHandle(handle);
    if (!h) return SANE_STATUS_INVAL;
    const CobaltLibrary& lib = gBackend->lib;
    h->EndJob();
    h->cancel.Reset();

    const tq482::scanner::ScanRequest request = h->options.Request();
    const tq482::scanner::ScanImageSize size = tq482::scanner::ImageSizeFor(request);
    if (size.pixels == 0 || size.lines == 0 || size.pixels > 0xFFFF || size.lines > 0xFFFF) {
        Log(1, "scan area too small or too large: %u x %u pixels", size.pixels, size.lines);
        return SANE_STATUS_INVAL;
    }
    if (request.feeder) {
        uint8_t paper = 0;
        if (!lib.GetADFStatus(&paper)) return FailureOf(lib);
        if (!paper) return SANE_STATUS_NO_DOCS;
    }
    ScanParameter parameter = tq482::scanner::MakeScanParameter(request);
    const uint8_t set = tq482::scanner::SetParameterWaitingForLamp(
        lib, parameter, [h] { return !h->cancel.Wait(1000); },
        [] { Log(1, "waiting for the lamp to warm up"); });
    if (set != 0) {
        Log(1, "setting the scan parameters failed: status %u", set);
        return SaneStatusFor(set);
    }
    // Shading calibration, once per session and kind of scan: grey scans
    // and colour scans use different tables in the device.
    const int kind = request.imageMode == 4 ? 1 : 0;
    if (h->calibratedFor != kind) {
        Log(2, "calibrating for %s scans", kind ? "colour" : "grey");
        if (!lib.DoCalibration(0, 0, 0)) return FailureOf(lib);
        h->calibratedFor = kind;
    }
    if (h->cancel.Requested()) return SANE_STATUS_CANCELLED;
    tq482::scanner::SendIdentityGamma(lib);

    auto job = std::make_unique<ScanJob>(lib, size, h->cancel);
    const SANE_Status started = job->Start();
    if (started != SANE_STATUS_GOOD) {
        job->Finish();
        return started;
    }
    if (h->nonBlocking) job->SetNonBlocking(true);
    h->scanning = h->options.Parameters();
    h->job = std::move(job);
    return SANE_STATUS_GOOD;
}

TQ482_SANE_EXPORT SANE_Status sane_tq482_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
    Handle* h = AsHandle(handle);
    if (length) *length = 0;
    if (!h || !data || !length) return SANE_STATUS_INVAL;
    if (!h->job) return h->cancel.Requested() ? SANE_STATUS_CANCELLED : SANE_STATUS_EOF;
    return h->job->Read(data, max, length);
}

// May run in a signal handler: only the latch is touched here; the scan's
// own threads end it and sane_read, sane_start or sane_close collect them.
TQ482_SANE_EXPORT void sane_tq482_cancel(SANE_Handle handle) {
    if (gBackend && handle && static_cast<Handle*>(handle) == gBackend->open)
        static_cast<Handle*>(handle)->cancel.Request();
}

TQ482_SANE_EXPORT SANE_Status sane_tq482_set_io_mode(SANE_Handle handle, SANE_Bool nonBlocking) {
    Handle* h = AsHandle(handle);
    if (!h) return SANE_STATUS_INVAL;
    h->nonBlocking = nonBlocking == SANE_TRUE;
    if (h->job && !h->job->Finished()) return h->job->SetNonBlocking(h->nonBlocking);
    return SANE_STATUS_GOOD;
}

TQ482_SANE_EXPORT SANE_Status sane_tq482_get_select_fd(SANE_Handle handle, SANE_Int* fd) {
    Handle* h = AsHandle(handle);
    if (!h || !fd || !h->job || h->job->Finished()) return SANE_STATUS_INVAL;
    *fd = h->job->SelectFd();
    return SANE_STATUS_GOOD;
}
