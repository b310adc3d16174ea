// cobalt-service: the device services of the scanner driver library from the
// command line (panel, NVRAM, flash areas, application list, firmware),
// through its exported functions only (loaded at run time, bound by name).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scanner/api/cobalt.h"
#include "tools/cobalt-scan/status_text.h"

namespace {

void Usage(FILE* out) {
    std::fputs(
        "Usage: cobalt-service [--library PATH] COMMAND [ARGS]\n"
        "Service functions of the scanner: front panel, NVRAM, flash areas,\n"
        "application list and firmware.\n"
        "\n"
        "Commands:\n"
        "  info                      identity, firmware, panel and flash summary\n"
        "  lcd-get                   the panel text kept in flash\n"
        "  lcd-set TEXT              show TEXT on the panel (at most 80 bytes)\n"
        "  nvram-read ADDR LEN       NVRAM bytes in hex (ADDR + LEN <= 2048)\n"
        "  nvram-test                test three NVRAM words (restored afterwards)\n"
        "  flash-dir                 the flash area directory\n"
        "  flash-read AREA LEN -o FILE   read LEN bytes of a flash area into FILE\n"
        "                            (area 1: the phone book, 2: panel block and text,\n"
        "                            8: firmware debug log)\n"
        "  flash-write AREA FILE     write FILE to a flash area in 32 KiB transfers\n"
        "                            (area 0: panel parameters and text, 2: phone-book\n"
        "                            container upload)\n"
        "  applist-send FILE         send an application list block (at most 255 bytes)\n"
        "  firmware-status           whether the device takes a download, and its\n"
        "                            version strings\n"
        "  firmware-download FILE    download a firmware image (only when it is newer\n"
        "                            than the device's)\n"
        "  buttons                   the panel's button count and application-list value\n"
        "\n"
        "Numbers are decimal or 0x-hexadecimal. The device is the one TQ482_DEVICE\n"
        "names (sim:/path/to/socket for the simulator), else the scanner on USB.\n"
        "Exit status: 0 done, 1 scanner or file error, 2 bad usage.\n",
        out);
}

// The exports this tool uses, bound by name.
struct Cobalt {
    // Set by dlopen in Load. Every dlsym lookup goes through it.
    void* handle = nullptr;
    decltype(&::InitializeDriver) InitializeDriver;
    decltype(&::InitializeScanner) InitializeScanner;
    decltype(&::TerminateDriver) TerminateDriver;
    decltype(&::GetScannerStatus) GetScannerStatus;
    decltype(&::GetScannerAbilityEx) GetScannerAbilityEx;
    decltype(&::GetLCD_String) GetLCD_String;
    decltype(&::SetLCD_String) SetLCD_String;
    decltype(&::ReadNVRAMData) ReadNVRAMData;
    decltype(&::TestNVM) TestNVM;
    decltype(&::ReadFlashRAMInfo) ReadFlashRAMInfo;
    decltype(&::ReadFlashRAMData) ReadFlashRAMData;
    decltype(&::WriteFlashRAMData) WriteFlashRAMData;
    decltype(&::SendApplistAndCheckSum) SendApplistAndCheckSum;
    decltype(&::ReadAppList) ReadAppList;
    decltype(&::DetectFirmwareStatus) DetectFirmwareStatus;
    decltype(&::GetFirmwareVersion) GetFirmwareVersion;
    decltype(&::DownLoadFirmware) DownLoadFirmware;
    decltype(&::InitialButton) InitialButton;
    decltype(&::ReadLcdInformation) ReadLcdInformation;

    // RTLD_NOW resolves the library's symbols at open, so a missing dependency fails here rather
    // than at the first call. Every export is bound even after one is missing, and error keeps the
    // last missing name. The result is false if any export is missing.
    bool Load(const std::string& path, std::string& error) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = dlerror();
            return false;
        }
        bool ok = true;
        // The dlsym result is cast to the exact pointer type of the member passed in, which is
        // taken from decltype.
        auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            if (!fn) {
                error = std::string("missing export ") + name;
                ok = false;
            }
        };
        bind(InitializeDriver, "InitializeDriver");
        bind(InitializeScanner, "InitializeScanner");
        bind(TerminateDriver, "TerminateDriver");
        bind(GetScannerStatus, "GetScannerStatus");
        bind(GetScannerAbilityEx, "GetScannerAbilityEx");
        bind(GetLCD_String, "GetLCD_String");
        bind(SetLCD_String, "SetLCD_String");
        bind(ReadNVRAMData, "ReadNVRAMData");
        bind(TestNVM, "TestNVM");
        bind(ReadFlashRAMInfo, "ReadFlashRAMInfo");
        bind(ReadFlashRAMData, "ReadFlashRAMData");
        bind(WriteFlashRAMData, "WriteFlashRAMData");
        bind(SendApplistAndCheckSum, "SendApplistAndCheckSum");
        bind(ReadAppList, "ReadAppList");
        bind(DetectFirmwareStatus, "DetectFirmwareStatus");
        bind(GetFirmwareVersion, "GetFirmwareVersion");
        bind(DownLoadFirmware, "DownLoadFirmware");
        bind(InitialButton, "InitialButton");
        bind(ReadLcdInformation, "ReadLcdInformation");
        return ok;
    }
};

