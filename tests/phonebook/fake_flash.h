// Test stand-ins shared by the phone book tests: the driver's flash calls
// over an in-memory device, and device images built by hand.
#pragma once
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "app/phonebook/model/exchange.h"
#include "platform/locations/locations.h"

namespace pb_test {

namespace pb = tq482::phonebook;
using Bytes = std::vector<uint8_t>;

// The driver's flash as the phone book sees it: a directory, area 1 holding
// the image, and every area-2 write recorded.
struct FakeFlash : pb::FlashDevice {
    uint8_t directory[40] = {};
    Bytes area1;
    std::vector<Bytes> writes;
    bool failRead = false;
    int failWriteAt = -1;  // index of the write that fails

    FakeFlash() {
        directory[1] = 31;
        SetLengths(0x8000, 0x9000);
    }
    void SetLengths(uint32_t areaLength, uint32_t uploadSize) {
        for (int i = 0; i < 4; ++i) {
            directory[2 + i] = uint8_t(areaLength >> (8 * i));
            directory[6 + i] = uint8_t(uploadSize >> (8 * i));
        }
    }
    int ReadFlashRAMInfo(uint8_t out[40]) override {
        std::memcpy(out, directory, 40);
        return 1;
    }
    int ReadFlashRAMData(void* buffer, uint32_t length, int area) override {
        if (failRead || area != 1) return 0;
        std::memset(buffer, 0, length);
        std::memcpy(buffer, area1.data(), std::min<size_t>(length, area1.size()));
        return 1;
    }
    int WriteFlashRAMData(const void* data, uint32_t length, int area) override {
        if (area != 2 || int(writes.size()) == failWriteAt) return 0;
        writes.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        return 1;
    }
    // What the device does with an upload: the container's image becomes area 1.
    void Commit() { area1.assign(writes.at(0).begin() + 120, writes.at(0).begin() + 120 + 0x8000); }
};

inline Bytes EmptyImage() {
    Bytes image(0x8000, 0);
    for (size_t area : {0x0000, 0x2000, 0x4000}) std::memcpy(&image[area], "KBHP", 4);
    const auto empty = pb::EmptyRecord();
    for (int k = 0; k < 12; ++k) std::copy(empty.begin(), empty.end(), image.begin() + 4 + 63 * k);
    for (int k = 0; k < 100; ++k) std::copy(empty.begin(), empty.end(), image.begin() + 0x2004 + 63 * k);
    std::fill_n(image.begin() + 0x4004, 306, 0xFF);
    return image;
}

inline void PutRecord(Bytes& image, size_t offset, const std::string& name, const std::string& number, uint8_t code) {
    std::memcpy(&image[offset], name.c_str(), name.size() + 1);
    std::memcpy(&image[offset + 21], number.c_str(), number.size() + 1);
    image[offset + 62] = code;
}

// A character table in the program folder (where the program looks for
// it): ASCII as itself, after the given lines.
inline pb::CharTable Table(const std::vector<std::string>& extra = {}) {
    const auto file = tq482::platform::Locate(tq482::platform::Location::ProgramDir) / "table.ini";
    // Extra lines come first: the first of two equal keys wins.
    std::string text = "[Table]\r\n";
    for (const auto& l : extra) text += l + "\r\n";
    for (int c = 0x21; c < 0x7F; ++c) {
        char line[32];
        std::snprintf(line, sizeof line, "%02X=%c\r\n%04X=%d\r\n", c, c, c, c);
        text += line;
    }
    std::ofstream(file, std::ios::binary) << text;
    return pb::CharTable::Load(file);
}

}  // namespace pb_test
