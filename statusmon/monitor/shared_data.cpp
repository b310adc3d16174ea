/*
 * Reads and edits the status monitor's shared INI file. ReadSnapshot takes the printer and job
 * fields in one read. ClearStopRequest and RequestContinue change single keys through EditProfile,
 * whose callback decides whether anything is written. Printer names are stored as hex groups of
 * UTF-16 or 8-bit units and decoded by DecodePrinterName; text limits count UTF-16 units.
 */
#include "statusmon/monitor/shared_data.h"

#include "platform/ini/profile.h"
#include "platform/text/utf.h"

namespace tq482::statusmon {
namespace {

using platform::IniEditor;

constexpr size_t kMaxPrinterNameChars = 255;

int IntOf(const IniEditor& ini, const char* section, const char* key) {
    const std::string* v = ini.Find(section, key);
    // A missing key reads as 0.
    return v ? platform::ParseProfileInt(*v) : 0;
}

std::string TextOf(const IniEditor& ini, const char* section, const char* key, size_t maxChars) {
    const std::string* v = ini.Find(section, key);
    // A missing key reads as empty text.
    if (!v) return {};
    // The limit counts characters (UTF-16 units as the modules store them).
    std::u16string wide = platform::Utf8ToUtf16(*v);
    // For example, maxChars 3 keeps the first three units of a four-character name.
    if (wide.size() > maxChars) wide.resize(maxChars);
    return platform::Utf16ToUtf8(wide);
}

int HexDigit(char c) {
    // Only upper-case hex letters count; 'a'..'f' make the group invalid.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes groups of `digits` hex digits each followed by '-', ended by a
// group of zeros; false when text is not exactly that with at least one unit.
bool DecodeGroups(std::string_view text, size_t digits, std::u16string* units) {
    units->clear();
    size_t pos = 0;
    for (;;) {
        // Running out of text before a terminating zero group fails.
        if (text.size() - pos < digits) return false;
        uint32_t unit = 0;
        for (size_t i = 0; i < digits; ++i) {
            const int d = HexDigit(text[pos + i]);
            if (d < 0) return false;
            unit = unit * 16 + static_cast<uint32_t>(d);
        }
        pos += digits;
        // A zero unit ends the name and must be the last thing in the text. "0041-0042-0000" gives
        // "AB", while "0000" alone fails for lack of a unit.
        if (unit == 0) return pos == text.size() && !units->empty();
        // Every non-zero group needs its trailing '-'.
        if (pos >= text.size() || text[pos] != '-') return false;
        ++pos;
        units->push_back(static_cast<char16_t>(unit));
    }
}

}  // namespace

Snapshot ReadSnapshot(const std::filesystem::path& file) {
    const IniEditor ini = platform::ReadProfile(file);
    Snapshot s;
    s.message = IntOf(ini, kSectionPrinter, "Message");
    s.lastMsg = IntOf(ini, kSectionPrinter, "LastMsg");
    s.status = TextOf(ini, kSectionPrinter, "Status", 259);
    // The stored form is read up to 4096 units before decoding.
    s.printerName = DecodePrinterName(TextOf(ini, kSectionPrinter, "PrinterName", 4096));
    // A decoded name longer than 255 UTF-16 units is dropped entirely rather than cut.
    if (platform::Utf8ToUtf16(s.printerName).size() > kMaxPrinterNameChars) s.printerName.clear();
    s.jobId = static_cast<uint32_t>(IntOf(ini, kSectionJob, "JobID"));
    // Only exactly 1 marks the job as running.
    s.jobRunning = IntOf(ini, kSectionJob, "LMRun") == 1;
    return s;
}

std::string DecodePrinterName(std::string_view stored) {
    std::u16string units;
    // Four-digit groups are tried first. "41-42-00" fails there, since '-' is not a digit, and
    // then decodes as two-digit groups to "AB".
    if (DecodeGroups(stored, 4, &units)) return platform::Utf16ToUtf8(units);
    if (DecodeGroups(stored, 2, &units)) {
        // An 8-bit name: its bytes are the system code page, UTF-8 here.
        std::string bytes(units.begin(), units.end());
        return platform::Utf16ToUtf8(platform::Utf8ToUtf16(bytes));
    }
    // Text matching neither form is returned as stored.
    return std::string(stored);
}

StopClear ClearStopRequest(const std::filesystem::path& file, int expected) {
    // Up to three tries, each checking and resetting the value in the same edit. A retry happens
    // only when the value still held the expected request but the write did not succeed.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool wasStop = false;
        const bool written = platform::EditProfile(file, [&](IniEditor& ini) {
            wasStop = IntOf(ini, kSectionPrinter, "Message") == expected;
            return wasStop && ini.Set(kSectionPrinter, "Message", "0");
        });
        // Any other value means nothing was written.
        if (!wasStop) return StopClear::NotStop;
        if (written) return StopClear::Cleared;
    }
    return StopClear::Failed;
}

ContinueResult RequestContinue(const std::filesystem::path& file, std::string_view printer) {
    ContinueResult result;
    const bool written = platform::EditProfile(file, [&](IniEditor& ini) {
        result.printer = DecodePrinterName(TextOf(ini, kSectionPrinter, "PrinterName", 4096));
        result.jobId = static_cast<uint32_t>(IntOf(ini, kSectionJob, "JobID"));
        // No job is reported only when LMRun is not 1 and there is no job id.
        if (IntOf(ini, kSectionJob, "LMRun") != 1 && result.jobId == 0) {
            result.kind = ContinueResult::NoJob;
            return false;
        }
        // An empty printer name accepts whichever printer the file names.
        if (!printer.empty() && printer != result.printer) {
            result.kind = ContinueResult::OtherPrinter;
            return false;
        }
        result.kind = ContinueResult::Requested;
        return ini.Set(kSectionPrinter, "ContinuePrint", "1");
    });
    // Requested stands only if the write succeeded.
    if (result.kind == ContinueResult::Requested && !written) result.kind = ContinueResult::Failed;
    return result;
}

}  // namespace tq482::statusmon
