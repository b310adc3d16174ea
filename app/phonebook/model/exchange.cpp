/*
 * Runs the phone book exchanges of a PhoneBookSession over a FlashDevice or a file. Every load
 * starts with Reset and ends in Decode, which fills the model from a 0x8000-byte image and sets
 * loaded_. Every save (Upload, Export, working copy) runs the model back through FillRecords into
 * records_, then BuildImage and BuildContainer. Upload and Export refuse to run until a load has
 * succeeded. The upload size from the device's directory is kept in uploadSize_ between a load and
 * a later Upload, and in the trailer of a working copy.
 */
#include "app/phonebook/model/exchange.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/ini/atomic_file.h"

namespace tq482::phonebook {
namespace {

// Device directory layout as read here: byte 1 is this value, bytes 2..5 are the area length and
// bytes 6..9 are the upload size, both little-endian.
constexpr uint8_t kFaxPhoneBook = 31;  // directory byte 1 of a device with a phone book

// Little-endian: bytes 00 80 00 00 give 0x8000.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The image must reach area + 4 bytes; every caller passes an image of kImageSize bytes.
bool HasMark(const std::vector<uint8_t>& image, size_t area) {
    return std::memcmp(image.data() + area, "KBHP", 4) == 0;
}

bool BlankNumber(const std::string& number) {
    // Only the first 40 characters count, and an empty number also counts as blank, because all_of
    // over an empty range is true.
    return std::all_of(number.begin(), number.begin() + std::min<size_t>(number.size(), 40),
                       [](char c) { return c == ' '; });
}

// Reads the directory; false when there is no fax phone book on the device.
bool ReadDirectory(FlashDevice& device, uint32_t& areaLength, uint32_t& uploadSize) {
    uint8_t directory[40] = {};
    // A zero result from the device and a directory without the fax phone book both give false;
    // the output arguments are then left untouched.
    if (!device.ReadFlashRAMInfo(directory) || directory[1] != kFaxPhoneBook) return false;
    areaLength = Le32(directory + 2);
    uploadSize = Le32(directory + 6);
    return true;
}

}  // namespace

int MessageText(Outcome outcome) {
    // Only these four outcomes carry a message text. All others give 0, which TPhBkForm::Report
    // takes as no message.
    switch (outcome) {
        case Outcome::LoadFailed: return 61095;
        case Outcome::Uploaded: return 61093;
        case Outcome::UploadFailed:
        case Outcome::BadUploadSize: return 61094;
        default: return 0;
    }
}

const char* OutcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Loaded: return "phone book loaded";
        case Outcome::NoPhoneBook: return "no fax phone book found";
        case Outcome::LoadFailed: return "reading the phone book from the device failed";
        case Outcome::NotLoaded: return "no phone book is loaded (download or import one first)";
        case Outcome::BadUploadSize: return "the device reports an upload size out of range; nothing was sent";
        case Outcome::Uploaded: return "phone book uploaded";
        case Outcome::UploadFailed: return "uploading the phone book failed";
        case Outcome::Exported: return "phone book exported";
        case Outcome::ExportFailed: return "the export file could not be written";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

std::vector<uint8_t> EncodeField(const std::string& text, size_t n, const CharTable* table) {
    std::vector<uint8_t> out(n, 0);
    const size_t end = std::min(text.find('\0'), text.size());
    // n must be at least 1; callers pass 21 and 41. For "Smith" with n 21, five codes are written
    // and bytes 5..20 stay 0. A 25-character name keeps its first 20 characters and the 0 at byte
    // 20.
    const size_t count = std::min(end, n - 1);  // room for the terminator, always
    for (size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        out[i] = table ? table->Encode(byte) : byte;
    }
    return out;
}

std::string DecodeField(const uint8_t* field, size_t n, const CharTable* table) {
    std::string text;
    for (size_t i = 0; i < n && field[i] != 0; ++i) {
        if (table)
            text += table->Decode(field[i]);
        else
            text.push_back(static_cast<char>(field[i]));
    }
    // Table texts may be longer than one byte, so n codes can yield more than n bytes; the result
    // is cut to n bytes. Without a table, each byte adds one character, so the cut never applies.
    if (text.size() > n) text.resize(n);
    return text;
}

PhoneBookSession::PhoneBookSession() { Reset(); }

void PhoneBookSession::Reset() {
    model_.Clear();
    // Fills all 112 records (12 one-touch, then 100 speed-dial) with EmptyRecord, so bytes a later
    // FillRecords does not overwrite read as spaces. uploadSize_ is left as it was; Download and
    // Import set it once the directory is read.
    records_.resize(kRecordBufferBytes);
    const auto empty = EmptyRecord();
    for (size_t r = 0; r < kOneTouchKeys + kSpeedDials; ++r)
        std::copy(empty.begin(), empty.end(), records_.begin() + r * kRecordSize);
    loaded_ = false;
}

void PhoneBookSession::ClearForShow() {
    // The copy keeps the codes across Reset, which empties the names, numbers and groups and
    // clears loaded_.
    PhoneBook texts = model_;
    Reset();
    for (int k = 0; k < kOneTouchKeys; ++k) model_.oneTouch[k].code = texts.oneTouch[k].code;
    for (int k = 0; k < kSpeedDials; ++k) model_.speedDial[k].code = texts.speedDial[k].code;
}

Outcome PhoneBookSession::Decode(const std::vector<uint8_t>& image, Source source, const CharTable* table) {
    // Without the one-touch mark nothing is decoded and nothing may be sent back.
    if (!HasMark(image, kOneTouchArea)) return Outcome::NoPhoneBook;
    // Record layout: name at byte 0 (21 bytes), number at byte 21 (41 bytes), code at byte 62.
    // Records follow the 4-byte area mark, 63 bytes apart.
    auto entry = [&](size_t offset, PhoneBookEntry& e) {
        const uint8_t* r = image.data() + offset;
        e.name = DecodeField(r, kNameField, table);
        e.number = DecodeField(r + kNameField, kNumberField, table);
        e.code = r[kCodeOffset];
    };
    for (int k = 0; k < kOneTouchKeys; ++k) {
        PhoneBookEntry& e = model_.oneTouch[k];
        entry(kOneTouchArea + 4 + k * kRecordSize, e);
        if (e.code == kEmptyCode) e.name.clear(), e.number.clear();
    }
    for (int k = 0; k < kSpeedDials; ++k) {
        PhoneBookEntry& e = model_.speedDial[k];
        entry(kSpeedDialArea + 4 + k * kRecordSize, e);
        // A file carries no trustworthy codes for speed dials: the number decides.
        if (source == Source::File) e.code = BlankNumber(e.number) ? kEmptyCode : k;
        if (e.code == kEmptyCode) e.name.clear(), e.number.clear();
    }
    // Only the 50 member slots are read; the spare byte of each group keeps kFreeSlot from Clear.
    // The speed-dial and group areas are read whether or not their own marks are present.
    for (int g = 0; g < kGroups; ++g)
        for (int j = 0; j < kGroupSlots; ++j) model_.groups[g][j] = image[kGroupArea + 4 + g * kGroupBytes + j];
    loaded_ = true;
    return Outcome::Loaded;
}

Outcome PhoneBookSession::Download(FlashDevice& device, const CharTable& table) {
    // Reset comes first, so every failing path below leaves the session not loaded.
    Reset();
    uint32_t length = 0, uploadSize = 0;
    if (!ReadDirectory(device, length, uploadSize)) return Outcome::NoPhoneBook;
    uploadSize_ = uploadSize;
    // The image is decoded from a zeroed buffer of its full size, whatever
    // length the directory gives, so a short area never reads past the end.
    std::vector<uint8_t> image(kImageSize, 0);
    // An area length of 0x10000 reads 0x8000 bytes. A length of 0 fails before any read.
    const uint32_t take = std::min<uint32_t>(length, kImageSize);
    if (take == 0 || !device.ReadFlashRAMData(image.data(), take, 1)) return Outcome::LoadFailed;
    return Decode(image, Source::Device, &table);
}

Outcome PhoneBookSession::Import(const std::filesystem::path& file, FlashDevice* device) {
    Reset();
    if (device) {
        uint32_t length = 0, uploadSize = 0;
        if (!ReadDirectory(*device, length, uploadSize)) return Outcome::NoPhoneBook;
        uploadSize_ = uploadSize;
    }
    std::vector<uint8_t> image(kImageSize, 0);
    std::ifstream in(file, std::ios::binary);
    if (!in) return Outcome::NoPhoneBook;
    // A short file leaves the rest of the image zero. A missing mark still gives NoPhoneBook
    // through Decode, because a short read sets only eofbit and failbit, not badbit.
    in.seekg(static_cast<std::streamoff>(kContainerHeader));
    in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(kImageSize));
    if (in.bad()) return Outcome::NoPhoneBook;
    // Without a device, uploadSize_ keeps whatever value it had before this import.
    return Decode(image, Source::File, nullptr);
}

