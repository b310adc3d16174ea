/*
 * Defines the fixed list of built-in paper forms, each made by Builtin with FORM_BUILTIN and an
 * imageable area covering the whole sheet.
 */
#include "platform/forms/forms.h"

namespace tq482::platform {

namespace {

// Sizes are in thousandths of a millimetre: A4's 210000 x 297000 is 210 x 297 mm.
FormInfo Builtin(std::u16string name, int32_t cx, int32_t cy) {
    return FormInfo{FORM_BUILTIN, std::move(name), {cx, cy}, {0, 0, cx, cy}};
}

}  // namespace

// Built once on first use and returned by reference; MemoryForms and the system database copy it,
// and its order is the order enumeration reports.
const std::vector<FormInfo>& BuiltinForms() {
    static const std::vector<FormInfo> forms = {
        Builtin(u"Letter", 215900, 279400),
        Builtin(u"Letter Small", 215900, 279400),
        Builtin(u"Tabloid", 279400, 431800),
        Builtin(u"Ledger", 431800, 279400),
        Builtin(u"Legal", 215900, 355600),
        Builtin(u"Statement", 139700, 215900),
        Builtin(u"Executive", 184150, 266700),
        Builtin(u"A3", 297000, 420000),
        Builtin(u"A4", 210000, 297000),
        Builtin(u"A4 Small", 210000, 297000),
        Builtin(u"A5", 148000, 210000),
        Builtin(u"B4 (JIS)", 257000, 364000),
        Builtin(u"B5 (JIS)", 182000, 257000),
        Builtin(u"Folio", 215900, 330200),
        Builtin(u"Quarto", 215000, 275000),
        Builtin(u"Envelope #9", 98425, 225425),
        Builtin(u"Envelope #10", 104775, 241300),
        Builtin(u"Envelope DL", 110000, 220000),
        Builtin(u"Envelope C5", 162000, 229000),
        Builtin(u"Envelope C6", 114000, 162000),
        Builtin(u"Envelope B5", 176000, 250000),
        Builtin(u"Envelope Monarch", 98425, 190500),
        Builtin(u"Japanese Postcard", 100000, 148000),
    };
    return forms;
}

}  // namespace tq482::platform
