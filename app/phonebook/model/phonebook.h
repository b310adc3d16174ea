// The fax phone book as the host keeps it: 12 one-touch keys, 100 speed-dial
// entries and 6 group-dial lists, and its device forms: the 63-byte device
// record, the 0x8000-byte image the device keeps in flash area 1, and the
// container ("FPEX" header + image) that is both the upload block's head and
// the ".epf" export file. Texts in the model are bytes of the ANSI code page
// (Windows-1252 here), as the device's character table expects them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tq482::phonebook {

inline constexpr int kOneTouchKeys = 12;
inline constexpr int kSpeedDials = 100;
inline constexpr int kGroups = 6;
inline constexpr int kGroupSlots = 50;
inline constexpr int kGroupBytes = 51;  // 50 slots and one spare byte (0xFF)
inline constexpr size_t kNameField = 21;
inline constexpr size_t kNumberField = 41;
inline constexpr size_t kRecordSize = 63;
inline constexpr size_t kCodeOffset = 62;
inline constexpr size_t kOneTouchBytes = kOneTouchKeys * kRecordSize;   // 756
inline constexpr size_t kSpeedDialBytes = kSpeedDials * kRecordSize;    // 6300
inline constexpr size_t kRecordBufferBytes = kOneTouchBytes + kSpeedDialBytes;  // 7056
inline constexpr size_t kGroupBufferBytes = kGroups * kGroupBytes;      // 306
inline constexpr size_t kImageSize = 0x8000;
inline constexpr size_t kOneTouchArea = 0x0000;
inline constexpr size_t kSpeedDialArea = 0x2000;
inline constexpr size_t kGroupArea = 0x4000;
inline constexpr size_t kContainerHeader = 120;
inline constexpr size_t kContainerSize = kContainerHeader + kImageSize;  // 32888
inline constexpr uint32_t kLoadAddress = 0xFE3F0000u;
// Largest upload block accepted from a device directory.
inline constexpr uint32_t kMaxUploadSize = 1u << 20;

inline constexpr uint8_t kEmptyCode = 255;
inline constexpr int kOneTouchCodeBase = 100;  // 100 + k: ordinary one-touch key k
inline constexpr int kGroupKeyCodeBase = 112;  // 112 + g: group key of group g+1
inline constexpr uint8_t kFreeSlot = 0xFF;

struct PhoneBookEntry {
    std::string name;    // at most 20 characters once edited
    std::string number;  // at most 40 characters once edited
    int32_t code = kEmptyCode;
    bool operator==(const PhoneBookEntry&) const = default;
};

struct PhoneBook {
    std::array<PhoneBookEntry, kOneTouchKeys> oneTouch;
    std::array<PhoneBookEntry, kSpeedDials> speedDial;
    // Member slots: 0..99 speed-dial entry, 100..111 one-touch key - 100,
    // 255 free; byte 50 of each group is the spare byte.
    std::array<std::array<uint8_t, kGroupBytes>, kGroups> groups;

    PhoneBook();
    // Every entry empty (code 255), every slot free.
    void Clear();
    bool operator==(const PhoneBook&) const = default;
};

// Row captions: "*1".."*12", "#00".."#09", "#10".."#99".
std::string OneTouchCaption(int key);
std::string SpeedDialCaption(int entry);
// Caption of a group member slot value ("*3", "#07", "#42"); values the
// program never writes (112..254 from a foreign image) show as the raw number.
std::string MemberCaption(uint8_t value);

// One empty device record: 20 spaces and 0x00, 40 spaces and 0x00, 0xFF.
std::array<uint8_t, kRecordSize> EmptyRecord();

// The 0x8000-byte image from the record buffer (one-touch records first,
// then speed-dial records) and the group buffer: "KBHP" at the start of each
// area, everything else zero.
std::vector<uint8_t> BuildImage(std::span<const uint8_t, kRecordBufferBytes> records,
                                std::span<const uint8_t, kGroupBufferBytes> groups);
// The 32888-byte container around an image of kImageSize bytes.
std::vector<uint8_t> BuildContainer(std::span<const uint8_t, kImageSize> image);
// The upload block: the container, then zeros up to uploadSize bytes
// (uploadSize >= kContainerSize).
std::vector<uint8_t> BuildUploadBlock(std::span<const uint8_t> container, uint32_t uploadSize);
// 32-bit sum of every byte of the block, most significant byte first.
std::array<uint8_t, 4> BlockChecksum(std::span<const uint8_t> block);

}  // namespace tq482::phonebook