void PhoneBookSession::FillRecords(const CharTable* table) {
    auto put = [&](size_t offset, const PhoneBookEntry& e) {
        uint8_t* r = records_.data() + offset;
        const auto name = EncodeField(e.name, kNameField, table);
        const auto number = EncodeField(e.number, kNumberField, table);
        // The text and its terminator go over the start of the field; the rest
        // keeps what the buffer held.
        const size_t nameLen = std::find(name.begin(), name.end(), 0) - name.begin() + 1;
        const size_t numberLen = std::find(number.begin(), number.end(), 0) - number.begin() + 1;
        std::copy_n(name.begin(), nameLen, r);
        std::copy_n(number.begin(), numberLen, r + kNameField);
        // The code is cut to one byte, so kEmptyCode 255 is stored as 0xFF.
        r[kCodeOffset] = static_cast<uint8_t>(e.code);
    };
    // Speed-dial records start after the 756 one-touch bytes, matching the split BuildImage
    // expects.
    for (int k = 0; k < kSpeedDials; ++k) put(kOneTouchBytes + k * kRecordSize, model_.speedDial[k]);
    for (int k = 0; k < kOneTouchKeys; ++k) put(k * kRecordSize, model_.oneTouch[k]);
}

std::vector<uint8_t> PhoneBookSession::Container(const CharTable* table) {
    FillRecords(table);
    std::array<uint8_t, kGroupBufferBytes> groups;
    for (int g = 0; g < kGroups; ++g) {
        std::copy(model_.groups[g].begin(), model_.groups[g].end(), groups.begin() + g * kGroupBytes);
        groups[g * kGroupBytes + kGroupSlots] = kFreeSlot;  // the spare byte
    }
    // records_ always holds kRecordBufferBytes after Reset, so the fixed-size span covers it
    // exactly.
    const auto image = BuildImage(std::span<const uint8_t, kRecordBufferBytes>(records_.data(), kRecordBufferBytes), groups);
    return BuildContainer(std::span<const uint8_t, kImageSize>(image.data(), kImageSize));
}