// Shared by all the helpers below. main loads it before any helper runs.
Cobalt gDriver;

// status starts at 0xFF, so a driver that leaves it unset yields 255, which ScannerStatusText
// gives as "no status recorded". The other three outputs are ignored.
uint8_t Status() {
    uint8_t a = 0, b = 0, c = 0, status = 0xFF;
    gDriver.GetScannerStatus(&a, &b, &c, &status);
    return status;
}

// Four codes get wording specific to this tool. All others fall back to the shared text plus the
// number, for example 159 gives "cancelled (status 159)".
std::string StatusText(uint8_t s) {
    switch (s) {
        case 151: return "refused: an argument is out of range (status 151)";
        case 163: return "the scanner lacks that capability, or a transfer failed (status 163)";
        case 166: return "no firmware image file (status 166)";
        case 167: return "the scanner takes no firmware download now (status 167)";
        default: return tq482::tools::ScannerStatusText(s) + " (status " + std::to_string(s) + ")";
    }
}

// The status is read when the failure is reported, so it must be called right after the failing
// driver call.
int Fail(const char* what) {
    std::fprintf(stderr, "cobalt-service: %s: %s\n", what, StatusText(Status()).c_str());
    return 1;
}

// Returns exit status 2, the bad-usage code.
int Usage2(const char* why) {
    std::fprintf(stderr, "cobalt-service: %s (see --help)\n", why);
    return 2;
}

// Base 0 accepts decimal, 0x-hexadecimal and, through strtoul, leading-zero octal. Empty text, a
// leading '-', trailing characters and values over max are rejected. Example: "0x800" gives 2048.
bool Number(const char* s, unsigned long max, unsigned long& out) {
    if (!*s || *s == '-') return false;
    char* end = nullptr;
    out = std::strtoul(s, &end, 0);
    return *end == 0 && out <= max;
}

// The whole file is read before its size is checked against max.
bool ReadFile(const char* path, size_t max, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cobalt-service: %s: cannot be read\n", path);
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (out.size() > max) {
        std::fprintf(stderr, "cobalt-service: %s: larger than %zu bytes\n", path, max);
        return false;
    }
    return true;
}

// Prints 16 bytes per line after the address of the first one. Example: address 0x10 and 20 bytes
// give a "0010:" line with 16 bytes and a "0020:" line with 4.
void HexDump(uint32_t address, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i += 16) {
        std::printf("%04zx:", address + i);
        for (size_t j = i; j < n && j < i + 16; ++j) std::printf(" %02x", p[j]);
        std::printf("\n");
    }
}

// Short-circuit: InitializeScanner is not called when InitializeDriver fails. Either failure is
// reported with the driver's status.
bool Connect() {
    if (gDriver.InitializeDriver() && gDriver.InitializeScanner()) return true;
    Fail("no scanner");
    return false;
}

// The Revision field may lack a terminating NUL, so strnlen bounds it to the field. If the call
// fails, the zeroed struct gives an empty string.
std::string Revision() {
    ScannerAbilityEx ex{};
    gDriver.GetScannerAbilityEx(&ex);
    return std::string(ex.Revision, strnlen(ex.Revision, sizeof ex.Revision));
}

int Info() {
    ScannerAbilityEx ex{};
    gDriver.GetScannerAbilityEx(&ex);
    // Each precision prints a field up to a fixed width instead of to a NUL.
    std::printf("scanner: %.12s %.20s, revision %.8s\n", ex.Vendor, ex.Product, ex.Revision);
    FirmwareVersion v{};
    if (gDriver.GetFirmwareVersion(&v))
        for (const auto& s : v.Strings)
            if (s[0]) std::printf("firmware: %.64s\n", s);
    LcdInformation lcd{};
    if (gDriver.ReadLcdInformation(&lcd))
        std::printf("panel: %u application entries of %u bytes\n", lcd.MaxEntries, lcd.EntryWidth);
    FlashDirectory d{};
    // The firmware and panel lines are optional. Only a failed flash-directory read makes info
    // fail.
    if (!gDriver.ReadFlashRAMInfo(&d)) return Fail("flash directory");
    std::printf("flash: %s, phone book %u bytes\n", d.ContentFlags == 31 ? "fax-capable" : "no fax phone book",
                d.FirstLength);
    return 0;
}

