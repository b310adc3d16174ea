// Real-USB backend on libusb-1.0. Index N is the N-th attached device (in bus
// and address order) that has an interface of the kind asked for with a
// bulk-in and a bulk-out endpoint (Open: any such interface). The interface
// is claimed on the first transfer and released when the pipe is closed, so
// the device is held only as long as the caller keeps the pipe.
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/usb/usb.h"

namespace tq482::platform::usb {
namespace {

// Transfers are issued in slices of this length so that a stop request or the
// caller's timeout ends them promptly.
constexpr unsigned kSliceMs = 200;

// Where a device's bulk pair lives. A number of -1 means none was found; in and out are endpoint
// addresses, and the in one has its direction bit set.
struct BulkInterface {
    int number = -1;
    int alt = 0;
    uint8_t in = 0;
    uint8_t out = 0;
};

// FirstBulk accepts any interface. Printer needs printer class, subclass 1 and protocol 2
// (bidirectional). Vendor accepts the vendor-specific class whatever its subclass.
bool KindMatches(const libusb_interface_descriptor& alt, InterfaceKind kind) {
    switch (kind) {
        case InterfaceKind::FirstBulk: return true;
        case InterfaceKind::Printer:
            return alt.bInterfaceClass == LIBUSB_CLASS_PRINTER && alt.bInterfaceSubClass == 1 &&
                   alt.bInterfaceProtocol == 2;
        case InterfaceKind::Vendor: return alt.bInterfaceClass == LIBUSB_CLASS_VENDOR_SPEC;
    }
    return false;
}

BulkInterface FindBulkInterface(libusb_device* dev, InterfaceKind kind) {
    BulkInterface result;
    libusb_config_descriptor* cfg = nullptr;
    if (libusb_get_active_config_descriptor(dev, &cfg) != 0 || !cfg) return result;
    // Both loops stop as soon as result.number is set, so the first matching alternate setting
    // wins, with lower interface positions first.
    for (int i = 0; i < cfg->bNumInterfaces && result.number < 0; ++i) {
        for (int a = 0; a < cfg->interface[i].num_altsetting && result.number < 0; ++a) {
            const libusb_interface_descriptor& alt = cfg->interface[i].altsetting[a];
            if (!KindMatches(alt, kind)) continue;
            uint8_t in = 0, out = 0;
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                // Only bulk endpoints count, and of those only the first in and the first out
                // address; interrupt and isochronous endpoints are skipped.
                if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
                if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
                    if (!in) in = ep.bEndpointAddress;
                } else if (!out) {
                    out = ep.bEndpointAddress;
                }
            }
            if (in && out) result = {alt.bInterfaceNumber, alt.bAlternateSetting, in, out};
        }
    }
    // An unreadable configuration has already returned the empty result above.
    libusb_free_config_descriptor(cfg);
    return result;
}

// Codes not listed, such as LIBUSB_ERROR_PIPE or overflow, collapse to Failed.
IoStatus FromLibusb(int r) {
    switch (r) {
        case LIBUSB_SUCCESS: return IoStatus::Ok;
        case LIBUSB_ERROR_TIMEOUT: return IoStatus::Timeout;
        case LIBUSB_ERROR_NO_DEVICE: return IoStatus::NoDevice;
        case LIBUSB_ERROR_ACCESS: return IoStatus::Denied;
        case LIBUSB_ERROR_BUSY: return IoStatus::Busy;
        default: return IoStatus::Failed;
    }
}

// Why this thread's last open failed (Bus::LastOpenFailure).
thread_local IoStatus tLastOpenFailure = IoStatus::NoDevice;

// Owns one opened device handle for one interface. The destructor releases the interface only if
// Claim succeeded, and always closes the handle.
class LibusbPipe final : public BulkPipe {
public:
    LibusbPipe(libusb_device_handle* h, BulkInterface itf, DeviceDescriptor d, std::string serial)
        : h_(h), itf_(itf), desc_(d), serial_(std::move(serial)) {}
    ~LibusbPipe() override {
        if (claimed_) libusb_release_interface(h_, itf_.number);
        libusb_close(h_);
    }

    DeviceDescriptor Descriptor() const override { return desc_; }
    std::string SerialNumber() const override { return serial_; }
    uint8_t InterfaceNumber() const override { return static_cast<uint8_t>(itf_.number); }

    IoResult Control(const ControlSetup& setup, void* data, size_t len, uint32_t timeoutMs) override {
        // libusb takes a 16-bit wLength, so longer buffers are refused before claiming.
        if (len > 0xFFFF) return {IoStatus::Failed, 0};
        if (IoStatus s = Claim(); s != IoStatus::Ok) return {s, 0};
        int r = libusb_control_transfer(h_, setup.requestType, setup.request, setup.value, setup.index,
                                        static_cast<unsigned char*>(data), static_cast<uint16_t>(len), timeoutMs);
        // A non-negative result is the number of bytes moved, which for a device-to-host request
        // can be less than len.
        if (r >= 0) return {IoStatus::Ok, static_cast<size_t>(r)};
        return {FromLibusb(r), 0};
    }

