/*
 * Turns a FilterJob into what tq482-print reads. This is either its option arguments, checked one
 * by one, or a settings record that the printer model's UI module fills from name=value lines.
 * Both functions read job.options through Find, which returns a pointer into the map or null.
 * IsTrue accepts true, yes or on in any case and treats a missing option as false.
 */
#include "tools/cups/filter_options.h"

#include <strings.h>

#include <cstdlib>

#include "common/devmode/devmode.h"
#include "ui/options/ppd_names.h"

namespace {

const std::string* Find(const FilterJob& job, const char* name) {
    auto it = job.options.find(name);
    return it == job.options.end() ? nullptr : &it->second;
}

bool IsTrue(const FilterJob& job, const char* name) {
    const std::string* v = Find(job, name);
    return v && (strcasecmp(v->c_str(), "true") == 0 || strcasecmp(v->c_str(), "yes") == 0 ||
                 strcasecmp(v->c_str(), "on") == 0);
}

}  // namespace

bool FilterPrintArgs(const FilterJob& job, std::vector<std::string>& args, std::string& error) {
    // Assigns rather than appends, so args holds only this job's arguments, starting with the
    // model.
    args = {"--model", std::string(1, job.model)};
    if (const std::string* v = Find(job, "PageSize")) {
        const PpdPaperName* paper = PpdPaperByKeyword(v->c_str());
        // Only keywords in the PPD name table map to a paper, and its toolName is what tq482-print
        // is given.
        if (!paper) {
            error = "paper size " + *v + " is not one this printer takes";
            return false;
        }
        args.insert(args.end(), {"--paper", paper->toolName});
    }
    if (const std::string* v = Find(job, "Resolution")) {
        if (*v != "600dpi" && *v != "1200dpi") {
            error = "resolution " + *v + " is not one this printer takes";
            return false;
        }
        // Drops the trailing dpi, so 1200dpi gives --resolution 1200.
        args.insert(args.end(), {"--resolution", v->substr(0, v->size() - 3)});
    }
    if (job.copies < 1 || job.copies > kMaxCopies) {
        error = "copies must be 1 to " + std::to_string(kMaxCopies) + ", not " + std::to_string(job.copies);
        return false;
    }
    args.insert(args.end(), {"--copies", std::to_string(job.copies)});
    if (IsTrue(job, "Collate")) args.push_back("--collate");
    const std::string* order = Find(job, "outputorder");
    if (IsTrue(job, "TQ482ReverseOrder") || (order && *order == "reverse")) args.push_back("--reverse");
    if (const std::string* v = Find(job, "TQ482Density")) args.insert(args.end(), {"--density", *v});
    if (IsTrue(job, "TQ482TonerSaving")) args.push_back("--toner-save");
    if (IsTrue(job, "TQ482Negative")) args.push_back("--negative");
    if (IsTrue(job, "TQ482CenterImage")) args.push_back("--center");
    const std::string* orientation = Find(job, "orientation-requested");
    // The landscape option counts whenever it is present, whatever its value. IPP
    // orientation-requested 4 and 5 are landscape and reverse landscape.
    if (Find(job, "landscape") || (orientation && (*orientation == "4" || *orientation == "5")))
        args.push_back("--landscape");
    if (const std::string* v = Find(job, "TQ482Scale"); v && *v != "100") {
        const int percent = std::atoi(v->c_str());
        // The round trip rejects anything atoi only partly reads: 075 and 50% fail, abc gives 0
        // and fails the range, and 75 passes.
        if (percent < 25 || percent > 400 || std::to_string(percent) != *v) {
            error = "scale " + *v + " is not 25 to 400 per cent";
            return false;
        }
        args.insert(args.end(), {"--scale", *v});
    }
    if (const std::string* v = Find(job, "TQ482PagesPerSheet")) args.insert(args.end(), {"--nup", *v});
    if (const std::string* v = Find(job, "TQ482PageBorder")) {
        std::string lower = *v;
        // Lowercases the PPD choice, so Solid becomes solid.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        args.insert(args.end(), {"--nup-border", lower});
    }
    if (const std::string* v = Find(job, "TQ482PageOrder")) args.insert(args.end(), {"--nup-order", *v});
    if (const std::string* v = Find(job, "watermark"); v && !v->empty()) {
        args.insert(args.end(), {"--watermark", *v});
        if (const std::string* pages = Find(job, "TQ482WatermarkPages")) {
            // Anything but First or AfterFirst means all pages. The page choice is passed only
            // along with a non-empty watermark.
            const char* which = *pages == "First" ? "first" : *pages == "AfterFirst" ? "after-first" : "all";
            args.insert(args.end(), {"--watermark-pages", which});
        }
    }
    return true;
}

bool FilterSettingsRecord(const FilterJob& job, FilterApplyOptionsFn apply, DRVDEVMODE* record, std::string& error) {
    // Starts from the defaults, so settings the job's options do not name keep their default
    // values.
    SetDefaultDevMode(record, u"TQ482", true);
    std::string lines;
    // Names containing = or a newline, and values containing a newline, are left out because they
    // would break the one name=value per line format. The map yields the lines in name order.
    for (const auto& [name, value] : job.options)
        if (name != "copies" && name.find_first_of("=\n") == std::string::npos &&
            value.find('\n') == std::string::npos)
            lines += name + "=" + value + "\n";
    lines += "copies=" + std::to_string(job.copies) + "\n";  // the filter's argument decides
    // Zeroed, so a module that refuses without writing a message leaves it empty and the generic
    // text is used.
    char why[512] = {};
    if (apply(record, lines.c_str(), why, sizeof why)) return true;
    error = why[0] ? why : "the printer's settings refused the job's options";
    return false;
}
