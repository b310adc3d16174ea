/*
 * Holds the simulated scanner's memory and answers the host's read and send requests against it:
 * NVRAM reached through an address register, flash areas (phone book, panel block and text, debug
 * log) read in sequence, panel settings, ASIC registers and firmware download. Read() and Send()
 * switch on the data type and return data, a good status or a check reply with sense key and
 * codes; a type they do not handle gives no reply, leaving the caller to decide. Changes to kept
 * contents set dirty_. SerializeState() and ParseState() turn that content into tagged records and
 * back, and LoadState() and SaveState() move it to and from a file.
 */
#include "sim/scanner/device_memory.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/ini/atomic_file.h"

namespace tq482::sim {
namespace {

// Sense triples the device answers with.
constexpr uint8_t kIllegalRequest = 0x05, kDataProtect = 0x07;
constexpr uint8_t kBadCdbField = 0x24, kBadParameterField = 0x26, kParameterLength = 0x1A;
constexpr uint8_t kWriteProtected = 0x27;

// Products whose NVRAM writes need the write-enable byte (the driver's guarded group).
constexpr uint16_t kGuardedProducts[] = {0x3011, 0x3012};
// NVRAM address of the write-enable byte: for guarded products a write succeeds only while it
// holds 1, or when the write is that single byte.
constexpr uint16_t kWriteEnable = 0x2EF;
// Most bytes a staged area-2 upload may collect before it is dropped.
constexpr uint32_t kStagingMax = 0x20000;
constexpr uint8_t kAppListKey[4] = {'T', 'Q', 'A', 'L'};
constexpr char kStateMagic[8] = {'T', 'Q', '4', '8', '2', 'S', 'I', 'M'};
// The version written, and the only one ParseState() accepts.
constexpr uint32_t kStateVersion = 1;

// Device fields are big-endian; the state file's numbers are little-endian (Le32, PutLe32).
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) { return (uint32_t{Be16(p)} << 16) | Be16(p + 2); }
void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, static_cast<uint16_t>(v >> 16));
    PutBe16(p + 2, static_cast<uint16_t>(v));
}
uint32_t Le32(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24); }
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Both answer illegal request; they differ in the additional sense code, a bad parameter field
// versus a bad command field.
MemoryReply BadField() { return MemoryReply::Check(kIllegalRequest, kBadParameterField, 0); }
MemoryReply BadCdb() { return MemoryReply::Check(kIllegalRequest, kBadCdbField, 0); }

// "d.dd" at p: a firmware version text.
bool IsVersion(const uint8_t* p) {
    return std::isdigit(p[0]) && p[1] == '.' && std::isdigit(p[2]) && std::isdigit(p[3]);
}

const char kDebugLog[] =
    "TQ482 firmware debug log\n"
    "boot: engine ready, scanner ready, fax modem ready\n"
    "panel: 4 keys, 2 x 20 text\n";

}  // namespace

// Plain 32-bit byte sum, used as the checksum of staged uploads and firmware images.
uint32_t ByteSum(std::span<const uint8_t> bytes) {
    uint32_t s = 0;
    for (uint8_t b : bytes) s += b;
    return s;
}

// Three 4-byte marks at 0x0000, 0x2000 and 0x4000 each open a region: 12 empty records fill 0x0004
// to 0x02F7, 100 fill 0x2004 to 0x389F, and 306 bytes of 0xFF follow the third mark; the rest
// stays zero.
std::vector<uint8_t> EmptyPhoneBook() {
    std::vector<uint8_t> image(kPhoneBookBytes, 0);
    // An empty record: 20 blanks and a zero, 40 blanks and a zero, then 0xFF.
    std::array<uint8_t, 63> record{};
    std::fill(record.begin(), record.begin() + 20, 0x20);
    std::fill(record.begin() + 21, record.begin() + 61, 0x20);
    record[62] = 0xFF;
    const auto mark = [&](size_t at) { std::memcpy(&image[at], "KBHP", 4); };
    mark(0x0000);
    mark(0x2000);
    mark(0x4000);
    for (size_t i = 0; i < 12; ++i) std::memcpy(&image[0x0004 + i * 63], record.data(), 63);
    for (size_t i = 0; i < 100; ++i) std::memcpy(&image[0x2004 + i * 63], record.data(), 63);
    std::fill(&image[0x4004], &image[0x4004] + 306, 0xFF);
    return image;
}

