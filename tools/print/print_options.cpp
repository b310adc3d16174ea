/*
 * Turns the tq482-print command line into a PrintOptions value, and that value into a driver
 * settings record. ParsePrintOptions reads the arguments left to right, with each option
 * overwriting any earlier use of it. After the loop it checks the rules that span several options.
 * BuildPrintSettings starts from the driver defaults and writes each option into the public and
 * private parts of the record. The paper table maps the option names to paper codes and also
 * supplies the list of names in the usage text.
 */
#include "tools/print/print_options.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "common/devmode/devmode.h"
#include "common/devmode/u16.h"

namespace {

// A --paper name and the paper code that goes into dmPaperSize.
struct PaperName {
    const char* name;
    uint16_t code;
};
// The papers of the device's paper table.
constexpr PaperName kPapers[] = {
    {"letter", 1},     {"a4", 9},          {"legal", 5},  {"a5", 11},   {"b5", 13},
    {"executive", 7},  {"postcard", 43},   {"monarch", 37}, {"dl", 27}, {"c5", 28},
    {"envelope10", 20},
};

// Parses the whole string as a decimal number. Trailing characters, spaces, a leading '+' or an
// out-of-range value all fail, so '12x' is rejected, as is '0' for a range starting at 1.
bool Number(std::string_view text, long min, long max, long& value) {
    const auto* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && value >= min && value <= max;
}

// Casting to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string PrintUsage() {
    std::string papers;
    // Joins the names with ', ' in table order: letter, a4, legal and so on.
    for (const auto& p : kPapers) papers += std::string(papers.empty() ? "" : ", ") + p.name;
    return "Usage: tq482-print [options] -o OUT INPUT...\n"
           "Prints PBM/PGM/PPM pages (one page per image) or PDF/PostScript documents\n"
           "(rasterised with Ghostscript at the paper's size, each page printed as it\n"
           "comes) through the TQ482 render module into a\n"
           "printer data stream. OUT is a file or - for standard output.\n"
           "\n"
           "Options:\n"
           "  -o, --output OUT      where the printer data goes (required)\n"
           "  --model a|f           printer model (default a; f has 1200 dpi)\n"
           "  --paper NAME          " + papers + " (default a4)\n"
           "  --resolution 600|1200 dots per inch (1200 needs --model f; default 600)\n"
           "  --copies N            copies, 1.." + std::to_string(kMaxCopies) + " (default 1)\n"
           "  --collate             collate the copies on the host\n"
           "  --reverse             last page first\n"
           "  --scale PERCENT       25..400 (default 100)\n"
           "  --landscape           landscape orientation\n"
           "  --density 1..7        1 lightest, 7 darkest (default 4)\n"
           "  --toner-save          toner saving\n"
           "  --negative            print as a negative\n"
           "  --center              centre the page image on the paper\n"
           "  --watermark NAME      print the watermark of that name (see tq482-watermarks)\n"
           "  --watermark-pages all|first|after-first  which pages get it (default all)\n"
           "  --nup 1|2|4|6|9|16    pages per sheet (default 1)\n"
           "  --nup-border none|solid|dashed\n"
           "                        border around each page on the sheet (default none)\n"
           "  --nup-order 1..4      order of the pages on the sheet: 1 rightwards then down,\n"
           "                        2 down then rightwards, 3 leftwards then down,\n"
           "                        4 down then leftwards (default 1)\n"
           "  --actual-size         print PDF/PostScript pages at their own size, cut at the\n"
           "                        paper's edges (default: each page scaled to fit the paper)\n"
           "  --passthrough FILE    send FILE's bytes to the printer as they are, once the first\n"
           "                        page has started (through the driver's pass-through escape)\n"
           "  --escape-copies N     set the copies the driver makes, 1..65535, through its\n"
           "                        copy-count escape (it makes at most 99; all copies collated)\n"
           "  --settings FILE       print with a stored settings record (tq482-printer-settings\n"
           "                        --save FILE); it replaces the settings options above\n"
           "  -h, --help            this text\n"
           "Progress goes to standard error, one line per page.\n";
}

