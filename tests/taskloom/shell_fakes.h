// Test doubles for the shell's seams: a driver that records the list
// exchange, a view that records what would open, and a HID bus with
// scripted interfaces and reports.
#pragma once
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/driver.h"
#include "app/core/shell.h"
#include "platform/hid/hid.h"

namespace taskloom_test {

// Each call to Connect is counted and returns connectResult, so a test can make connecting fail.
// ReadLcdInformation always succeeds and hands back the lcd field. Both list sends record what
// they were given and report success. The default lcd is what the polling tests' expected block of
// 8 + 4 * 8 bytes is built on. Library returns no library.
struct FakeDriver : tq482::app::ScannerDriver {
    int connectResult = 0;
    int connects = 0;
    LcdInformation lcd{0, 0, 0, 0, 4, 8};
    std::vector<uint16_t> checksums;
    std::vector<std::vector<uint8_t>> blocks;
    int Connect() override {
        ++connects;
        return connectResult;
    }
    void Disconnect() override {}
    bool ReadLcdInformation(LcdInformation& info) override {
        info = lcd;
        return true;
    }
    bool SendAppList(uint16_t c) override {
        checksums.push_back(c);
        return true;
    }
    // The n bytes are copied at once, so the test can inspect the block after the caller's buffer
    // is gone.
    bool SendApplistAndCheckSum(const uint8_t* b, uint32_t n) override {
        blocks.emplace_back(b, b + n);
        return true;
    }
    tq482::scanner::CobaltLibrary* Library() override { return nullptr; }
};

// Every Open call is only recorded or counted. busy is what BusyWindowOpen returns, so a test can
// make the shell see a busy window and refuse requests.
struct FakeView : tq482::app::ShellView {
    bool busy = false;
    std::vector<tq482::app::ScanDialogSetup> dialogs;
    int editors = 0, phoneBooks = 0, refreshes = 0, quits = 0;
    std::vector<int> captions;
    void ShowPanel() override {}
    void HidePanel() override {}
    bool BusyWindowOpen() override { return busy; }
    void OpenScanDialog(const tq482::app::ScanDialogSetup& s) override { dialogs.push_back(s); }
    void OpenApplicationEditor() override { ++editors; }
    void OpenPhoneBook() override { ++phoneBooks; }
    // Captions are kept in order, so a test can check a sequence such as searching followed by
    // offline.
    void SetConnectionCaption(int text) override { captions.push_back(text); }
    void RefreshUserRows() override { ++refreshes; }
    void Quit() override { ++quits; }
};

// Reports come from a queue; when it is empty the device reads as gone.
struct FakeHidDevice : tq482::platform::hid::HidDevice {
    // The queue is not owned. It is the bus's reports deque, so every device opened from one bus
    // drains the same queue, and the bus must outlive its devices.
    std::deque<std::vector<uint8_t>>* reports;
    explicit FakeHidDevice(std::deque<std::vector<uint8_t>>* r) : reports(r) {}
    // The timeout is ignored. An empty queue gives -1 at once, which the polling step treats as
    // the device being gone. The return value is the report's full size even when only len bytes
    // fit in buf.
    int Read(uint8_t* buf, size_t len, int) override {
        if (reports->empty()) return -1;
        const auto r = reports->front();
        reports->pop_front();
        std::copy_n(r.begin(), std::min(len, r.size()), buf);
        return static_cast<int>(r.size());
    }
};

// Enumerate returns the scripted interfaces unchanged. Open never fails; it records the path so a
// test can check which interfaces were opened.
struct FakeHidBus : tq482::platform::hid::HidBus {
    std::vector<tq482::platform::hid::HidInterface> interfaces;
    std::vector<std::string> opened;
    std::deque<std::vector<uint8_t>> reports;
    std::vector<tq482::platform::hid::HidInterface> Enumerate() override { return interfaces; }
    std::unique_ptr<tq482::platform::hid::HidDevice> Open(const std::string& path) override {
        opened.push_back(path);
        return std::make_unique<FakeHidDevice>(&reports);
    }
};

}  // namespace taskloom_test