int FlashDir() {
    FlashDirectory d{};
    if (!gDriver.ReadFlashRAMInfo(&d)) return Fail("flash directory");
    std::printf("content flags:    %u%s%s\n", d.ContentFlags, d.ContentFlags & 4 ? " calibration-data" : "",
                d.ContentFlags & 8 ? " debug-log" : "");
    std::printf("first length:     %u (panel block / phone book)\n", d.FirstLength);
    std::printf("second length:    %u (panel text / phone-book upload)\n", d.SecondLength);
    std::printf("calibration data: %u\n", d.CalibrationSize);
    std::printf("debug log:        %u\n", d.DebugLogSize);
    return 0;
}

int LcdGet() {
    FlashDirectory d{};
    if (!gDriver.ReadFlashRAMInfo(&d)) return Fail("flash directory");
    // A length over 16 MiB is refused before the buffer is allocated.
    if (d.SecondLength > (16u << 20)) {
        std::fprintf(stderr, "cobalt-service: the device reports a panel text of %u bytes\n", d.SecondLength);
        return 1;
    }
    // The extra zero byte keeps the buffer terminated even when the driver fills all of length.
    std::vector<char> text(d.SecondLength + 1, 0);
    uint32_t length = d.SecondLength;
    if (!gDriver.GetLCD_String(text.data(), &length)) return Fail("panel text");
    // strnlen stops at the first NUL or at the length the driver returned, whichever comes first.
    std::printf("%s\n", std::string(text.data(), strnlen(text.data(), length)).c_str());
    return 0;
}

int FirmwareStatusCmd() {
    FirmwareStatus s{};
    if (!gDriver.DetectFirmwareStatus(&s)) return Fail("firmware status");
    std::printf("download: %s\n", s.Bytes[2] ? "accepted" : "not accepted");
    std::printf("status bytes:");
    for (uint8_t b : s.Bytes) std::printf(" %02x", b);
    std::printf("\nrevision: %s\n", Revision().c_str());
    FirmwareVersion v{};
    if (!gDriver.GetFirmwareVersion(&v)) return Fail("firmware version");
    for (const auto& str : v.Strings)
        if (str[0]) std::printf("version: %.64s\n", str);
    return 0;
}

// Records the revision, downloads, and then checks status 166 and 167 even after a true return,
// since those report that nothing was taken. It then restarts the driver and compares revisions.
int FirmwareDownload(const char* file) {
    const std::string before = Revision();
    if (!gDriver.DownLoadFirmware(file)) return Fail("firmware download");
    const uint8_t s = Status();
    if (s == 166 || s == 167) {
        std::fprintf(stderr, "cobalt-service: firmware download: %s\n", StatusText(s).c_str());
        return 1;
    }
    // A new driver start reads the device's identity afresh.
    gDriver.TerminateDriver();
    // TerminateDriver and Connect together start the driver again, so Revision reads the new
    // identity.
    if (!Connect()) return 1;
    const std::string after = Revision();
    // An unchanged revision is reported as nothing downloaded, not as a failure.
    if (after == before)
        std::printf("the scanner already runs revision %s: nothing downloaded\n", before.c_str());
    else
        std::printf("firmware downloaded: revision %s -> %s\n", before.c_str(), after.c_str());
    return 0;
}

}  // namespace

