// tq482-printer-settings: how a user opens the printer's settings pages, and
// the same pages without a window for scripts.
#include <QImage>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/devmode/devmode_layout.h"
#include "platform/module/module.h"
#include "platform/process/process.h"
#include "platform/spooler/spooler.h"
#include "platform/text/utf.h"
#include "tools/printer-settings/settings_args.h"
#include "ui/module/tool_entry.h"
#include "ui/module/ui_entry.h"
#include "ui/options/settings_options.h"

namespace {

namespace fs = std::filesystem;

// Prints the message with the program's prefix to standard error and returns the exit code: 1 by
// default, 2 for command-line errors.
int Error(const std::string& text, int code = 1) {
    std::fprintf(stderr, "tq482-printer-settings: %s\n", text.c_str());
    return code;
}

// The UI module of the model: TQ482_UI_DIR, beside the program, the
// installed folder, or the build tree.
fs::path ModulePath(char model) {
    // Model f, for example, gives libtq482fui.so.
    const std::string name = std::string("libtq482") + model + "ui.so";
    std::vector<fs::path> dirs;
    if (const char* dir = std::getenv("TQ482_UI_DIR")) dirs.emplace_back(dir);
    const fs::path self = tq482::platform::CurrentProgramPath();
    if (!self.empty()) dirs.push_back(self.parent_path());
    dirs.emplace_back(TQ482_INSTALLED_UI_DIR);
    dirs.emplace_back(TQ482_BUILD_UI_DIR);
    // The first directory that holds the file wins; when none does, the bare name is returned for
    // the loader to look up.
    for (const fs::path& d : dirs)
        if (fs::exists(d / name)) return d / name;
    return name;
}

// The bytes of a stored record file; empty when the file does not exist yet.
bool ReadRecordFile(const fs::path& file, std::vector<uint8_t>* bytes, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened counts as not existing yet: the call succeeds and leaves bytes
    // empty.
    if (!in) return true;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Anything shorter than the smallest record size, or larger than 64 KiB, is refused.
    if (bytes->size() < DM_SIZE_320 || bytes->size() > 64 * 1024) {
        *error = file.string() + ": not a settings record (" + std::to_string(bytes->size()) + " bytes)";
        return false;
    }
    return true;
}

bool WriteRecord(const fs::path& file, const DRVDEVMODE& record, std::string* error) {
    // The record is written to a sibling .tmp file and then renamed over the target, so it is
    // replaced whole and a failed write leaves the old file in place.
    const fs::path tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&record), sizeof record);
        if (!out.flush()) {
            *error = file.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    std::error_code ec;
    // When the rename fails, the temporary file is removed and the rename's message is reported.
    fs::rename(tmp, file, ec);
    if (ec) {
        fs::remove(tmp, ec);
        *error = file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// Prints the fields as NAME=value lines on standard output.
void Show(const DRVDEVMODE& r) {
    const DEVMODEW& d = r.dm;
    const PRIVDEVMODE& p = r.pdm;
    std::printf("dmOrientation=%d\ndmPaperSize=%d\ndmCopies=%d\ndmCollate=%d\ndmPrintQuality=%d\ndmMediaType=%u\n",
                d.dmOrientation, d.dmPaperSize, d.dmCopies, d.dmCollate, d.dmPrintQuality, d.dmMediaType);
    std::printf("ReverseOrder=%u\nDensity=%u\nTonerSaving=%u\nNegative=%u\nNUP=%u\nNUPBorder=%u\nNUPLayoutStyle=%u\n",
                p.ReverseOrder, p.Density, p.TonerSaving, p.Negative, p.NUP, p.NUPBorder, p.NUPLayoutStyle);
    std::printf("ScaleRatio=%d\nCenterImage=%d\nWMBGApply=%u\nWMBGEnable=%u\nWatermark=%s\n", p.ScaleRatio,
                p.CenterImage, p.WMBGApply, p.WMBGEnable, tq482::platform::Utf16ToUtf8(p.wmName).c_str());
}

std::string Utf8(const char16_t* s) { return tq482::platform::Utf16ToUtf8(s); }

int Capabilities(tq482::platform::ModuleHandle module) {
    auto caps = reinterpret_cast<decltype(&DrvDeviceCapabilities)>(
        tq482::platform::GetModuleSymbol(module, "DrvDeviceCapabilities"));
    if (!caps) return Error("the UI module has no DrvDeviceCapabilities");
    // Paper and media names are read into 64 entries of 64 characters each.
    char16_t names[64][64] = {};
    // Each call returns the number of entries it filled, which bounds the loop that prints them.
    const LONG papers = caps(nullptr, u"TQ482", DC_PAPERNAMES, names, sizeof names, nullptr, 0);
    std::printf("papers:");
    for (LONG i = 0; i < papers; ++i) std::printf(" \"%s\"", Utf8(names[i]).c_str());
    int32_t res[16] = {};
    const LONG nres = caps(nullptr, u"TQ482", DC_ENUMRESOLUTIONS, res, sizeof res, nullptr, 0);
    std::printf("\nresolutions:");
    // Resolutions come as x, y pairs, so entry i uses elements 2i and 2i + 1.
    for (LONG i = 0; i < nres; ++i) std::printf(" %dx%d", res[2 * i], res[2 * i + 1]);
    const LONG media = caps(nullptr, u"TQ482", DC_MEDIATYPENAMES, names, sizeof names, nullptr, 0);
    std::printf("\nmedia:");
    for (LONG i = 0; i < media; ++i) std::printf(" \"%s\"", Utf8(names[i]).c_str());
    char16_t bins[8][24] = {};
    const LONG nbins = caps(nullptr, u"TQ482", DC_BINNAMES, bins, sizeof bins, nullptr, 0);
    std::printf("\ntrays:");
    for (LONG i = 0; i < nbins; ++i) std::printf(" \"%s\"", Utf8(bins[i]).c_str());
    // DC_COPIES returns the largest copy count.
    std::printf("\ncopies: 1-%d\n", caps(nullptr, u"TQ482", DC_COPIES, nullptr, 0, nullptr, 0));
    return 0;
}

// The print system's queue of that name: its PPD defaults are kept in step
// with the printer's stored record (read at start, set after a change).
class Queue {
public:
    explicit Queue(std::string name) : name_(std::move(name)) {
        tq482::platform::ProcessOptions quiet;
        quiet.nullOutput = true;
        const auto r = tq482::platform::RunProcess("lpstat", {"-p", name_}, 30000, quiet);
        // The queue counts as existing only when lpstat ran to its end within 30 seconds and
        // exited with 0.
        exists_ = r.end == tq482::platform::ProcessEnd::Ended && r.exitCode == 0;
    }
    bool exists() const { return exists_; }

    // The queue's default choices as "NAME=CHOICE" lines (lpoptions -l marks
    // each option's default with '*').
    std::string Defaults() const {
        int fds[2];
        // Without a queue, or when no pipe can be made, the result is empty.
        if (!exists_ || ::pipe2(fds, O_CLOEXEC) != 0) return {};
        tq482::platform::ProcessOptions o;
        o.stdoutFd = fds[1];
        tq482::platform::Process p;
        const bool started = p.Start("lpoptions", {"-p", name_, "-l"}, o);
        ::close(fds[1]);
        std::string text;
        char buf[4096];
        for (ssize_t n; started && (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        ::close(fds[0]);
        if (started) p.Wait(30000);
        std::string lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const size_t slash = line.find('/'), colon = line.find(':');
            // The key ends at the first '/' or ':'; when there is no slash, the colon ends it.
            const size_t keyEnd = std::min(slash, colon);
            if (colon == std::string::npos || keyEnd == 0) continue;
            // For 'PageSize/Media Size: Letter *A4', the key is PageSize and the starred choice is
            // A4, giving 'PageSize=A4'. Lines without a starred choice are skipped.
            const size_t star = line.find(" *", colon);
            if (star == std::string::npos) continue;
            const size_t choiceEnd = line.find(' ', star + 2);
            lines += line.substr(0, keyEnd) + "=" + line.substr(star + 2, choiceEnd == std::string::npos ? std::string::npos : choiceEnd - star - 2) + "\n";
        }
        return lines;
    }

    // Sets the queue's defaults to the record's choices; false when lpadmin failed.
    bool Follow(const DRVDEVMODE& record) const {
        // With no queue there is nothing to follow, which counts as success.
        if (!exists_) return true;
        std::vector<std::string> args = {"-p", name_};
        // Each option the module derives from the record becomes one -o OPTION=CHOICE argument.
        for (const auto& [option, choice] : UI_RecordOptions(record)) {
            args.push_back("-o");
            args.push_back(option + "=" + choice);
        }
        const auto r = tq482::platform::RunProcess("lpadmin", args, 30000);  // its complaints reach the user
        return r.end == tq482::platform::ProcessEnd::Ended && r.exitCode == 0;
    }

private:
    std::string name_;
    bool exists_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    SettingsArgs a;
    std::string error;
    // Command-line errors exit with code 2.
    if (!ParseSettingsArgs(argc, argv, &a, &error)) return Error(error + " (see --help)", 2);
    if (a.help) {
        std::fputs(SettingsUsage().c_str(), stdout);
        return 0;
    }
    // The unique_ptr frees the module on every return path.
    std::unique_ptr<tq482::platform::Module, decltype(&tq482::platform::FreeModule)> owner(
        tq482::platform::LoadModule(ModulePath(a.model)), &tq482::platform::FreeModule);
    tq482::platform::ModuleHandle module = owner.get();
    if (!module) return Error("cannot load the UI module: " + tq482::platform::LastModuleError());
    if (a.capabilities) return Capabilities(module);
    // The device page registers the printer under its name, TQ482 by default, with the model's
    // driver before opening it.
    if (a.device) {
        auto device = reinterpret_cast<BOOL (*)(void*, HANDLE)>(
            tq482::platform::GetModuleSymbol(module, "PrinterProperties"));
        HANDLE h = nullptr;
        const std::u16string name = tq482::platform::Utf8ToUtf16(a.printer.empty() ? "TQ482" : a.printer);
        SpoolPrinter p{name, nullptr};
        p.driverName = a.model == 'f' ? u"TQ482F" : u"TQ482A";
        SpoolAddPrinter(p);
        if (!device || !OpenPrinterW(name.c_str(), &h)) return Error("the device page cannot be opened");
        device(nullptr, h);
        ClosePrinter(h);
        return 0;
    }

    // The model's defaults, then the stored record validated by the model's
    // own rules (the module's document call without a window).
    DRVDEVMODE record{};
    DWORD size = sizeof record;
    auto convert = reinterpret_cast<decltype(&DrvConvertDevMode)>(
        tq482::platform::GetModuleSymbol(module, "DrvConvertDevMode"));
    auto props = reinterpret_cast<decltype(&DrvDocumentProperties)>(
        tq482::platform::GetModuleSymbol(module, "DrvDocumentProperties"));
    // The record starts as the driver defaults, and every later step edits it.
    if (!convert || !props || !convert(nullptr, nullptr, 0, &record, &size, CDM_DRIVER_DEFAULT))
        return Error("the UI module gives no default settings");
    HANDLE printer = nullptr;
    std::unique_ptr<Queue> queue;
    std::vector<uint8_t> stored;
    // With --printer, the printer is registered and opened, and --save is not read.
    if (!a.printer.empty()) {
        const std::u16string name = tq482::platform::Utf8ToUtf16(a.printer);
        SpoolPrinter p{name, nullptr};
        p.driverName = a.model == 'f' ? u"TQ482F" : u"TQ482A";
        SpoolAddPrinter(p);
        if (!OpenPrinterW(name.c_str(), &printer)) return Error("cannot open printer " + a.printer);
        queue = std::make_unique<Queue>(a.printer);
    } else if (!a.save.empty() && !ReadRecordFile(a.save, &stored, &error)) {
        return Error(error);
    }
    // Merges the stored bytes, or the open printer's own record, into the defaults; the module
    // must return 1 for the merge to count.
    if (printer || !stored.empty()) {
        DRVDEVMODE merged = record;
        if (props(nullptr, printer, u"TQ482", &merged, sizeof merged, stored.empty() ? nullptr : stored.data(),
                  stored.size(), DM_COPY) != 1)
            return Error("the stored settings cannot be read");
        record = merged;
    }
    // A print queue of the printer's name decides the choices its PPD offers.
    if (queue && queue->exists()) {
        // Applies the queue's current defaults to the record; a failure only prints a warning.
        auto apply = reinterpret_cast<Tq482SettingsApplyOptionsFn>(
            tq482::platform::GetModuleSymbol(module, "Tq482_SettingsApplyOptions"));
        char message[256] = {};
        if (apply && !apply(&record, queue->Defaults().c_str(), message, sizeof message))
            std::fprintf(stderr, "tq482-printer-settings: the print queue's defaults are not used: %s\n", message);
    }

    auto set = reinterpret_cast<Tq482SettingsSetFn>(tq482::platform::GetModuleSymbol(module, "Tq482_SettingsSet"));
    // Each --set is applied in order. The first one the module rejects ends the program with its
    // message and code 2, and nothing is stored.
    for (const auto& [field, value] : a.sets) {
        char message[256] = {};
        if (!set || !set(&record, field.c_str(), value.c_str(), message, sizeof message)) return Error(message, 2);
    }

    // Any --set, --show, --preview or --screenshot skips the window.
    bool headless = !a.sets.empty();
    if (a.show) {
        Show(record);
        headless = true;
    }
    if (!a.preview.empty()) {
        // The image bits are handed over as 32-bit pixels, with the line length converted from
        // bytes to pixels.
        QImage img(a.previewWidth, a.previewHeight, QImage::Format_RGB32);
        img.fill(Qt::white);
        const UiPaintTarget t{reinterpret_cast<uint32_t*>(img.bits()), img.width(), img.height(),
                              static_cast<int>(img.bytesPerLine() / 4)};
        auto preview = reinterpret_cast<Tq482SettingsPreviewFn>(
            tq482::platform::GetModuleSymbol(module, "Tq482_SettingsPreview"));
        if (!preview) return Error("the UI module has no preview entry");
        preview(&record, &t);  // a count without a picture (6 pages) leaves it white
        if (!img.save(QString::fromStdString(a.preview), "PNG")) return Error(a.preview + ": cannot write the PNG");
        headless = true;
    }
    if (!a.screenshot.empty()) {
        auto shot = reinterpret_cast<Tq482SettingsScreenshotFn>(
            tq482::platform::GetModuleSymbol(module, "Tq482_SettingsScreenshot"));
        if (!shot || !shot(&record, a.screenshotPage, a.screenshot.c_str()))
            return Error(a.screenshot + ": the page could not be drawn");
        headless = true;
    }
    if (!headless) {
        // The sheet itself: OK hands back the edited record.
        DRVDEVMODE out = record;
        // Without the document call, the result -1 is treated as a failure to show the window.
        const LONG r = props ? props(nullptr, printer, u"TQ482", &out, sizeof out, &record, sizeof record,
                                     DM_PROMPT | DM_COPY | DM_MODIFY)
                             : -1;
        if (r < 0) return Error("the settings window cannot be shown (no display, or the sheet library is missing)");
        if (r != 1) return 0;  // cancelled: nothing changes
        record = out;
    }
    // Only a change is stored: showing or drawing leaves everything as it was.
    const bool changed = !a.sets.empty() || !headless;
    // The printer's default record is written only after a change, and the queue follows only once
    // the record is stored.
    if (printer) {
        const bool stored = !changed || SetPrinterDefaultRecord(printer, &record, sizeof record);
        ClosePrinter(printer);
        if (!stored) return Error("cannot store the printer's settings");
        if (changed && queue && !queue->Follow(record))
            return Error("the print queue " + a.printer + " was not updated (lpadmin failed)");
    } else if (!a.save.empty() && changed && !WriteRecord(a.save, record, &error)) {
        // Without a printer, a change goes to the --save file when one was given.
        return Error(error);
    }
    return 0;
}
