/*
 * Loads a stored settings record and copies its values into the print options, overriding whatever
 * the command line chose. The file's bytes are first validated into a default record. The options
 * are then read from the record's public and private fields, with out-of-range or zero values
 * mapped back to the option defaults.
 */
#include "tools/print/print_settings_file.h"

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/devmode/devmode.h"

bool ApplySettingsFile(const std::string& file, PrintOptions& o, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read the settings file " + file;
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DRVDEVMODE r;
    SetDefaultDevMode(&r, u"TQ482", true);
    // Files shorter than DM_SIZE_320 bytes are rejected before validation.
    if (bytes.size() < DM_SIZE_320 || !ValidateSetDevMode(&r, bytes.data(), bytes.size())) {
        error = file + " is not a settings record";
        return false;
    }
    const DEVMODEW& dm = r.dm;
    const PRIVDEVMODE& p = r.pdm;
    o.paper = static_cast<uint16_t>(dm.dmPaperSize);
    o.mediaType = static_cast<uint16_t>(dm.dmMediaType);
    // 1200 dpi is model F's: this program's own record rules are model A's,
    // so the stored value is taken from the bytes.
    int16_t stored = 0;
    // A record too short to reach the field leaves stored at 0, which reads as 600 dpi.
    if (bytes.size() >= offsetof(DEVMODEW, dmPrintQuality) + sizeof stored)
        std::memcpy(&stored, bytes.data() + offsetof(DEVMODEW, dmPrintQuality), sizeof stored);
    // Any value other than 1200 becomes 600, and 1200 also selects model F.
    o.resolution = stored == 1200 ? 1200 : 600;
    if (o.resolution == 1200) o.model = 'f';
    o.copies = static_cast<uint16_t>(dm.dmCopies);
    o.collate = dm.dmCollate == 1;
    // A ratio outside 25..400 falls back to 100.
    o.scale = static_cast<uint16_t>(p.ScaleRatio >= 25 && p.ScaleRatio <= 400 ? p.ScaleRatio : 100);
    o.landscape = dm.dmOrientation == DMORIENT_LANDSCAPE;
    o.density = static_cast<uint16_t>(p.Density);
    o.tonerSave = p.TonerSaving == 1;
    o.negative = p.Negative == 1;
    o.center = p.CenterImage == 1;
    o.reverse = p.ReverseOrder == 1;
    // Zero in either field is read as the option default of 1.
    o.nup = static_cast<uint16_t>(p.NUP == 0 ? 1 : p.NUP);
    o.nupBorder = static_cast<uint16_t>(p.NUPBorder);
    o.nupOrder = static_cast<uint16_t>(p.NUPLayoutStyle == 0 ? 1 : p.NUPLayoutStyle);
    o.wmName = p.wmName;
    o.wmString = p.wmString;
    o.wmImage = p.WMBGEnable == 1;
    o.watermarkPages = p.WMBGApply;
    // The name given with --watermark is dropped, and the record's own watermark fields are used
    // instead.
    o.watermark.clear();
    return true;
}
