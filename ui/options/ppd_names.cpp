/*
 * Maps the device tables' paper and media codes to the print system's keywords and back, through
 * two fixed tables searched in order. Each lookup returns a pointer into static storage, which
 * callers may keep for the life of the process, or nullptr when no row matches.
 */
#include "ui/options/ppd_names.h"

#include <cstring>

namespace {

constexpr PpdPaperName kPapers[] = {
    {1, "Letter", "US Letter", "letter"},
    {9, "A4", "A4", "a4"},
    {5, "Legal", "US Legal", "legal"},
    {11, "A5", "A5", "a5"},
    {13, "B5", "B5 (JIS)", "b5"},
    {7, "Executive", "Executive", "executive"},
    {43, "Postcard", "Postcard", "postcard"},
    {37, "EnvMonarch", "Envelope Monarch", "monarch"},
    {27, "EnvDL", "Envelope DL", "dl"},
    {28, "EnvC5", "Envelope C5", "c5"},
    {20, "Env10", "Envelope #10", "envelope10"},
};

constexpr PpdMediaName kMedia[] = {
    {1, "Plain", "Plain Paper"},
    {257, "Thick", "Thick Paper"},
    {258, "Envelope", "Envelope"},
    {2, "Transparency", "Transparency"},
};

// Linear search; the first row with the code wins.
template <typename Row, size_t N>
const Row* ByCode(const Row (&rows)[N], uint16_t code) {
    for (const Row& r : rows)
        if (r.code == code) return &r;
    return nullptr;
}

// Keywords compare exactly and case-sensitively, so a keyword in another case finds no row; a null
// keyword returns nullptr before strcmp sees it.
template <typename Row, size_t N>
const Row* ByKeyword(const Row (&rows)[N], const char* keyword) {
    if (!keyword) return nullptr;
    for (const Row& r : rows)
        if (std::strcmp(r.keyword, keyword) == 0) return &r;
    return nullptr;
}

}  // namespace

const PpdPaperName* PpdPaperByCode(uint16_t code) { return ByCode(kPapers, code); }
const PpdPaperName* PpdPaperByKeyword(const char* k) { return ByKeyword(kPapers, k); }
const PpdMediaName* PpdMediaByCode(uint16_t code) { return ByCode(kMedia, code); }
const PpdMediaName* PpdMediaByKeyword(const char* k) { return ByKeyword(kMedia, k); }