bool ParsePrintOptions(int argc, char** argv, PrintOptions& o, std::string& error) {
    // Index 0 is the program name.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and moves i past it; when argv ends
        // first, it fails with a message naming the option.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        // Shared by the numeric options: it takes the value, applies a whole-string range check,
        // and on failure quotes both the text given and the allowed values.
        auto number = [&](long min, long max, const char* allowed, uint16_t& out) {
            long n = 0;
            if (!value(v)) return false;
            if (!Number(v, min, max, n)) {
                error = arg + " must be " + allowed + ", not '" + v + "'";
                return false;
            }
            out = static_cast<uint16_t>(n);
            return true;
        };
        // --help only sets a flag; later arguments are still parsed, and an invalid one still
        // fails.
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "-o" || arg == "--output") {
            if (!value(o.output)) return false;
        } else if (arg == "--model") {
            if (!value(v)) return false;
            // Case is folded, so 'F' is accepted and stored as 'f'; the error message quotes the
            // lowered text.
            v = Lower(v);
            if (v != "a" && v != "f") {
                error = "--model must be a or f, not '" + v + "'";
                return false;
            }
            o.model = v[0];
        } else if (arg == "--paper") {
            if (!value(v)) return false;
            const PaperName* found = nullptr;
            // Names are compared in lower case, so 'A4' matches, but the error message quotes the
            // name as typed.
            for (const auto& p : kPapers)
                if (Lower(v) == p.name) found = &p;
            if (!found) {
                error = "unknown paper '" + v + "' (see --help for the names)";
                return false;
            }
            o.paper = found->code;
        } else if (arg == "--resolution") {
            if (!value(v)) return false;
            // Only these exact spellings pass, so std::stoi cannot fail here.
            if (v != "600" && v != "1200") {
                error = "--resolution must be 600 or 1200, not '" + v + "'";
                return false;
            }
            o.resolution = static_cast<uint16_t>(std::stoi(v));
        } else if (arg == "--copies") {
            // No more than the settings record carries: it would take none of them.
            const std::string allowed = "a number from 1 to " + std::to_string(kMaxCopies);
            if (!number(1, kMaxCopies, allowed.c_str(), o.copies)) return false;
        } else if (arg == "--scale") {
            if (!number(25, 400, "a percentage from 25 to 400", o.scale)) return false;
        } else if (arg == "--density") {
            if (!number(1, 7, "1 to 7", o.density)) return false;
        } else if (arg == "--nup") {
            if (!value(v)) return false;
            // Only exact strings pass, so '04' or '4.0' are rejected.
            if (v != "1" && v != "2" && v != "4" && v != "6" && v != "9" && v != "16") {
                error = "--nup must be 1, 2, 4, 6, 9 or 16, not '" + v + "'";
                return false;
            }
            o.nup = static_cast<uint16_t>(std::stoi(v));
        } else if (arg == "--nup-border") {
            if (!value(v)) return false;
            const std::string b = Lower(v);
            if (b != "none" && b != "solid" && b != "dashed") {
                error = "--nup-border must be none, solid or dashed, not '" + v + "'";
                return false;
            }
            // Uses the codes documented at PrintOptions::nupBorder.
            o.nupBorder = b == "none" ? 0 : b == "solid" ? 1 : 2;
        } else if (arg == "--nup-order") {
            if (!number(1, 4, "1, 2, 3 or 4", o.nupOrder)) return false;
        } else if (arg == "--collate") {
            o.collate = true;
        } else if (arg == "--reverse") {
            o.reverse = true;
        } else if (arg == "--landscape") {
            o.landscape = true;
        } else if (arg == "--toner-save") {
            o.tonerSave = true;
        } else if (arg == "--negative") {
            o.negative = true;
        } else if (arg == "--rotate180") {
            // The render module takes no 180-degree turn from a settings
            // record (the switch is not taken when records are merged).
            error = "--rotate180: the render module takes no 180-degree turn from the settings";
            return false;
        } else if (arg == "--center") {
            o.center = true;
        } else if (arg == "--watermark") {
            if (!value(o.watermark)) return false;
        } else if (arg == "--watermark-pages") {
            if (!value(v)) return false;
            // Stored as the record's apply codes: 1 for every page, 2 for the first only, 0 for
            // all but the first.
            if (v == "all") o.watermarkPages = 1;
            else if (v == "first") o.watermarkPages = 2;
            else if (v == "after-first") o.watermarkPages = 0;
            else {
                error = "--watermark-pages must be all, first or after-first, not '" + v + "'";
                return false;
            }
        } else if (arg == "--passthrough") {
            if (!value(o.passthrough)) return false;
        } else if (arg == "--escape-copies") {
            uint16_t n = 0;
            // Read through a 16-bit value and then widened into the 32-bit field, where 0 means no
            // escape.
            if (!number(1, 65535, "a number from 1 to 65535", n)) return false;
            o.escapeCopies = n;
        } else if (arg == "--settings") {
            if (!value(o.settingsFile)) return false;
        } else if (arg == "--actual-size") {
            o.fit = false;
        } else if (arg.size() > 1 && arg[0] == '-' ) {
            error = "unknown option " + arg + " (see --help)";
            return false;
        } else {
            o.inputs.push_back(arg);
        }
    }
    // With --help, the output and inputs are not required.
    if (o.help) return true;
    // A page choice other than the default needs a watermark name to apply to.
    if (o.watermarkPages != 1 && o.watermark.empty()) {
        error = "--watermark-pages needs --watermark NAME";
        return false;
    }
    if (o.output.empty()) {
        error = "no output given: use -o FILE or -o - for standard output";
        return false;
    }
    if (o.inputs.empty()) {
        error = "no input file given";
        return false;
    }
    // Checked after the loop, so --resolution and --model may come in either order.
    if (o.resolution == 1200 && o.model != 'f') {
        error = "--resolution 1200 needs --model f (model A prints at 600 dpi)";
        return false;
    }
    return true;
}