bool PhoneBookSession::SaveWorkingCopy(const std::filesystem::path& file) {
    if (!loaded_) return false;
    std::vector<uint8_t> bytes = Container(nullptr);
    // The upload size is stored little-endian after the "TQWC" mark, giving a file of 32888 + 8 =
    // 32896 bytes.
    const uint8_t trailer[8] = {'T', 'Q', 'W', 'C', uint8_t(uploadSize_), uint8_t(uploadSize_ >> 8),
                                uint8_t(uploadSize_ >> 16), uint8_t(uploadSize_ >> 24)};
    bytes.insert(bytes.end(), trailer, trailer + 8);
    return platform::ReplaceFileContents(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool PhoneBookSession::RestoreWorkingCopy(const std::filesystem::path& file) {
    Reset();
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(kContainerSize + 8, 0);
    // A file shorter than 32896 bytes fails here, after Reset, so the session stays not loaded.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return false;
    if (std::memcmp(bytes.data(), "FPEX", 4) != 0 || std::memcmp(&bytes[kContainerSize], "TQWC", 4) != 0) return false;
    const std::vector<uint8_t> image(bytes.begin() + kContainerHeader, bytes.begin() + kContainerSize);
    if (Decode(image, Source::WorkingCopy, nullptr) != Outcome::Loaded) return false;
    // The upload size is taken only after the decode succeeded.
    uploadSize_ = Le32(&bytes[kContainerSize + 4]);
    return true;
}

Outcome PhoneBookSession::Upload(FlashDevice& device, const CharTable& table) {
    if (!loaded_) return Outcome::NotLoaded;
    // The size must hold a whole container (32888 bytes) and at most 1 MiB. Since it is never
    // below the container size, the block is exactly uploadSize_ bytes long.
    if (uploadSize_ < kContainerSize || uploadSize_ > kMaxUploadSize) return Outcome::BadUploadSize;
    const auto block = BuildUploadBlock(Container(&table), uploadSize_);
    const auto sum = BlockChecksum(block);
    // Both writes go to area 2 and succeed only on exactly 1. The checksum is sent only after the
    // block was accepted.
    if (device.WriteFlashRAMData(block.data(), uploadSize_, 2) != 1) return Outcome::UploadFailed;
    if (device.WriteFlashRAMData(sum.data(), 4, 2) != 1) return Outcome::UploadFailed;
    return Outcome::Uploaded;
}

Outcome PhoneBookSession::Export(const std::filesystem::path& file, std::filesystem::path* written) {
    if (!loaded_) return Outcome::NotLoaded;
    std::filesystem::path target = file;
    // "book.epf" becomes "book" and then "book.epf", so the ending is not doubled; "book.txt"
    // becomes "book.txt.epf" and "book" becomes "book.epf".
    if (target.extension() == ".epf") target.replace_extension();
    target += ".epf";
    const auto container = Container(nullptr);
    const bool ok = platform::ReplaceFileContents(
        target, std::string_view(reinterpret_cast<const char*>(container.data()), container.size()));
    if (ok && written) *written = target;
    return ok ? Outcome::Exported : Outcome::ExportFailed;
}

}  // namespace tq482::phonebook
