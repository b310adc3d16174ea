// Command blocks and the big-endian numbers inside them and in device data.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tq482::scanner {

// Opcodes of the scanner command set.
enum Opcode : uint8_t {
    kTestUnitReady = 0x00,
    kRequestSense = 0x03,
    kDocumentCheck = 0x08,
    kInquiry = 0x12,
    kReserveUnit = 0x16,
    kReleaseUnit = 0x17,
    kScan = 0x1B,
    kSetWindow = 0x24,
    kRead10 = 0x28,
    kSend10 = 0x2A,
    kObjectPosition = 0x31,
};

// Always 10 bytes on the wire; a 6-byte command fills bytes 0-5.
struct CommandBlock {
    std::array<uint8_t, 10> bytes{};

    CommandBlock() = default;
    // Copies up to 10 command bytes; the rest stay zero.
    CommandBlock(const uint8_t* cmd, size_t count) { std::memcpy(bytes.data(), cmd, count < 10 ? count : 10); }
    uint8_t& operator[](size_t i) { return bytes[i]; }
    uint8_t operator[](size_t i) const { return bytes[i]; }
};

inline constexpr size_t kInquiryLength = 96;
inline constexpr size_t kSenseLength = 22;
// Largest piece of an image read.
inline constexpr size_t kImageReadPiece = 61440;

inline uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

inline void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutBe24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    PutBe24(p + 1, v);
}
inline uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace tq482::scanner
