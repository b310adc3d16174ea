/*
 * Maps copy settings to the sections and keys of the settings file, reads and writes them through
 * the profile helpers, and turns the stored numbers into tone ends, copy counts, scale and paper
 * codes.
 */
#include "app/copy/copy_settings.h"

#include <algorithm>
#include <string>

#include "platform/ini/profile.h"

namespace tq482::copy {
namespace {

namespace ini = tq482::platform;

constexpr char kCopySection[] = "copy";

std::string Decimal(int v) { return std::to_string(v); }

}  // namespace

ToneEnds CopyTypeTone(int copyType) {
    switch (copyType) {
        case 0: return {140, 40};
        case 1: return {180, 0};
        case 2: return {160, 20};
        // Any copy type other than 0, 1 or 2 gets these default ends, which match the CopyScan
        // default.
        default: return {250, 0};
    }
}

std::string CopyBlockSection(int layout, int copyType) {
    return kCopySection + Decimal(layout) + Decimal(copyType);
}

int ReadCopyType(const std::filesystem::path& settings, int layout) {
    return ini::GetProfileInt(settings, kCopySection, Decimal(layout), 0);
}

CopyBlock ReadCopyBlock(const std::filesystem::path& settings, int layout, int copyType) {
    const std::string section = CopyBlockSection(layout, copyType);
    const ini::IniEditor file = ini::ReadProfile(settings);
    CopyBlock b;
    auto number = [&](const char* key, int fallback) {
        const std::string* value = file.Find(section, key);
        // A key that is present but empty keeps its default, the same as a missing key.
        return value && !value->empty() ? ini::ParseProfileInt(*value) : fallback;
    };
    b.imageType = number("ImageType", b.imageType);
    b.scanSize = number("ScanSize", b.scanSize);
    b.resolution = number("Resolution", b.resolution);
    b.brightness = number("Brightness", b.brightness);
    b.contrast = number("Contrast", b.contrast);
    b.copyPage = number("CopyPage", b.copyPage);
    b.scale = number("Scale", b.scale);
    // A boolean as the settings file stores it: a number or a word.
    if (const std::string* v = file.Find(section, "Collate"); v && !v->empty()) {
        std::string w = *v;
        std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return std::tolower(c); });
        // "true" and "yes" mean true and "false" and "no" mean false, in any letter case. Any
        // other text is read as a number, and nonzero is true.
        b.collate = w == "true" || w == "yes" || (w != "false" && w != "no" && ini::ParseProfileInt(w) != 0);
    }
    return b;
}

bool WriteCopyPage(const std::filesystem::path& settings, int layout, int copyType, const CopyBlock& block,
                   int printerPosition) {
    const std::string section = CopyBlockSection(layout, copyType);
    // The && chain stops at the first Set that fails and returns false. The [copy] type is set
    // before the block's keys. Collate is written as "1" or "0", which ReadCopyBlock reads back as
    // a number.
    return ini::EditProfile(settings, [&](ini::IniEditor& f) {
        return f.Set(kCopySection, Decimal(layout), Decimal(copyType)) &&
               f.Set(section, "CopyPage", Decimal(block.copyPage)) && f.Set(section, "Scale", Decimal(block.scale)) &&
               f.Set(section, "Collate", block.collate ? "1" : "0") &&
               f.Set(kCopySection, "Printer", Decimal(printerPosition));
    }, ini::IniEncoding::Ansi);
}

int CopiesOf(const CopyBlock& block) { return std::clamp(block.copyPage, kMinCopies, kMaxCopies); }
int ScaleOf(const CopyBlock& block) { return std::clamp(block.scale, kMinScale, kMaxScale); }

int CopyPaperCode(int scanSize) {
    switch (scanSize) {
        case 1: return 1;
        case 2: return 13;
        case 3: return 11;
        default: return 9;
    }
}

}  // namespace tq482::copy
