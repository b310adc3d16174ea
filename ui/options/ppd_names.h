// The print system's names for the device tables' rows: the PPD option
// keywords the generated PPDs offer and the filter reads back.
#pragma once
#include <cstdint>

struct PpdPaperName {
    uint16_t code;         // dmPaperSize of the paper table row
    const char* keyword;   // PageSize choice
    const char* text;      // shown to users
    const char* toolName;  // tq482-print --paper
};

struct PpdMediaName {
    uint16_t code;  // dmMediaType of the media table row
    const char* keyword;
    const char* text;
};

// One entry per paper table row (every model's rows; a row's enabled word
// decides whether a PPD offers it). nullptr when the code has none.
const PpdPaperName* PpdPaperByCode(uint16_t code);
const PpdPaperName* PpdPaperByKeyword(const char* keyword);
const PpdMediaName* PpdMediaByCode(uint16_t code);
const PpdMediaName* PpdMediaByKeyword(const char* keyword);
