#include "app/copy/copy_settings.h"

#include <algorithm>
#include <cmath>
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
        b.collate = w == "true" || w == "yes" || (w != "false" && w != "no" && ini::ParseProfileInt(w) != 0);
    }
    return b;
}

bool WriteCopyPage(const std::filesystem::path& settings, int layout, int copyType, const CopyBlock& block,
                   int printerPosition) {
    const std::string section = CopyBlockSection(layout, copyType);
    return ini::EditProfile(settings, [&](ini::IniEditor& f) {
        return f.Set(kCopySection, Decimal(layout), Decimal(copyType)) &&
               f.Set(section, "CopyPage", Decimal(block.copyPage)) && f.Set(section, "Scale", Decimal(block.scale)) &&
               f.Set(section, "Collate", block.collate ? "1" : "0") &&
               f.Set(kCopySection, "Printer", Decimal(printerPosition));
    }, ini::IniEncoding::Ansi);
}

int CopyDpi(int resolution) {
    switch (resolution) {
        case 1: return 300;
        case 2: return 600;
        default: return 150;
    }
}

int ToneStep(int setting) { return static_cast<int>(std::clamp(setting, -10, 10) * 12.7); }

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

int64_t PageEstimateKb(int scanSize, int imageType, int dpi) {
    // Estimate dimensions in inches, by scan size.
    struct Inches {
        double width, length;
    };
    static constexpr Inches kSizes[] = {{8.27, 11.69}, {8.5, 11.0}, {7.17, 10.12}, {5.83, 8.27}, {4.0, 2.5}};
    const Inches in = scanSize >= 0 && scanSize < 5 ? kSizes[scanSize] : Inches{8.5, 11.69};
    const int64_t across = static_cast<int64_t>(dpi * in.width);
    const int64_t down = static_cast<int64_t>(dpi * in.length);
    int64_t bytes = 0;
    switch (imageType) {
        case 0: bytes = across / 8 * down; break;
        case 2: bytes = across * 3 * down; break;
        default: bytes = across * down; break;
    }
    return std::max<int64_t>(1, bytes / 1024);
}

}  // namespace tq482::copy
