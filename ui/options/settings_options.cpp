/*
 * Translates print-system options into a settings record, and a record back into PPD choices.
 * UI_ApplyOptions edits a copy option by option, returns at the first value it cannot take, and
 * hands the copy to ValidateSetDevMode only once every option has passed, so an early failure
 * leaves the caller's record as it was. UI_RecordOptions reads the record and clamps its numeric
 * fields into each option's choices.
 */
#include "ui/options/settings_options.h"

#include <strings.h>

#include <algorithm>
#include <optional>

#include "common/devmode/devmode.h"
#include "common/devmode/u16.h"
#include "common/tables/tables.h"
#include "common/wmlist/wmlist.h"
#include "platform/text/utf.h"
#include "ui/options/ppd_names.h"

namespace {

const std::string* Find(const UiOptions& o, const char* name) {
    auto it = o.find(name);
    return it == o.end() ? nullptr : &it->second;
}

// Case-insensitive: "Yes" and "ON" give true, "0" gives false; anything else, such as "2", gives
// nullopt and the caller reports it.
std::optional<bool> Bool(const std::string& v) {
    for (const char* t : {"true", "yes", "on", "1"})
        if (strcasecmp(v.c_str(), t) == 0) return true;
    for (const char* f : {"false", "no", "off", "0"})
        if (strcasecmp(v.c_str(), f) == 0) return false;
    return std::nullopt;
}

// Digits only, so a sign or a space fails, and the nine-digit cap keeps std::stoi within int.
// Example: "0400" gives 400, inside the 25..400 scale range; "401" gives nullopt there.
std::optional<int> Int(const std::string& v, int lo, int hi) {
    if (v.empty() || v.size() > 9 || !std::all_of(v.begin(), v.end(), ::isdigit)) return std::nullopt;
    const int n = std::stoi(v);
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

bool Bad(std::string* error, const char* option, const std::string& value) {
    if (error) *error = std::string(option) + "=" + value + " is not a choice this printer offers";
    return false;
}

// The list entry of that name: text entries first, then images.
bool FindWatermark(const std::string& name, WM_ITEM* out, bool* image) {
    const std::u16string wanted = tq482::platform::Utf8ToUtf16(name);
    // Text entries are searched before images, so a name present in both lists resolves to the
    // text entry; slot 0 of each list is not compared.
    for (int kind : {WM_KIND_TEXT, WM_KIND_IMAGE}) {
        WM_ITEM list[WM_TEXT_LIST_CAPACITY]{};
        int count = 0;
        WM_ReadWaterMark(kind, list, WM_Capacity(kind), &count);
        for (int i = 1; i < WM_Capacity(kind); ++i)
            if (list[i].wValid && wanted == list[i].szName) {
                *out = list[i];
                *image = kind == WM_KIND_IMAGE;
                return true;
            }
    }
    return false;
}

}  // namespace

// Every edit goes to the local copy r and *record is only written through ValidateSetDevMode at
// the end, which is why each early Bad return leaves it unchanged.
bool UI_ApplyOptions(const UiOptions& options, DRVDEVMODE* record, std::string* error) {
    DRVDEVMODE r = *record;
    DEVMODEW& dm = r.dm;
    PRIVDEVMODE& p = r.pdm;
    if (const std::string* v = Find(options, "PageSize")) {
        const PpdPaperName* paper = PpdPaperByKeyword(v->c_str());
        // The keyword must name a row, and the paper table row the locator returns for its code
        // must carry that same code, so a keyword for a paper this model lacks is refused.
        if (!paper || gPaperTable[Lib_LocatePaperFormatIdx(paper->code)].code != paper->code)
            return Bad(error, "PageSize", *v);
        dm.dmPaperSize = static_cast<int16_t>(paper->code);
        // Clears the width and length so no custom dimensions stay with the new paper code.
        dm.dmPaperWidth = dm.dmPaperLength = 0;
        dm.dmFields |= DM_PAPERSIZE;
    }
    if (const std::string* v = Find(options, "Resolution")) {
        std::optional<int> dpi;
        // Only values ending in "dpi" are parsed: "600dpi" gives 600, which LocateResCode must
        // return unchanged to be accepted; "dpi" alone is too short and fails.
        if (v->size() > 3 && v->compare(v->size() - 3, 3, "dpi") == 0) dpi = Int(v->substr(0, v->size() - 3), 1, 9999);
        if (!dpi || LocateResCode(*dpi) != *dpi) return Bad(error, "Resolution", *v);
        dm.dmPrintQuality = dm.dmYResolution = static_cast<int16_t>(*dpi);
        dm.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
    }
    if (const std::string* v = Find(options, "MediaType")) {
        const PpdMediaName* media = PpdMediaByKeyword(v->c_str());
        if (!media || gMediaTable[LocateMediaType(media->code)].code != media->code) return Bad(error, "MediaType", *v);
        dm.dmMediaType = media->code;
        dm.dmFields |= DM_MEDIATYPE;
    }
    if (const std::string* v = Find(options, "copies")) {
        std::optional<int> n = Int(*v, 1, kMaxCopies);
        if (!n) return Bad(error, "copies", *v);
        dm.dmCopies = p.Copies = static_cast<int16_t>(*n);
        dm.dmFields |= DM_COPIES;
    }
    struct Flag {
        const char* name;
        void (*set)(DRVDEVMODE&, bool);
    };
    // Collate is the only flag that also sets a public field and its dmFields bit; the others
    // change the private part alone.
    static constexpr Flag kFlags[] = {
        {"Collate", [](DRVDEVMODE& d, bool on) { d.dm.dmCollate = d.pdm.Collate = on; d.dm.dmFields |= DM_COLLATE; }},
        {"TQ482TonerSaving", [](DRVDEVMODE& d, bool on) { d.pdm.TonerSaving = on; }},
        {"TQ482Negative", [](DRVDEVMODE& d, bool on) { d.pdm.Negative = on; }},
        {"TQ482ReverseOrder", [](DRVDEVMODE& d, bool on) { d.pdm.ReverseOrder = on; }},
        {"TQ482CenterImage", [](DRVDEVMODE& d, bool on) { d.pdm.CenterImage = on; }},
    };
    for (const Flag& f : kFlags)
        if (const std::string* v = Find(options, f.name)) {
            std::optional<bool> on = Bool(*v);
            if (!on) return Bad(error, f.name, *v);
            f.set(r, *on);
        }
    // Runs after the flags, so outputorder=reverse turns reverse order on even when
    // TQ482ReverseOrder=False was given; other values change nothing.
    if (const std::string* v = Find(options, "outputorder"); v && *v == "reverse") p.ReverseOrder = 1;
    const std::string* orientation = Find(options, "orientation-requested");
    // The landscape option counts by its presence, whatever its value; orientation-requested 4 or
    // 5 also means landscape, 3 means portrait, and any other value leaves the orientation as it
    // was.
    if (Find(options, "landscape") || (orientation && (*orientation == "4" || *orientation == "5"))) {
        dm.dmOrientation = p.Orientation = DMORIENT_LANDSCAPE;
        dm.dmFields |= DM_ORIENTATION;
    } else if (orientation && *orientation == "3") {
        dm.dmOrientation = p.Orientation = DMORIENT_PORTRAIT;
    }
    if (const std::string* v = Find(options, "TQ482Density")) {
        std::optional<int> n = Int(*v, 1, 7);
        if (!n) return Bad(error, "TQ482Density", *v);
        p.Density = static_cast<uint32_t>(*n);
    }
    if (const std::string* v = Find(options, "TQ482Scale")) {
        std::optional<int> n = Int(*v, 25, 400);
        if (!n) return Bad(error, "TQ482Scale", *v);
        p.ScaleRatio = static_cast<decltype(p.ScaleRatio)>(*n);
        dm.dmScale = static_cast<int16_t>(*n);
        dm.dmFields |= DM_SCALE;
    }
    if (const std::string* v = Find(options, "TQ482PagesPerSheet")) {
        std::optional<int> n = Int(*v, 1, 16);
        // Accepted counts are 1, 2, 4, 6, 9 and 16; 3, for example, is in range but refused.
        if (!n || !(n == 1 || n == 2 || n == 4 || n == 6 || n == 9 || n == 16)) return Bad(error, "TQ482PagesPerSheet", *v);
        p.NUP = dm.dmNup = static_cast<uint32_t>(*n);
        // Runs after TQ482Scale, so with more than one page per sheet the private scale goes back
        // to 100 even when TQ482Scale asked for another.
        if (p.NUP != 1) p.ScaleRatio = 100;  // pages per sheet fix the scale
    }
    if (const std::string* v = Find(options, "TQ482PageBorder")) {
        const int border = strcasecmp(v->c_str(), "None") == 0     ? 0
                           : strcasecmp(v->c_str(), "Solid") == 0  ? 1
                           : strcasecmp(v->c_str(), "Dashed") == 0 ? 2
                                                                   : -1;
        if (border < 0) return Bad(error, "TQ482PageBorder", *v);
        p.NUPBorder = static_cast<uint32_t>(border);
    }
    if (const std::string* v = Find(options, "TQ482PageOrder")) {
        std::optional<int> n = Int(*v, 1, 4);
        if (!n) return Bad(error, "TQ482PageOrder", *v);
        p.NUPLayoutStyle = static_cast<uint32_t>(*n);
    }
    if (const std::string* v = Find(options, "TQ482WatermarkPages")) {
        if (*v == "All") p.WMBGApply = 1;
        else if (*v == "First") p.WMBGApply = 2;
        else if (*v == "AfterFirst") p.WMBGApply = 0;
        else return Bad(error, "TQ482WatermarkPages", *v);
    }
    if (const std::string* v = Find(options, "watermark")) {
        // An empty value or none clears both watermark strings and leaves WMBGEnable as it was.
        if (v->empty() || *v == "none") {
            p.wmName[0] = p.wmString[0] = u'\0';
        } else {
            WM_ITEM item{};
            bool image = false;
            if (!FindWatermark(*v, &item, &image)) {
                if (error) *error = "watermark " + *v + " is not in the watermark list";
                return false;
            }
            // Copies the entry's name and text into the record's fields with the lengths
            // WM_NAME_LEN and WM_STRING_LEN; WMBGEnable then marks an image entry with 1 and a
            // text entry with 0.
            U16Set(p.wmName, WM_NAME_LEN, item.szName);
            U16Set(p.wmString, WM_STRING_LEN, item.szString);
            p.WMBGEnable = image ? 1 : 0;
        }
    }
    // The record's own rules have the last word (ranges, paper sizes).
    if (!ValidateSetDevMode(record, &r, sizeof r)) {
        if (error) *error = "the settings record was refused";
        return false;
    }
    return true;
}

// Emits PPD names only, so copies, orientation and the watermark name are not returned; PageSize
// and MediaType are left out when the code has no keyword row.
UiOptions UI_RecordOptions(const DRVDEVMODE& r) {
    UiOptions o;
    if (const PpdPaperName* paper = PpdPaperByCode(static_cast<uint16_t>(r.dm.dmPaperSize))) o["PageSize"] = paper->keyword;
    // Any quality other than exactly 1200, 300 or a negative value included, is reported as
    // 600dpi.
    o["Resolution"] = std::to_string(r.dm.dmPrintQuality == 1200 ? 1200 : 600) + "dpi";
    if (const PpdMediaName* media = PpdMediaByCode(static_cast<uint16_t>(r.dm.dmMediaType))) o["MediaType"] = media->keyword;
    auto b = [](bool on) { return std::string(on ? "True" : "False"); };
    o["Collate"] = b(r.dm.dmCollate == 1);
    o["TQ482TonerSaving"] = b(r.pdm.TonerSaving == 1);
    o["TQ482Negative"] = b(r.pdm.Negative == 1);
    o["TQ482ReverseOrder"] = b(r.pdm.ReverseOrder == 1);
    o["TQ482CenterImage"] = b(r.pdm.CenterImage == 1);
    // Clamping keeps each value among the PPD's choices: Density 0 reads as 1, ScaleRatio 500 as
    // 400, NUP 0 as 1 and a border above 2 as Dashed.
    o["TQ482Density"] = std::to_string(std::clamp<uint32_t>(r.pdm.Density, 1, 7));
    o["TQ482PagesPerSheet"] = std::to_string(r.pdm.NUP == 0 ? 1 : r.pdm.NUP);
    o["TQ482Scale"] = std::to_string(std::clamp<int>(r.pdm.ScaleRatio, 25, 400));
    static const char* const kBorders[] = {"None", "Solid", "Dashed"};
    o["TQ482PageBorder"] = kBorders[std::min<uint32_t>(r.pdm.NUPBorder, 2)];
    o["TQ482PageOrder"] = std::to_string(std::clamp<uint32_t>(r.pdm.NUPLayoutStyle, 1, 4));
    // WMBGApply values other than 0 and 2 read as All, which UI_ApplyOptions writes back as 1.
    o["TQ482WatermarkPages"] = r.pdm.WMBGApply == 2 ? "First" : r.pdm.WMBGApply == 0 ? "AfterFirst" : "All";
    return o;
}
