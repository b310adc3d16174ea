// hidapi (hidraw backend). hid_enumerate reads sysfs only; a device is opened
// when the caller asks for that path.
#include <hidapi/hidapi.h>

#include <mutex>

#include "platform/hid/hid.h"

namespace tq482::platform::hid {
namespace {

// hid_init runs at most once per process through the function-local static; a failed init is
// remembered, so every later Enumerate returns an empty list and every Open returns null without
// retrying.
bool InitOnce() {
    static const bool ok = hid_init() == 0;
    return ok;
}

class HidapiDevice : public HidDevice {
public:
    explicit HidapiDevice(hid_device* d) : d_(d) {}
    // The device owns the hidapi handle and closes it when destroyed.
    ~HidapiDevice() override { hid_close(d_); }
    int Read(uint8_t* buf, size_t len, int timeoutMs) override {
        const int n = hid_read_timeout(d_, buf, len, timeoutMs);
        // Any negative hidapi result becomes -1, which tells the caller to drop the device; 0
        // still means no report arrived within the timeout.
        return n < 0 ? -1 : n;
    }

private:
    hid_device* d_;
};

class HidapiBus : public HidBus {
public:
    std::vector<HidInterface> Enumerate() override {
        std::vector<HidInterface> out;
        if (!InitOnce()) return out;
        // Vendor and product 0 ask hidapi for every interface; entries without a path are skipped
        // because Open needs one.
        hid_device_info* list = hid_enumerate(0, 0);
        for (auto* i = list; i; i = i->next)
            if (i->path) out.push_back({i->path, i->vendor_id, i->product_id});
        hid_free_enumeration(list);
        return out;
    }
    std::unique_ptr<HidDevice> Open(const std::string& path) override {
        if (!InitOnce()) return nullptr;
        hid_device* d = hid_open_path(path.c_str());
        if (!d) return nullptr;
        return std::make_unique<HidapiDevice>(d);
    }
};

}  // namespace

std::shared_ptr<HidBus> MakeHidapiBus() { return std::make_shared<HidapiBus>(); }

}  // namespace tq482::platform::hid