// Options may appear anywhere. Every other word is collected, in order, as the command and its
// arguments.
int main(int argc, char** argv) {
    std::string library = "libcobalt.so";
    std::vector<const char*> args;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--library" || a == "-o" || a == "--output") {
            if (i + 1 >= argc) return Usage2((a + " needs a value").c_str());
            if (a == "--library")
                library = argv[++i];
            else
                output = argv[++i];
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.empty()) return Usage2("a command is needed");
    const std::string cmd = args[0];
    // The count of arguments each command takes after its name, checked before anything is parsed.
    struct Shape {
        const char* name;
        size_t args;
    };
    static const Shape kCommands[] = {
        {"info", 0},      {"lcd-get", 0},         {"lcd-set", 1},         {"nvram-read", 2},
        {"nvram-test", 0}, {"flash-dir", 0},      {"flash-read", 2},      {"flash-write", 2},
        {"applist-send", 1}, {"firmware-status", 0}, {"firmware-download", 1}, {"buttons", 0},
    };
    const Shape* shape = nullptr;
    for (const Shape& s : kCommands)
        if (cmd == s.name) shape = &s;
    if (!shape) return Usage2(("unknown command " + cmd).c_str());
    // args is not empty here, so size() - 1 cannot wrap.
    if (args.size() - 1 != shape->args) return Usage2((cmd + ": wrong number of arguments").c_str());
    // -o is accepted only with flash-read and is required there.
    if ((cmd == "flash-read") != (output != nullptr))
        return Usage2(output ? "-o belongs to flash-read" : "flash-read needs -o FILE");

    // Arguments are checked before the device is touched.
    unsigned long n1 = 0, n2 = 0;
    std::vector<uint8_t> data;
    // ADDR is limited to 0..2047 and LEN to 0..2048, each on its own.
    if (cmd == "nvram-read" && (!Number(args[1], 2047, n1) || !Number(args[2], 2048, n2)))
        return Usage2("nvram-read: ADDR 0..2047 and LEN 0..2048");
    if ((cmd == "flash-read" || cmd == "flash-write") && !Number(args[1], 255, n1))
        return Usage2("AREA must be 0..255");
    // 16u << 20 is 16777216 bytes.
    if (cmd == "flash-read" && !Number(args[2], 16u << 20, n2)) return Usage2("flash-read: LEN at most 16 MiB");
    // Files are read in full before the library is loaded, so a bad file fails without touching
    // the device.
    if (cmd == "flash-write" && !ReadFile(args[2], 16u << 20, data)) return 1;
    if (cmd == "applist-send" && !ReadFile(args[1], 1u << 20, data)) return 1;

    std::string error;
    if (!gDriver.Load(library, error)) {
        std::fprintf(stderr, "cobalt-service: cannot load %s: %s\n", library.c_str(), error.c_str());
        return 1;
    }
    if (!Connect()) return 1;

    int rc = 0;
    if (cmd == "info") {
        rc = Info();
    } else if (cmd == "lcd-get") {
        rc = LcdGet();
    } else if (cmd == "lcd-set") {
        rc = gDriver.SetLCD_String(args[1], static_cast<uint32_t>(std::strlen(args[1]))) ? 0 : Fail("panel text");
    } else if (cmd == "nvram-read") {
        // At least one byte is allocated so data() points at storage for LEN 0. HexDump then
        // prints nothing.
        std::vector<uint8_t> buffer(n2 ? n2 : 1);
        if (gDriver.ReadNVRAMData(static_cast<uint32_t>(n1), static_cast<uint32_t>(n2), buffer.data()))
            HexDump(static_cast<uint32_t>(n1), buffer.data(), n2);
        else
            rc = Fail("NVRAM read");
    } else if (cmd == "nvram-test") {
        if (gDriver.TestNVM())
            std::printf("NVRAM test passed\n");
        else
            rc = Fail("NVRAM test");
    } else if (cmd == "flash-dir") {
        rc = FlashDir();
    } else if (cmd == "flash-read") {
        FlashDirectory d{};
        // Sized to the requested length. Area 1 may be cut to 32 KiB below.
        std::vector<uint8_t> buffer(n2);
        // The directory read first: the device starts the area from its beginning.
        if (!gDriver.ReadFlashRAMInfo(&d) ||
            !gDriver.ReadFlashRAMData(buffer.data(), static_cast<uint32_t>(n2), static_cast<int>(n1))) {
            rc = Fail("flash read");
        } else {
            // Area 1 gives at most 32 KiB in one read.
            if (n1 == 1 && n2 > 0x8000) buffer.resize(0x8000);
            // trunc replaces any earlier contents of the output file.
            std::ofstream out(output, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
            if (!out) {
                std::fprintf(stderr, "cobalt-service: %s: cannot be written\n", output);
                rc = 1;
            } else {
                std::fprintf(stderr, "cobalt-service: %zu bytes of area %lu written to %s\n", buffer.size(), n1,
                             output);
            }
        }
    } else if (cmd == "flash-write") {
        // The whole file goes in one call. Splitting it into transfers is left to the driver.
        if (gDriver.WriteFlashRAMData(data.data(), static_cast<uint32_t>(data.size()), static_cast<int>(n1)))
            std::fprintf(stderr, "cobalt-service: %zu bytes written to area %lu\n", data.size(), n1);
        else
            rc = Fail("flash write");
    } else if (cmd == "applist-send") {
        // The size is passed as given. ReadFile has already limited it to 1 MiB.
        if (gDriver.SendApplistAndCheckSum(static_cast<uint32_t>(data.size()), data.data()))
            std::fprintf(stderr, "cobalt-service: application list of %zu bytes sent\n", data.size());
        else
            rc = Fail("application list");
    } else if (cmd == "firmware-status") {
        rc = FirmwareStatusCmd();
    } else if (cmd == "firmware-download") {
        rc = FirmwareDownload(args[1]);
    } else if (cmd == "buttons") {
        ButtonInfo b{};
        uint16_t value = 0;
        // Both calls must succeed, and the second is skipped when InitialButton fails.
        if (!gDriver.InitialButton(&b) || !gDriver.ReadAppList(&value)) {
            rc = Fail("buttons");
        } else {
            std::printf("panel buttons: %u\napplication-list value: 0x%04x\n", b.ButtonCount, value);
        }
    }
    // Runs after every command once Connect has succeeded, whatever rc is.
    gDriver.TerminateDriver();
    return rc;
}
