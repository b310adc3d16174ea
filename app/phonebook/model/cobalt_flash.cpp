#include "app/phonebook/model/cobalt_flash.h"

#include <dlfcn.h>

namespace tq482::phonebook {

CobaltFlashDevice::~CobaltFlashDevice() {
    if (initialised_ && terminate_) terminate_();
    if (handle_) dlclose(handle_);
}

bool CobaltFlashDevice::Connect(const std::string& library, std::string* error) {
    handle_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        if (error) *error = std::string("cannot load the scanner driver: ") + dlerror();
        return false;
    }
    bool ok = true;
    auto bind = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle_, name));
        if (!fn && ok) {
            if (error) *error = std::string("the scanner driver lacks ") + name;
            ok = false;
        }
    };
    int (*initDriver)() = nullptr;
    int (*initScanner)() = nullptr;
    bind(initDriver, "InitializeDriver");
    bind(initScanner, "InitializeScanner");
    bind(terminate_, "TerminateDriver");
    bind(info_, "ReadFlashRAMInfo");
    bind(read_, "ReadFlashRAMData");
    bind(write_, "WriteFlashRAMData");
    bind(status_, "GetScannerStatus");
    if (!ok) return false;
    if (!initDriver()) {
        if (error) *error = "no scanner found";
        return false;
    }
    initialised_ = true;
    if (!initScanner()) {
        if (error) *error = "the scanner does not answer";
        return false;
    }
    return true;
}

int CobaltFlashDevice::ReadFlashRAMInfo(uint8_t directory[40]) { return info_(directory); }
int CobaltFlashDevice::ReadFlashRAMData(void* buffer, uint32_t length, int area) { return read_(buffer, length, area); }
int CobaltFlashDevice::WriteFlashRAMData(const void* data, uint32_t length, int area) {
    return write_(data, length, area);
}

int CobaltFlashDevice::LastStatus() {
    uint8_t a = 0, b = 0, c = 0, status = 0xFF;
    if (status_) status_(&a, &b, &c, &status);
    return status;
}

}  // namespace tq482::phonebook
