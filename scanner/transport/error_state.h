// The outcome of the most recent transaction: status byte and detail code.
// Written at the end of every transaction and read (then reset) by the status
// query; both the application's threads and the scan reading thread touch it,
// so every access is guarded.
#pragma once
#include <cstdint>
#include <mutex>

namespace tq482::scanner {

inline constexpr uint8_t kNoStatus = 0xFF;     // byErrorCode: nothing recorded
inline constexpr uint32_t kNoDetail = 0xFFFF;  // dwErrorCode: nothing recorded

class ErrorState {
public:
    struct Codes {
        uint8_t byErrorCode = kNoStatus;
        uint32_t dwErrorCode = kNoDetail;
        // True when a failure is recorded (either code neither 0 nor "nothing").
        bool failed() const {
            return (byErrorCode != 0 && byErrorCode != kNoStatus) || (dwErrorCode != 0 && dwErrorCode != kNoDetail);
        }
    };

    Codes Get() const {
        std::lock_guard lock(mutex_);
        return codes_;
    }
    void Set(uint8_t by, uint32_t dw) {
        std::lock_guard lock(mutex_);
        codes_ = {by, dw};
    }
    // Sets only the status byte (operations above the transport report this way).
    void SetStatus(uint8_t by) {
        std::lock_guard lock(mutex_);
        codes_.byErrorCode = by;
    }
    // Returns the codes and resets both to "nothing recorded" in one step.
    Codes Take() {
        std::lock_guard lock(mutex_);
        Codes c = codes_;
        codes_ = {};
        return c;
    }
    uint8_t byErrorCode() const { return Get().byErrorCode; }
    uint32_t dwErrorCode() const { return Get().dwErrorCode; }

private:
    mutable std::mutex mutex_;
    Codes codes_;
};

}  // namespace tq482::scanner
