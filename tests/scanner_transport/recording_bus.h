// A bus wrapper for tests: logs which indexes were opened and closed and the
// size of every transfer, then passes everything through.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/usb.h"

namespace tq482::testing {

// Shared by the bus and every pipe it opens, so one list holds the events of all of them in order.
struct BusLog {
    // Guards events, since pipes and the test may add to or take from the list on different
    // threads.
    std::mutex mutex;
    std::vector<std::string> events;  // "open 0", "close 0", "write 10", "read 61440", ...
    void Add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    // std::exchange returns what has been collected and leaves an empty list, so each Take gives
    // only the events since the previous one.
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

// Forwards every call to the inner bus and records events in the shared log; opens that fail are
// passed on as null without being logged.
class RecordingBus : public platform::usb::Bus {
public:
    RecordingBus(std::shared_ptr<platform::usb::Bus> inner, std::shared_ptr<BusLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}

    std::unique_ptr<platform::usb::BulkPipe> Open(int index) override {
        auto p = inner_->Open(index);
        // Returning before the Add keeps failed opens out of the log, so "open N" only ever means
        // a pipe exists.
        if (!p) return nullptr;
        log_->Add("open " + std::to_string(index));
        // The index is kept in the wrapper so that its destructor can log the matching "close N".
        return std::make_unique<Pipe>(std::move(p), index, log_);
    }
    // Not logged: reading a descriptor opens nothing.
    std::optional<platform::usb::DeviceDescriptor> Describe(int index, platform::usb::InterfaceKind kind) override {
        return inner_->Describe(index, kind);
    }
    std::string PathOf(int index) const override { return inner_->PathOf(index); }

private:
    class Pipe : public platform::usb::BulkPipe {
    public:
        Pipe(std::unique_ptr<platform::usb::BulkPipe> p, int index, std::shared_ptr<BusLog> log)
            : p_(std::move(p)), index_(index), log_(std::move(log)) {}
        // The close is logged when the wrapper is destroyed, for example by reset or at the end of
        // a scope, before the inner pipe it owns is destroyed.
        ~Pipe() override { log_->Add("close " + std::to_string(index_)); }
        platform::usb::DeviceDescriptor Descriptor() const override { return p_->Descriptor(); }
        // Logs the requested size n, not the count transferred, and does so before the call, so
        // failed or short transfers appear with their full requested size.
        platform::usb::IoResult Write(const void* d, size_t n, uint32_t t, std::stop_token s) override {
            log_->Add("write " + std::to_string(n));
            return p_->Write(d, n, t, s);
        }
        platform::usb::IoResult Read(void* d, size_t n, uint32_t t, std::stop_token s) override {
            log_->Add("read " + std::to_string(n));
            return p_->Read(d, n, t, s);
        }
        // Logged before it is forwarded, so in the log a reset always comes before the close of
        // the same pipe.
        void ResetEndpoints() override {
            log_->Add("reset");
            p_->ResetEndpoints();
        }

    private:
        std::unique_ptr<platform::usb::BulkPipe> p_;
        int index_;
        std::shared_ptr<BusLog> log_;
    };

    std::shared_ptr<platform::usb::Bus> inner_;
    std::shared_ptr<BusLog> log_;
};

}  // namespace tq482::testing