    IoResult Write(const void* data, size_t len, uint32_t timeoutMs, std::stop_token stop) override {
        // The const_cast only fits libusb's non-const buffer parameter; an out transfer reads from
        // the buffer.
        return Transfer(itf_.out, static_cast<unsigned char*>(const_cast<void*>(data)), len, timeoutMs, stop);
    }
    IoResult Read(void* data, size_t len, uint32_t timeoutMs, std::stop_token stop) override {
        return Transfer(itf_.in, static_cast<unsigned char*>(data), len, timeoutMs, stop);
    }

    // Clears a halt on both endpoints and ignores the results; does nothing if the interface
    // cannot be claimed.
    void ResetEndpoints() override {
        if (Claim() != IoStatus::Ok) return;
        libusb_clear_halt(h_, itf_.in);
        libusb_clear_halt(h_, itf_.out);
    }

private:
    IoStatus Claim() {
        if (claimed_) return IoStatus::Ok;
        int r = libusb_claim_interface(h_, itf_.number);
        // Alternate setting 0 is in effect after a plain claim, so another setting is selected
        // only when FindBulkInterface chose one.
        if (r == 0 && itf_.alt != 0) r = libusb_set_interface_alt_setting(h_, itf_.number, itf_.alt);
        if (r != 0) {
            // Busy: the kernel's driver or another program has the interface.
            const IoStatus s = FromLibusb(r);
            // Any other libusb code, such as a timeout, reaches callers as Failed.
            return s == IoStatus::NoDevice || s == IoStatus::Busy || s == IoStatus::Denied ? s : IoStatus::Failed;
        }
        claimed_ = true;
        return IoStatus::Ok;
    }

    IoResult Transfer(uint8_t ep, unsigned char* p, size_t len, uint32_t timeoutMs, std::stop_token stop) {
        if (IoStatus s = Claim(); s != IoStatus::Ok) return {s, 0};
        using namespace std::chrono;
        // One deadline covers the whole transfer, however many slices it takes.
        const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
        size_t done = 0;
        for (;;) {
            if (stop.stop_requested()) return {IoStatus::Cancelled, done};
            auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
            if (left <= 0) return {IoStatus::Timeout, done};
            int moved = 0;
            // libusb takes an int length, so a single call moves at most 2^30 bytes.
            int chunk = static_cast<int>(std::min<size_t>(len - done, 1u << 30));
            int r = libusb_bulk_transfer(h_, ep, p + done, chunk, &moved,
                                         static_cast<unsigned>(std::min<long long>(left, kSliceMs)));
            done += static_cast<size_t>(moved);
            // Success may move fewer bytes than asked, because a short packet ends the transfer;
            // done says how many bytes moved.
            if (r == LIBUSB_SUCCESS) return {IoStatus::Ok, done};
            // A slice timeout with data still to move just goes round again. Bytes moved during
            // that slice are kept, since moved was added first.
            if (r == LIBUSB_ERROR_TIMEOUT && done < len) continue;
            // A stalled endpoint is cleared so the next transfer can use it; this call still
            // reports the failure.
            if (r == LIBUSB_ERROR_PIPE) libusb_clear_halt(h_, ep);
            return {FromLibusb(r), done};
        }
    }

    libusb_device_handle* h_;
    BulkInterface itf_;
    DeviceDescriptor desc_;
    std::string serial_;
    // Set once Claim succeeds; the interface then stays claimed until the pipe is destroyed.
    bool claimed_ = false;
};

class LibusbBus final : public Bus {
public:
    LibusbBus() {
        // A failed init leaves ctx_ null, and then every open or describe returns nothing.
        if (libusb_init(&ctx_) != 0) ctx_ = nullptr;
    }
    ~LibusbBus() override {
        // Drops the device references held by the candidate list before the context is exited.
        Release();
        if (ctx_) libusb_exit(ctx_);
    }

    // Discovery walks the indexes upwards from 0, so the candidate list is
    // taken afresh at index 0 and reused for the higher ones.
    std::unique_ptr<BulkPipe> Open(int index) override { return OpenInterface(index, InterfaceKind::FirstBulk); }

    std::unique_ptr<BulkPipe> OpenInterface(int index, InterfaceKind kind) override {
        // Reset on every call, so a failure before OpenDevice, such as a bad index or a missing
        // candidate, reads as NoDevice.
        tLastOpenFailure = IoStatus::NoDevice;
        if (!ctx_ || index < 0 || index > kMaxDeviceIndex) return nullptr;
        std::lock_guard lock(mutex_);
        // The list is rebuilt at index 0, on first use and whenever the kind changes. Higher
        // indexes reuse it, so a device plugged in partway through a walk shows up only on the
        // next walk.
        if (index == 0 || !listed_ || kind != listedKind_) Refresh(kind);
        if (static_cast<size_t>(index) >= candidates_.size()) return nullptr;
        // Opening happens under the lock, so concurrent opens on one bus run one at a time.
        return OpenDevice(candidates_[index].first, candidates_[index].second);
    }