void BuildPrintSettings(const PrintOptions& o, DRVDEVMODE& s) {
    // Starting from the defaults leaves every field the options do not name at its default value.
    SetDefaultDevMode(&s, u"TQ482", true);
    DEVMODEW& dm = s.dm;
    PRIVDEVMODE& pdm = s.pdm;
    dm.dmPaperSize = static_cast<int16_t>(o.paper);
    // The resolution fills both the print quality and the vertical resolution.
    dm.dmPrintQuality = dm.dmYResolution = static_cast<int16_t>(o.resolution);
    dm.dmCopies = static_cast<int16_t>(o.copies);
    dm.dmCollate = o.collate ? 1 : 0;
    dm.dmScale = static_cast<int16_t>(o.scale);
    dm.dmOrientation = o.landscape ? 2 : 1;
    dm.dmMediaType = o.mediaType;
    // The flags mark the fields just written as set.
    dm.dmFields |= DM_PAPERSIZE | DM_PRINTQUALITY | DM_YRESOLUTION | DM_COPIES | DM_COLLATE |
                   DM_SCALE | DM_ORIENTATION | DM_MEDIATYPE;
    // Copies and collation are also written to the private part, matching the public values.
    pdm.Collate = o.collate ? 1 : 0;
    pdm.Copies = static_cast<int16_t>(o.copies);
    pdm.ReverseOrder = o.reverse ? 1 : 0;
    pdm.Density = static_cast<decltype(pdm.Density)>(o.density);
    pdm.TonerSaving = o.tonerSave ? 1 : 0;
    pdm.Negative = o.negative ? 1 : 0;
    pdm.CenterImage = o.center ? 1 : 0;
    // The same 1 for portrait or 2 for landscape as the public field.
    pdm.Orientation = dm.dmOrientation;
    // The watermark fields are written only when a list entry or a settings record has filled
    // wmName; otherwise the defaults' watermark settings remain. The apply code goes in only
    // together with a name.
    if (!o.wmName.empty()) {
        U16Set(pdm.wmName, WM_NAME_LEN, o.wmName);
        U16Set(pdm.wmString, WM_STRING_LEN, o.wmString);
        pdm.WMBGEnable = o.wmImage ? 1 : 0;
        pdm.WMBGApply = o.watermarkPages;
    }
    // The pages-per-sheet values are copied as parsed.
    pdm.NUP = o.nup;
    pdm.NUPBorder = o.nupBorder;
    pdm.NUPLayoutStyle = o.nupOrder;
}
