// The four phone book exchanges: download from and upload to the device's
// flash, import from and export to an ".epf" file. A PhoneBookSession holds
// what the phone book window keeps between them: the model, the device record
// and group buffers of the last load, the upload size the device's directory
// gave, and whether a load found the phone book (only then may Upload and
// Export run: an upload of an unloaded model would erase the device's book).
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/phonebook/model/chartable.h"
#include "app/phonebook/model/phonebook.h"

namespace tq482::phonebook {

// The scanner driver's flash operations, as the driver exports them: nonzero
// (ReadFlashRAMInfo, ReadFlashRAMData) or 1 (WriteFlashRAMData) is success.
class FlashDevice {
public:
    virtual ~FlashDevice() = default;
    virtual int ReadFlashRAMInfo(uint8_t directory[40]) = 0;
    virtual int ReadFlashRAMData(void* buffer, uint32_t length, int area) = 0;
    virtual int WriteFlashRAMData(const void* data, uint32_t length, int area) = 0;
};

// Outcome of an exchange, with the number of its message text (0: no message).
enum class Outcome {
    Loaded,        // the phone book was found and decoded
    NoPhoneBook,   // no fax unit, or the image lacks its mark: nothing loaded, no message
    LoadFailed,    // the device read failed (text 61095)
    NotLoaded,     // Upload/Export refused: no load found the phone book
    BadUploadSize, // the device's directory gave an upload size out of range
    Uploaded,      // text 61093
    UploadFailed,  // text 61094
    Exported,
    ExportFailed,  // the file could not be written
};
int MessageText(Outcome outcome);
const char* OutcomeText(Outcome outcome);

class PhoneBookSession {
public:
    PhoneBookSession();

    // Download: the device's directory, then area 1.
    Outcome Download(FlashDevice& device, const CharTable& table);
    // Import: the image at offset 120 of the file; the directory still comes
    // from the device (for the upload size) when one is given.
    Outcome Import(const std::filesystem::path& file, FlashDevice* device);
    // Upload: the container, zeros to the upload size, then the checksum.
    Outcome Upload(FlashDevice& device, const CharTable& table);
    // Export: the container to NAME.epf (an ".epf" ending is not doubled);
    // the file is replaced atomically. The written path comes back in *written.
    Outcome Export(const std::filesystem::path& file, std::filesystem::path* written = nullptr);

    // The command-line jobs keep the phone book between runs in a working
    // copy: the export container with the entries' codes as they are, then
    // "TQWC" and the upload size (little-endian). Restoring one that is
    // missing or malformed leaves the session not loaded.
    bool SaveWorkingCopy(const std::filesystem::path& file);
    bool RestoreWorkingCopy(const std::filesystem::path& file);

    // The container as Upload would send it (download-mode text encoding) or
    // as Export writes it (text bytes as they are).
    std::vector<uint8_t> Container(const CharTable* table);

    // The phone book window opened again: texts emptied (codes stay), the
    // device buffers initialised, groups emptied, nothing loaded.
    void ClearForShow();

    PhoneBook& model() { return model_; }
    const PhoneBook& model() const { return model_; }
    bool loaded() const { return loaded_; }
    uint32_t uploadSize() const { return uploadSize_; }

private:
    enum class Source { Device, File, WorkingCopy };
    void Reset();
    Outcome Decode(const std::vector<uint8_t>& image, Source source, const CharTable* table);
    void FillRecords(const CharTable* table);

    PhoneBook model_;
    std::vector<uint8_t> records_;  // kRecordBufferBytes
    bool loaded_ = false;
    uint32_t uploadSize_ = 0;
};

// Encodes a text into a field of n bytes: at most n - 1 codes, then 0x00
// (the rest zero). With a table, each ANSI byte goes through it; without,
// the bytes are copied as they are. The text ends at its first NUL.
std::vector<uint8_t> EncodeField(const std::string& text, size_t n, const CharTable* table);
// Decodes a field of n bytes. With a table (device download): each byte's
// table text, a space for 0x20, the text ending at the first 0x00, cut to n
// characters. Without (file import): the bytes up to the first 0x00.
std::string DecodeField(const uint8_t* field, size_t n, const CharTable* table);

}  // namespace tq482::phonebook