    // From the device list alone: nothing is opened.
    std::optional<DeviceDescriptor> Describe(int index, InterfaceKind kind) override {
        if (!ctx_ || index < 0 || index > kMaxDeviceIndex) return std::nullopt;
        std::lock_guard lock(mutex_);
        if (index == 0 || !listed_ || kind != listedKind_) Refresh(kind);
        if (static_cast<size_t>(index) >= candidates_.size()) return std::nullopt;
        libusb_device_descriptor dd{};
        if (libusb_get_device_descriptor(candidates_[index].first, &dd) != 0) return std::nullopt;
        // languageId stays 0 here, because reading it needs an open handle.
        return DeviceDescriptor{dd.idVendor, dd.idProduct, dd.bcdDevice, 0};
    }

    IoStatus LastOpenFailure() const override { return tLastOpenFailure; }

    std::string PathOf(int index) const override { return "usbscan" + std::to_string(index); }

private:
    void Release() {
        // Each candidate carries the reference taken in Refresh.
        for (auto& [dev, itf] : candidates_) libusb_unref_device(dev);
        candidates_.clear();
    }

    // The attached devices with a bulk pipe pair on an interface of the kind,
    // in bus and address order.
    void Refresh(InterfaceKind kind) {
        Release();
        // Marked as listed even when enumeration fails, which leaves an empty list until the next
        // refresh.
        listed_ = true;
        listedKind_ = kind;
        libusb_device** list = nullptr;
        ssize_t n = libusb_get_device_list(ctx_, &list);
        if (n < 0) return;
        std::vector<libusb_device*> devices(list, list + n);
        // Sorting by (bus, address) keeps a device at the same index across refreshes as long as
        // the set of attached devices does not change.
        std::sort(devices.begin(), devices.end(), [](libusb_device* a, libusb_device* b) {
            return std::pair(libusb_get_bus_number(a), libusb_get_device_address(a)) <
                   std::pair(libusb_get_bus_number(b), libusb_get_device_address(b));
        });
        for (libusb_device* dev : devices) {
            BulkInterface itf = FindBulkInterface(dev, kind);
            // The extra reference keeps the device valid after the list is freed below with its
            // references dropped.
            if (itf.number >= 0) candidates_.emplace_back(libusb_ref_device(dev), itf);
        }
        libusb_free_device_list(list, 1);
    }

    static std::unique_ptr<BulkPipe> OpenDevice(libusb_device* dev, BulkInterface itf) {
        libusb_device_descriptor dd{};
        if (libusb_get_device_descriptor(dev, &dd) != 0) return nullptr;
        libusb_device_handle* h = nullptr;
        if (const int r = libusb_open(dev, &h); r != 0) {
            // Only Denied is kept apart; any other open failure reads as NoDevice.
            tLastOpenFailure = FromLibusb(r) == IoStatus::Denied ? IoStatus::Denied : IoStatus::NoDevice;
            return nullptr;
        }
        // Lets libusb detach a kernel driver when the interface is claimed and reattach it on
        // release.
        libusb_set_auto_detach_kernel_driver(h, 1);
        DeviceDescriptor d{dd.idVendor, dd.idProduct, dd.bcdDevice, 0};
        unsigned char lang[4];
        // String descriptor 0 lists the supported language IDs. Bytes 0 and 1 are its length and
        // type, and bytes 2 and 3 hold the first ID, little-endian.
        if (libusb_get_string_descriptor(h, 0, 0, lang, sizeof lang) >= 4) d.languageId = lang[2] | (lang[3] << 8);
        std::string serial;
        unsigned char text[256];
        if (dd.iSerialNumber) {
            // A device with no serial index, or a failed read, leaves the serial empty.
            int n = libusb_get_string_descriptor_ascii(h, dd.iSerialNumber, text, sizeof text);
            if (n > 0) serial.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
        }
        return std::make_unique<LibusbPipe>(h, itf, d, std::move(serial));
    }

    libusb_context* ctx_ = nullptr;
    std::mutex mutex_;
    bool listed_ = false;
    InterfaceKind listedKind_ = InterfaceKind::FirstBulk;
    // Owned references to the candidate devices and their chosen interfaces, in index order.
    std::vector<std::pair<libusb_device*, BulkInterface>> candidates_;
};

}  // namespace

// Each call makes its own libusb context; DefaultBus keeps one bus per selection.
std::shared_ptr<Bus> MakeLibusbBus() { return std::make_shared<LibusbBus>(); }

}  // namespace tq482::platform::usb
