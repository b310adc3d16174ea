// Command line of tq482-print and how it maps onto the printer settings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/devmode/devmode_layout.h"

struct PrintOptions {
    char model = 'a';         // 'a' or 'f'
    uint16_t paper = 9;       // dmPaperSize (A4)
    uint16_t resolution = 600;
    uint16_t copies = 1;
    bool collate = false;
    bool reverse = false;
    uint16_t scale = 100;     // per cent
    uint16_t mediaType = 1;   // dmMediaType (plain paper); only a settings record sets another
    bool landscape = false;
    uint16_t density = 4;     // 1 lightest ... 7 darkest
    bool tonerSave = false;
    bool negative = false;
    bool center = false;
    std::string watermark;           // --watermark NAME
    uint32_t watermarkPages = 1;     // WMBGApply: 1 every page, 2 the first, 0 all but the first
    // The list entry SelectWatermark found for the name.
    std::u16string wmName, wmString;
    bool wmImage = false;
    uint16_t nup = 1;         // pages per sheet: 1, 2, 4, 6, 9, 16
    uint16_t nupBorder = 0;   // 0 none, 1 solid, 2 dashed
    uint16_t nupOrder = 1;    // page order on the sheet, 1..4
    std::string settingsFile;  // --settings FILE: a stored settings record decides the settings
    bool fit = true;          // PDF/PostScript pages scaled to the paper (else their own size, cut)
    std::string passthrough;  // --passthrough FILE: bytes sent to the printer as they are
    uint32_t escapeCopies = 0;  // --escape-copies N: the copy count set by escape (0: none)
    std::string output;       // file, or "-" for standard output
    std::vector<std::string> inputs;
    bool help = false;
};

// Parses argv. False with a message naming the option and the allowed
// values when anything is invalid or missing.
bool ParsePrintOptions(int argc, char** argv, PrintOptions& options, std::string& error);

// The settings record the options ask for: the defaults with each chosen
// value put in and its field flagged.
void BuildPrintSettings(const PrintOptions& options, DRVDEVMODE& settings);

// The --help text.
std::string PrintUsage();
