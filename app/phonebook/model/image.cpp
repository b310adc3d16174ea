/*
 * Builds the device forms of the phone book from host data, and holds the model's reset and row
 * captions. Record bytes and group bytes from PhoneBookSession go through BuildImage into the
 * 0x8000-byte image, which BuildContainer wraps with a 120-byte header. For Upload,
 * BuildUploadBlock pads that container with zeros and BlockChecksum sums the block.
 */
#include "app/phonebook/model/phonebook.h"

#include <algorithm>
#include <cstring>

namespace tq482::phonebook {
namespace {

constexpr char kAreaMark[4] = {'K', 'B', 'H', 'P'};

void PutLe32(uint8_t* p, uint32_t v) {
    // Least significant byte first: 0x8000 is written as 00 80 00 00.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One 48-byte item descriptor of the container header.
void PutDescriptor(uint8_t* p, uint32_t type, const char* name, uint32_t length, uint32_t offset) {
    // Descriptor layout: 0xFFFFFFFF at byte 0, the type at 4, the name zero-padded in bytes 8..39,
    // the length at 40 and the offset at 44. Names passed here are short, well under the 32 bytes
    // available.
    std::memset(p, 0, 48);
    PutLe32(p, 0xFFFFFFFFu);
    PutLe32(p + 4, type);
    std::memcpy(p + 8, name, std::strlen(name));
    PutLe32(p + 40, length);
    PutLe32(p + 44, offset);
}

}  // namespace

PhoneBook::PhoneBook() { Clear(); }

void PhoneBook::Clear() {
    for (auto& e : oneTouch) e = PhoneBookEntry{};
    for (auto& e : speedDial) e = PhoneBookEntry{};
    for (auto& g : groups) g.fill(kFreeSlot);
}

std::string OneTouchCaption(int key) { return "*" + std::to_string(key + 1); }

std::string SpeedDialCaption(int entry) {
    // Entry 5 gives "#05" and entry 42 gives "#42".
    return (entry <= 9 ? "#0" : "#") + std::to_string(entry);
}

std::string MemberCaption(uint8_t value) {
    // Value 102 gives "*3", 7 gives "#07" and 255 gives "255".
    if (value >= kOneTouchCodeBase && value < kOneTouchCodeBase + kOneTouchKeys)
        return OneTouchCaption(value - kOneTouchCodeBase);
    if (value < kSpeedDials) return SpeedDialCaption(value);
    return std::to_string(value);
}

std::array<uint8_t, kRecordSize> EmptyRecord() {
    std::array<uint8_t, kRecordSize> r;
    std::fill(r.begin(), r.begin() + 20, 0x20);
    r[20] = 0;
    std::fill(r.begin() + kNameField, r.begin() + kNameField + 40, 0x20);
    r[kNameField + 40] = 0;
    r[kCodeOffset] = 0xFF;
    return r;
}

std::vector<uint8_t> BuildImage(std::span<const uint8_t, kRecordBufferBytes> records,
                                std::span<const uint8_t, kGroupBufferBytes> groups) {
    std::vector<uint8_t> image(kImageSize, 0);
    // The one-touch block (756 bytes) ends well before 0x2000, and the speed-dial block, running
    // from 0x2004 to 0x389C, ends before 0x4000; the areas never overlap.
    for (size_t area : {kOneTouchArea, kSpeedDialArea, kGroupArea})
        std::memcpy(image.data() + area, kAreaMark, 4);
    std::copy_n(records.begin(), kOneTouchBytes, image.begin() + kOneTouchArea + 4);
    std::copy_n(records.begin() + kOneTouchBytes, kSpeedDialBytes, image.begin() + kSpeedDialArea + 4);
    std::copy_n(groups.begin(), kGroupBufferBytes, image.begin() + kGroupArea + 4);
    return image;
}

std::vector<uint8_t> BuildContainer(std::span<const uint8_t, kImageSize> image) {
    std::vector<uint8_t> c(kContainerSize, 0);
    std::memcpy(c.data(), "FPEX", 4);
    // The total size field is 0x8000 + 120 = 32888.
    PutLe32(&c[4], static_cast<uint32_t>(kImageSize + kContainerHeader));
    PutLe32(&c[8], 20);
    PutLe32(&c[12], 0);
    PutLe32(&c[16], 2);
    // The two descriptors take bytes 20..67 and 68..115. The first covers the 4 bytes at 116 that
    // hold kLoadAddress; the second covers the image at 120.
    PutDescriptor(&c[20], 0x20105, "LDAD", 4, 116);
    PutDescriptor(&c[68], 0x20113, "RZPHBK", static_cast<uint32_t>(kImageSize), kContainerHeader);
    PutLe32(&c[116], kLoadAddress);
    std::copy(image.begin(), image.end(), c.begin() + kContainerHeader);
    return c;
}

std::vector<uint8_t> BuildUploadBlock(std::span<const uint8_t> container, uint32_t uploadSize) {
    // The block is never shorter than the container, so a smaller uploadSize cannot cut it.
    std::vector<uint8_t> block(std::max<size_t>(uploadSize, container.size()), 0);
    std::copy(container.begin(), container.end(), block.begin());
    return block;
}

std::array<uint8_t, 4> BlockChecksum(std::span<const uint8_t> block) {
    uint32_t sum = 0;
    // The sum wraps modulo 2^32. Bytes 1, 2 and 3 give 00 00 00 06.
    for (uint8_t b : block) sum += b;
    return {static_cast<uint8_t>(sum >> 24), static_cast<uint8_t>(sum >> 16),
            static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)};
}

}  // namespace tq482::phonebook
