/*
 * Turns the tool's command line into a SettingsArgs record and supplies its usage text.
 * ParseSettingsArgs walks argv once, left to right, filling fields as options appear. Options that
 * take a value pull it through a shared lambda that also advances the loop index. Two local
 * helpers check a preview size and map a screenshot page name to an index. After the loop, rules
 * that tie options together are checked unless help was asked for; on any failure it returns false
 * with one sentence in *error and leaves the fields already filled as they are.
 */
#include "tools/printer-settings/settings_args.h"

#include <strings.h>

#include <cstring>

namespace {

// Accepts only digits around a single 'x', with at least one digit on each side and at most 11
// characters, so each side has at most 9 digits and stoi cannot overflow. For example "640x480"
// gives 640 and 480. "x480", "640x" and "0x5" are rejected, and so is "6x4x2", because the second
// 'x' fails the digit test.
bool Size(const std::string& text, int* w, int* h) {
    const size_t x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 >= text.size() || text.size() > 11) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != x && (text[i] < '0' || text[i] > '9')) return false;
    *w = std::stoi(text.substr(0, x));
    *h = std::stoi(text.substr(x + 1));
    // Both sides must lie in 1..4000, and the outputs are written before this range test.
    return *w >= 1 && *h >= 1 && *w <= 4000 && *h <= 4000;
}

// Matches a page name case-insensitively, or its position as a single digit; "Layout" and "2" both
// give 2, and anything else gives -1. The order of kPages fixes these numbers.
int PageIndex(const std::string& name) {
    static const char* const kPages[] = {"basic", "paper", "layout", "watermark", "device"};
    for (int i = 0; i < 5; ++i)
        if (strcasecmp(name.c_str(), kPages[i]) == 0 || name == std::to_string(i)) return i;
    return -1;
}

}  // namespace

// Repeating an option overwrites the earlier value, except --set, which appends. previewSize
// records that a valid --render-preview was seen, for the checks after the loop.
bool ParseSettingsArgs(int argc, char** argv, SettingsArgs* a, std::string* error) {
    std::string previewSize;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Returns the next argument and moves i past it, so the loop does not read it again as an
        // option. When none is left it sets the error to "<option> needs <what>" and returns null;
        // options that also refuse an empty value replace that message with their own.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                *error = arg + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            a->help = true;
        } else if (arg == "--model") {
            const char* v = value("a or f");
            if (!v) return false;
            // The comma expression stores the message and yields false, the pattern every early
            // return below uses. Only the exact strings "a" and "f" pass, so the first character
            // is the whole value.
            if (std::strcmp(v, "a") != 0 && std::strcmp(v, "f") != 0) return *error = "--model takes a or f", false;
            a->model = v[0];
        } else if (arg == "--printer") {
            const char* v = value("a printer name");
            // An empty argument is refused the same way as a missing one.
            if (!v || !*v) return *error = "--printer needs a printer name", false;
            a->printer = v;
        } else if (arg == "--save") {
            const char* v = value("a file");
            if (!v || !*v) return *error = "--save needs a file", false;
            a->save = v;
        } else if (arg == "--set") {
            const char* v = value("FIELD=VALUE");
            if (!v) return false;
            const char* eq = std::strchr(v, '=');
            // The field name must not be empty, but the value may be, so "Density=" stores
            // ("Density", ""). The split is at the first '=', so "A=b=c" gives ("A", "b=c").
            if (!eq || eq == v) return *error = std::string("--set ") + v + ": expected FIELD=VALUE", false;
            a->sets.emplace_back(std::string(v, eq), std::string(eq + 1));
        } else if (arg == "--device") {
            a->device = true;
        } else if (arg == "--show") {
            a->show = true;
        } else if (arg == "--capabilities") {
            a->capabilities = true;
        } else if (arg == "--render-preview") {
            const char* v = value("WIDTHxHEIGHT");
            if (!v) return false;
            previewSize = v;
            // Size writes straight into previewWidth and previewHeight.
            if (!Size(previewSize, &a->previewWidth, &a->previewHeight))
                return *error = "--render-preview takes WIDTHxHEIGHT (1..4000 pixels), not " + previewSize, false;
        } else if (arg == "-o") {
            const char* v = value("a PNG file");
            if (!v || !*v) return *error = "-o needs a PNG file", false;
            a->preview = v;
        } else if (arg == "--screenshot") {
            // Checks that both PAGE and the file exist before reading either, then skips both with
            // i += 2.
            if (i + 2 >= argc) return *error = "--screenshot needs PAGE and a PNG file", false;
            a->screenshotPage = PageIndex(argv[i + 1]);
            if (a->screenshotPage < 0)
                return *error = std::string("--screenshot page ") + argv[i + 1] + ": basic, paper, layout, watermark or device", false;
            a->screenshot = argv[i + 2];
            i += 2;
        } else {
            *error = "unknown option " + arg;
            return false;
        }
    }
    // With --help the pairing rules are skipped, so the usage text is shown whatever else was
    // given.
    if (a->help) return true;
    // --render-preview and -o must appear together or not at all.
    if (!previewSize.empty() && a->preview.empty()) return *error = "--render-preview needs -o PNG", false;
    if (previewSize.empty() && !a->preview.empty()) return *error = "-o goes with --render-preview", false;
    // Giving neither --printer nor --save passes here; only both together are refused.
    if (!a->printer.empty() && !a->save.empty()) return *error = "--printer and --save exclude each other", false;
    return true;
}

std::string SettingsUsage() {
    return "Usage: tq482-printer-settings [--model a|f] [--printer NAME | --save FILE] [options]\n"
           "Opens the TQ482 printer's settings pages (Basic, Paper, Layout, Watermark) on the stored\n"
           "settings of a printer or of a settings file; without a window when any of --set, --show,\n"
           "--render-preview or --screenshot is given.\n"
           "  --model a|f             printer model (f offers 1200 dpi); default a\n"
           "  --printer NAME          the printer's stored settings; with a print queue of that name\n"
           "                          its default options are set to match (lpadmin)\n"
           "  --save FILE             a settings record file (read when it exists, written after)\n"
           "  --set FIELD=VALUE       enter a value as on the pages (repeatable): dmOrientation,\n"
           "                          dmPaperSize, dmMediaType, dmCopies, dmCollate, ReverseOrder,\n"
           "                          dmPrintQuality, Density, TonerSaving, Negative, NUP, NUPBorder,\n"
           "                          NUPLayoutStyle, ScaleRatio, CenterImage, WMBGApply, WMBGEnable,\n"
           "                          Watermark (list entry name)\n"
           "  --show                  print the settings\n"
           "  --capabilities          print papers, resolutions, media and trays of the model\n"
           "  --render-preview WxH -o PNG   draw the pages' preview of the settings\n"
           "  --screenshot PAGE PNG   picture of a page: basic, paper, layout, watermark or device\n"
           "  --device                the device page (driver, version, maker) instead of the settings\n"
           "  --help                  this text\n"
           "Exit: 0 done or cancelled, 1 failed, 2 bad command line or value.\n";
}
