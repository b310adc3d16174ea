// A printer in the spooler stand-in and device contexts made from settings
// records, released at the end of each test.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/devmode/devmode.h"
#include "platform/spooler/spooler.h"
#include "render/device/device.h"

// A context as the engine completes it: an engine device, the band surfaces
// and the device surface locked as the engine hands it to the driver.
struct EngineSurface {
    explicit EngineSurface(PDEV* p) : pdev(p), device(GdiCreateDevice(p)) {
        DrvCompletePDEV(p, device);
        if (DrvEnableSurface(p)) so = EngLockSurface(p->hsurf1);
    }
    ~EngineSurface() {
        if (so) EngUnlockSurface(so);
        DrvDisableSurface(pdev);
        GdiDeleteDevice(device);
    }
    EngineSurface(const EngineSurface&) = delete;
    EngineSurface& operator=(const EngineSurface&) = delete;

    PDEV* pdev;
    HDEV device;
    SURFOBJ* so = nullptr;
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SpoolAddPrinter({u"TQ482", nullptr, nullptr}));
        ASSERT_TRUE(OpenPrinterW(u"TQ482", &printer_));
        Drv_Process() = DriverProcessState{};
    }
    void TearDown() override {
        for (PDEV* p : contexts_) DrvDisablePDEV(p);
        ClosePrinter(printer_);
    }

    static DRVDEVMODE Settings(const std::function<void(DRVDEVMODE&)>& change = {}) {
        DRVDEVMODE r;
        SetDefaultDevMode(&r, u"TQ482", true);
        if (change) change(r);
        return r;
    }

    PDEV* Enable(const DRVDEVMODE& settings, HANDLE printer = nullptr) {
        caps_ = {};
        devInfo_ = {};
        auto* p = static_cast<PDEV*>(DrvEnablePDEV(&settings.dm, sizeof settings, nullptr, 0, nullptr, sizeof caps_,
                                                   &caps_, sizeof devInfo_, &devInfo_, nullptr, u"TQ482",
                                                   printer ? printer : printer_));
        if (p) contexts_.push_back(p);
        return p;
    }
    void Forget(PDEV* p) { std::erase(contexts_, p); }

    HANDLE printer_ = nullptr;
    GDIINFO caps_{};
    DEVINFO devInfo_{};
    std::vector<PDEV*> contexts_;
};