DeviceMemory::DeviceMemory(uint16_t productId, std::string product, std::string revision)
    : productId_(productId), product_(std::move(product)), revision_(std::move(revision)),
      phoneBook_(EmptyPhoneBook()), log_(kDebugLog, kDebugLog + sizeof kDebugLog - 1) {
    // The revision is kept as exactly four characters, padded with blanks or cut, as the FWRV
    // state record requires.
    revision_.resize(4, ' ');
    // Factory contents: the machine type, a printable area, the end marker.
    std::memcpy(&nvram_[0x2E], "KQ7A101", 7);
    for (int i = 0; i < 4; ++i) PutBe16(&nvram_[0x260 + 2 * i], 96);
    std::fill(nvram_.begin() + 0x700, nvram_.begin() + 0x7FC, 0xFF);
    const uint8_t marker[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::memcpy(&nvram_[0x7FC], marker, 4);
}

// Registers never written read as zero.
uint8_t DeviceMemory::AsicRegister(uint16_t address) const {
    auto it = asic_.find(address);
    return it == asic_.end() ? 0 : it->second;
}

// 40 bytes, mostly zero, with four big-endian sizes from offset 2; the last is the debug log's
// length.
std::vector<uint8_t> DeviceMemory::Directory() const {
    std::vector<uint8_t> d(40, 0);
    d[1] = 0x1F;  // fax-capable: calibration data and debug log present
    PutBe32(&d[2], firstLength_);
    PutBe32(&d[6], secondLength_);
    PutBe32(&d[10], calibrationSize_);
    PutBe32(&d[14], static_cast<uint32_t>(log_.size()));
    return d;
}

std::optional<MemoryReply> DeviceMemory::Read(uint8_t dataType, uint8_t subCode, uint16_t qualifier,
                                              uint32_t length) {
    std::vector<uint8_t> d;
    switch (dataType) {
        case 0x69:  // NVRAM from the address register
            // The sum is taken in 32 bits so an address near the top plus a long length cannot
            // wrap past the check.
            if (uint32_t{nvramAddress_} + length > kNvramBytes) return BadCdb();
            d.assign(nvram_.begin() + nvramAddress_, nvram_.begin() + nvramAddress_ + length);
            break;
        case 0x6A:  // flash directory; area reads start again
            // A directory read restarts sequential area reads and throws away any half-staged
            // upload.
            readArea_ = -1;
            staged_.clear();
            d = Directory();
            break;
        case 0x6B:
            return ReadArea(subCode, length);
        case 0x6D: {  // panel information block
            d.assign(40, 0);
            PutBe16(&d[2], 4);                    // field 0: panel keys
            PutBe16(&d[4], panelTextLength_);     // field 1: panel text length
            break;
        }
        case 0x6E:  // panel text
            if (subCode != 1) return BadCdb();
            d.assign(panel_.text.begin(), panel_.text.end());
            break;
        case 0xC1:
            if (subCode == 0) {  // application-list value
                d.assign(4, 0);
                PutBe16(&d[0], panel_.appListValue);
            } else if (subCode == 1) {  // LCD information
                d.assign(32, 0);
                d[0] = 1;   // panel present
                d[1] = 2;   // text lines
                PutBe16(&d[4], 20);  // characters per line
                d[6] = kAppEntries;
                d[7] = kAppEntryWidth;
            } else {
                return BadCdb();
            }
            break;
        case 0x90:  // firmware status: byte 0 non-zero when downloads are taken
            d.assign(8, 0);
            d[0] = acceptsFirmware_ ? 1 : 0;
            break;
        case 0x52: {  // firmware version strings, four of 64 bytes
            d.assign(256, 0);
            const std::string s[4] = {"TQ482 scanner firmware", "revision " + revision_, "engine 2.10",
                                      "panel 1.02"};
            // Each string gets at most 63 bytes of its 64-byte field, so a zero always ends it.
            for (int i = 0; i < 4; ++i) std::memcpy(&d[64 * i], s[i].data(), std::min<size_t>(63, s[i].size()));
            break;
        }
        case 0xB0:  // ASIC register (address in bytes 4-5)
            d = {AsicRegister(qualifier)};
            break;
        default:
            return std::nullopt;
    }
    // Every reply is cut or zero-padded to the requested length; a firmware status read of length
    // 1 returns only byte 0.
    d.resize(length, 0);
    return MemoryReply::Data(std::move(d));
}

// Reads of the same area continue where the last one stopped, a different area starts at 0, and
// reads past the content return zeros.
MemoryReply DeviceMemory::ReadArea(uint8_t area, uint32_t length) {
    std::vector<uint8_t> content;
    switch (area) {
        case 1:
            content = phoneBook_;
            break;
        case 2:
            content.assign(kPanelBlockLength + kTextAreaLength, 0);
            std::copy(panel_.parameters.begin(), panel_.parameters.end(), content.begin());
            std::copy(panel_.text.begin(), panel_.text.end(), content.begin() + kPanelBlockLength);
            break;
        case 8:
            content = log_;
            break;
        default:
            return BadCdb();
    }
    if (readArea_ != area) {
        readArea_ = area;
        readOffset_ = 0;
    }
    std::vector<uint8_t> d(length, 0);
    if (readOffset_ < content.size() && length > 0) {  // a zero-length read has no buffer to copy into
        const size_t n = std::min<size_t>(length, content.size() - readOffset_);
        std::memcpy(d.data(), content.data() + readOffset_, n);
    }
    // The offset advances by the whole request even past the end: a 100-byte area read in 64-byte
    // pieces gives 64 bytes, then 36 bytes and 28 zeros, then only zeros.
    readOffset_ += length;
    return MemoryReply::Data(std::move(d));
}

std::optional<MemoryReply> DeviceMemory::Send(uint8_t dataType, uint8_t subCode, uint16_t qualifier,
                                              std::span<const uint8_t> data) {
    switch (dataType) {
        case 0xD0: {  // NVRAM address
            // The address is two big-endian bytes inside NVRAM; later 0x69 reads and 0x85 writes
            // start there.
            if (data.size() != 2) return MemoryReply::Check(kIllegalRequest, kParameterLength, 0);
            const uint16_t a = Be16(data.data());
            if (a >= kNvramBytes) return BadField();
            nvramAddress_ = a;
            return MemoryReply::Good();
        }
        case 0x85: {  // NVRAM write from the address register
            if (uint32_t{nvramAddress_} + data.size() > kNvramBytes) return BadField();
            // A one-byte write to the write-enable byte passes the guard, so a guarded device is
            // unlocked by sending address 0x2EF and then the byte 1.
            const bool onlyEnable = nvramAddress_ == kWriteEnable && data.size() == 1;
            const bool guarded = std::find(std::begin(kGuardedProducts), std::end(kGuardedProducts), productId_) !=
                                 std::end(kGuardedProducts);
            if (guarded && !onlyEnable && nvram_[kWriteEnable] != 1)
                return MemoryReply::Check(kDataProtect, kWriteProtected, 0);
            // The address register is not advanced, so consecutive writes land at the same place
            // unless a new address is sent.
            std::copy(data.begin(), data.end(), nvram_.begin() + nvramAddress_);
            dirty_ = true;
            return MemoryReply::Good();
        }
        case 0x86:
            return WriteArea(qualifier, data);
        case 0x6E:
            if (subCode == 3 && data.size() == 2) {
                panel_.buttonId = Be16(data.data());
            } else if (subCode == 0 && qualifier == 3 && data.size() == 2) {
                // Keys are kept as a log of the latest 256, dropping the oldest first.
                if (panel_.keys.size() == 256) panel_.keys.erase(panel_.keys.begin());
                panel_.keys.push_back(Be16(data.data()));
            } else {
                return BadCdb();
            }
            return MemoryReply::Good();
        case 0xC1:
            if (qualifier == 0 && data.size() == 4) {
                // Only the first two of the four bytes are kept.
                panel_.appListValue = Be16(data.data());
            } else if (qualifier == 1 && data.size() <= 255) {
                panel_.appListBlock.assign(data.begin(), data.end());
            } else if (qualifier == 2 && data.size() == 4) {
                // A wrong key clears appListKeyOk before the error, so an earlier good key does
                // not stay in force.
                panel_.appListKeyOk = std::equal(data.begin(), data.end(), kAppListKey);
                if (!panel_.appListKeyOk) return BadField();
            } else {
                return BadField();
            }
            dirty_ = true;
            return MemoryReply::Good();
        case 0xC2:  // finish
            return MemoryReply::Good();
        case 0x90:
            return Download(data);
        case 0xB0:  // ASIC register: address, value
            if (data.size() != 3) return MemoryReply::Check(kIllegalRequest, kParameterLength, 0);
            // Address big-endian in bytes 0-1, value in byte 2; the registers are not saved in the
            // state, so nothing is marked dirty.
            asic_[Be16(data.data())] = data[2];
            return MemoryReply::Good();
        case 0x42: {  // printable area: kept in NVRAM at 0x260 in the device's word order
            if (data.size() != 12) return MemoryReply::Check(kIllegalRequest, kParameterLength, 0);
            static constexpr int kOrder[4] = {0, 2, 1, 3};
            // Only the first 8 of the 12 bytes are kept and the middle words swap: sent words A B
            // C D are stored as A C B D, each word's bytes unchanged.
            for (int i = 0; i < 4; ++i) std::memcpy(&nvram_[0x260 + 2 * i], &data[2 * kOrder[i]], 2);
            dirty_ = true;
            return MemoryReply::Good();
        }
        case 0xA2:  // power-save time
            if (data.size() != 2) return MemoryReply::Check(kIllegalRequest, kParameterLength, 0);
            panel_.powerSaveMinutes = Be16(data.data());
            dirty_ = true;
            return MemoryReply::Good();
        default:
            return std::nullopt;
    }
}

// Area 0 takes either three panel parameters, where 0xFF leaves a parameter as it is, or text
// whose length is byte 3, e.g. 4 + 20 bytes for 20 characters.
MemoryReply DeviceMemory::WriteArea(uint16_t area, std::span<const uint8_t> data) {
    if (area == 0) {
        if (data.size() == 3) {
            for (int i = 0; i < 3; ++i)
                if (data[i] != 0xFF) panel_.parameters[i] = data[i];
        } else if (data.size() >= 4 && data[3] <= kPanelTextMax && data.size() == 4u + data[3]) {
            panel_.text.assign(data.begin() + 4, data.end());
        } else {
            return BadField();
        }
        dirty_ = true;
        return MemoryReply::Good();
    }
    if (area != 2) return BadCdb();
    // A 4-byte write counts as the checksum only once at least kTextAreaLength bytes are staged;
    // before that it is staged as data. Only the first kTextAreaLength bytes are checked and
    // loaded, and staging empties whatever the result.
    if (data.size() == 4 && staged_.size() >= kTextAreaLength) {
        // The checksum of the staged upload: the container goes into area 1.
        const std::vector<uint8_t> upload(staged_.begin(), staged_.begin() + kTextAreaLength);
        staged_.clear();
        if (ByteSum(upload) != Be32(data.data())) return MemoryReply::Check(kIllegalRequest, kBadParameterField, 2);
        std::string error;
        if (!LoadPhoneBook(upload, error)) return BadField();
        return MemoryReply::Good();
    }
    // An upload growing past kStagingMax is discarded whole, so the next write starts a new one.
    if (staged_.size() + data.size() > kStagingMax) {
        staged_.clear();
        return BadField();
    }
    staged_.insert(staged_.end(), data.begin(), data.end());
    return MemoryReply::Good();
}

bool DeviceMemory::LoadPhoneBook(std::span<const uint8_t> bytes, std::string& error) {
    // A container is at least 120 bytes, with a little-endian item count at 16 and 48-byte
    // descriptors from offset 20; the loop stops at the first descriptor that would not fit.
    if (bytes.size() >= 120 && std::memcmp(bytes.data(), "FPEX", 4) == 0) {
        // A container: find the phone-book item among its descriptors.
        const uint32_t items = Le32(&bytes[16]);
        for (uint32_t i = 0; i < items && 20 + 48 * (i + 1) <= bytes.size(); ++i) {
            const uint8_t* item = &bytes[20 + 48 * i];
            // The 7-byte compare takes in the literal's terminating zero, so the name must be
            // exactly this followed by a zero.
            if (std::memcmp(item + 8, "RZPHBK", 7) != 0) continue;
            const uint32_t length = Le32(item + 40), offset = Le32(item + 44);
            // Written as a subtraction so a large offset plus length cannot wrap past the check;
            // only the first matching item is used.
            if (length != kPhoneBookBytes || offset > bytes.size() || bytes.size() - offset < length) {
                error = "the container's phone-book item lies outside it";
                return false;
            }
            phoneBook_.assign(bytes.begin() + offset, bytes.begin() + offset + length);
            dirty_ = true;
            return true;
        }
        error = "the container holds no phone-book item";
        return false;
    }
    if (bytes.size() != kPhoneBookBytes) {
        error = "a phone-book image is 32768 bytes (or a container beginning \"FPEX\"), not " +
                std::to_string(bytes.size());
        return false;
    }
    phoneBook_.assign(bytes.begin(), bytes.end());
    dirty_ = true;
    return true;
}

MemoryReply DeviceMemory::Download(std::span<const uint8_t> data) {
    // The last 4 bytes are the big-endian sum of all bytes before them, so at least 4 image bytes
    // are needed.
    if (!acceptsFirmware_ || data.size() < 8) return BadField();
    const auto image = data.first(data.size() - 4);
    if (ByteSum(image) != Be32(&data[data.size() - 4])) return MemoryReply::Check(kIllegalRequest, kBadParameterField, 2);
    // The image names the product; its version text lies 16 bytes after the name.
    std::string key = product_;
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // The name, blanks trimmed, loses its last character and is searched for case-insensitively:
    // product "ABCD  " looks for "abc", and a match at offset 100 takes the revision from bytes
    // 116-119 if they read like "1.05".
    if (key.size() < 2) return BadField();
    key.pop_back();
    const auto same = [](uint8_t a, char b) { return std::tolower(a) == std::tolower(static_cast<unsigned char>(b)); };
    const auto it = std::search(image.begin(), image.end(), key.begin(), key.end(), same);
    const size_t at = static_cast<size_t>(it - image.begin());
    if (it == image.end() || at + 20 > image.size() || !IsVersion(&image[at + 16])) return BadField();
    revision_.assign(reinterpret_cast<const char*>(&image[at + 16]), 4);
    ++downloads_;
    dirty_ = true;
    return MemoryReply::Good();
}

// --- persistent state ---

std::vector<uint8_t> DeviceMemory::SerializeState() const {
    // 8-byte magic, little-endian version, then records of a 4-byte tag, a little-endian length
    // and the bytes; ASIC registers, panel keys, the button id, the key check and the download
    // count are not written.
    std::vector<uint8_t> out(kStateMagic, kStateMagic + sizeof kStateMagic);
    PutLe32(out, kStateVersion);
    const auto record = [&](const char* tag, std::span<const uint8_t> bytes) {
        out.insert(out.end(), tag, tag + 4);
        PutLe32(out, static_cast<uint32_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    record("NVRM", nvram_);
    record("PHBK", phoneBook_);
    record("PPAR", panel_.parameters);
    record("PTXT", {reinterpret_cast<const uint8_t*>(panel_.text.data()), panel_.text.size()});
    uint8_t words[4];
    PutBe16(words, panel_.appListValue);
    PutBe16(words + 2, panel_.powerSaveMinutes);
    record("PWRD", words);
    record("APPB", panel_.appListBlock);
    record("FWRV", {reinterpret_cast<const uint8_t*>(revision_.data()), revision_.size()});
    return out;
}

bool DeviceMemory::ParseState(std::span<const uint8_t> bytes, std::string& error) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), kStateMagic, 8) != 0) {
        error = "not a simulator state file";
        return false;
    }
    if (Le32(&bytes[8]) != kStateVersion) {
        error = "state file version " + std::to_string(Le32(&bytes[8])) + " is not known";
        return false;
    }
    // Records are applied to a copy, so a file that fails part way leaves this object unchanged;
    // tags absent from the file keep their current values.
    DeviceMemory next = *this;
    size_t pos = 12;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 8) {
            error = "state file ends inside a record header";
            return false;
        }
        const std::string tag(reinterpret_cast<const char*>(&bytes[pos]), 4);
        const uint32_t length = Le32(&bytes[pos + 4]);
        pos += 8;
        // Compared by subtraction so a huge length cannot wrap pos past the end.
        if (length > bytes.size() - pos) {
            error = "state record " + tag + " runs past the end of the file";
            return false;
        }
        const auto v = bytes.subspan(pos, length);
        pos += length;
        const auto wrong = [&] {
            error = "state record " + tag + " has a wrong length (" + std::to_string(length) + ")";
            return false;
        };
        if (tag == "NVRM") {
            if (length != kNvramBytes) return wrong();
            std::copy(v.begin(), v.end(), next.nvram_.begin());
        } else if (tag == "PHBK") {
            if (length != kPhoneBookBytes) return wrong();
            next.phoneBook_.assign(v.begin(), v.end());
        } else if (tag == "PPAR") {
            if (length != 3) return wrong();
            std::copy(v.begin(), v.end(), next.panel_.parameters.begin());
        } else if (tag == "PTXT") {
            if (length > kPanelTextMax) return wrong();
            next.panel_.text.assign(v.begin(), v.end());
        } else if (tag == "PWRD") {
            if (length != 4) return wrong();
            next.panel_.appListValue = Be16(&v[0]);
            next.panel_.powerSaveMinutes = Be16(&v[2]);
        } else if (tag == "APPB") {
            if (length > 255) return wrong();
            next.panel_.appListBlock.assign(v.begin(), v.end());
        } else if (tag == "FWRV") {
            if (length != 4 || !IsVersion(v.data())) return wrong();
            next.revision_.assign(v.begin(), v.end());
        }  // records of later versions are skipped
    }
    // The loaded contents match the file, so nothing waits to be saved.
    next.dirty_ = false;
    *this = std::move(next);
    return true;
}

bool DeviceMemory::LoadState(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return false;
    }
    // The whole file is read into memory before parsing.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!ParseState(bytes, error)) {
        error = file.string() + ": " + error;
        return false;
    }
    return true;
}

bool DeviceMemory::SaveState(const std::filesystem::path& file, std::string& error) const {
    const std::vector<uint8_t> bytes = SerializeState();
    // Failure is reported with the file name; as a const method, saving leaves dirty_ as it was.
    if (!platform::ReplaceFileContents(file, {reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
        error = file.string() + ": cannot be written";
        return false;
    }
    return true;
}

}  // namespace tq482::sim
