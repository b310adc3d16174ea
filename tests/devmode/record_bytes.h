// Builds settings records byte by byte at the offsets of the exchange format,
// without the record structures, so the tests pin the layout independently.
#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

class RecordBytes {
public:
    explicit RecordBytes(size_t size) : bytes_(size, 0) {}
    RecordBytes& U16(size_t offset, uint16_t v) { return Put(offset, {uint8_t(v), uint8_t(v >> 8)}); }
    RecordBytes& U32(size_t offset, uint32_t v) {
        return Put(offset, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    RecordBytes& Text(size_t offset, std::u16string_view s) {
        for (size_t i = 0; i < s.size(); ++i) U16(offset + 2 * i, s[i]);
        return *this;
    }
    uint8_t* data() { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    RecordBytes& Put(size_t offset, std::initializer_list<uint8_t> b) {
        (void)bytes_.at(offset + b.size() - 1);  // throws when the write would pass the end
        std::memcpy(bytes_.data() + offset, b.begin(), b.size());
        return *this;
    }
    std::vector<uint8_t> bytes_;
};

// The driver's default record as listed in the format's tables.
inline RecordBytes DefaultRecordBytes(bool metric, std::u16string_view device) {
    RecordBytes r(1034);
    r.Text(0, device)
        .U16(64, 0x0401).U16(66, 0x0500).U16(68, 220).U16(70, 814)
        .U32(72, 0x0200EF03)
        .U16(76, 1)
        .U16(78, metric ? 9 : 1)
        .U16(80, metric ? 2970 : 2794)
        .U16(82, metric ? 2100 : 2159)
        .U16(84, 100).U16(86, 1).U16(88, 14).U16(90, 600).U16(92, 1).U16(94, 0)
        .U16(96, 600).U16(98, 1).U16(100, 0)
        .U32(180, 1).U32(196, 1).U32(200, 257)
        .U32(220, 0x56495250)  // "PRIV"
        .U32(224, 0).U32(228, 1).U32(232, 0)
        .U32(884, 1).U32(888, 1).U32(892, 0).U32(896, 0).U32(900, 0).U32(904, 3)
        .U16(908, 100).U16(910, 2).U16(912, metric ? 9 : 1).U16(914, 0).U16(916, 170)
        .U16(918, 1).U16(920, 0).U16(922, 1).U16(924, 1).U16(926, 0).U16(928, 0)
        .U16(930, 0).U16(932, 1).U16(934, 0);
    return r;
}
