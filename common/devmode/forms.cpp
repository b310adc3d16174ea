/*
 * Builds a list of logical forms from the enabled rows of a paper table and the driver-marked
 * forms of a form database, and uses that list to check and fill the paper fields of a settings
 * record. GetDatabaseForms counts the entries first, allocates once, then fills them in the same
 * order: table rows first, then database forms. ValidateDevModeForm rebuilds the list on every
 * call and takes the first entry whose paper code or name matches, so a table row wins over a
 * database form with the same code. A user-defined size never consults the list.
 */
#include "common/devmode/forms.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/devmode/devmode.h"
#include "common/devmode/u16.h"
#include "common/trace/trace.h"

using tq482::platform::FormDatabase;
using tq482::platform::FormInfo;
using tq482::platform::ModuleHandle;

namespace {

// Database forms whose imageable-area left edge equals the marker are treated as
// driver-registered; all other database forms are skipped.
bool IsCustomForm(const FormInfo& f) { return f.imageableArea.left == kCustomFormMarker; }

void SetEntryName(LOGICAL_FORM& entry, std::u16string_view name) {
    U16Set(entry.szName, CCHFORMNAME, name);
    // pName points into this entry's own szName, so an entry copied elsewhere keeps pointing at
    // the original's buffer.
    entry.fi1.pName = entry.szName;
}

constexpr uint32_t kUserPaperBits = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;

}  // namespace

std::unique_ptr<LOGICAL_FORM[]> GetDatabaseForms(ModuleHandle module, FormDatabase* forms, int* count,
                                                 const PaperFormat* paperTable) {
    DBG_SCOPE(1, "GetDatabaseForms");
    *count = 0;
    std::vector<FormInfo> spooler;
    if (!forms || !paperTable || !forms->EnumForms(spooler)) {
        Dbg_Msg(3, "ENUMFORMS");
        return nullptr;
    }
    int rows = 0;
    // Counting pass: it stops at the first row with code 0 or after kPaperRowCount rows. The fill
    // loop below uses the same condition, so n never exceeds total.
    for (int i = 0; i < kPaperRowCount && paperTable[i].code != 0; ++i)
        if (paperTable[i].enabled != 0) ++rows;
    const int total = rows + static_cast<int>(std::count_if(spooler.begin(), spooler.end(), IsCustomForm));
    Dbg_Msg(1, "pcount2=%d", total);
    // Value-initialised, so fields not set below (such as Flags of table rows) start at zero. At
    // least one element is allocated even when nothing is counted; count then stays 0.
    std::unique_ptr<LOGICAL_FORM[]> list(new (std::nothrow) LOGICAL_FORM[total > 0 ? total : 1]());
    if (!list) {
        Dbg_Msg(4, "Alocatelogical form fail");
        return nullptr;
    }

    int n = 0;
    for (int i = 0; i < kPaperRowCount && paperTable[i].code != 0; ++i) {
        const PaperFormat& row = paperTable[i];
        if (row.enabled == 0) continue;
        LOGICAL_FORM& e = list[n++];
        // Table sizes are scaled by 10, e.g. a width of 2100 gives cx 21000. The imageable area
        // covers the whole sheet.
        const int32_t cx = static_cast<int32_t>(row.width * 10), cy = static_cast<int32_t>(row.length * 10);
        e.fi1.Size = {cx, cy};
        e.fi1.ImageableArea = {0, 0, cx, cy};
        e.PaperCode = row.code;
        tq482::platform::LoadStringW(module, row.nameRes, e.szName, CCHFORMNAME);
        e.fi1.pName = e.szName;
    }
    for (const FormInfo& f : spooler) {
        if (!IsCustomForm(f)) continue;
        LOGICAL_FORM& e = list[n++];
        e.fi1.Flags = f.flags;
        e.fi1.Size = f.size;
        e.fi1.ImageableArea = f.imageableArea;
        // Driver-registered forms carry their paper code in the imageable area's top edge.
        e.PaperCode = f.imageableArea.top;
        SetEntryName(e, f.name);
    }
    *count = n;
    return list;
}

int ValidateDevModeForm(ModuleHandle module, FormDatabase* forms, DEVMODEW* record,
                        const PaperFormat* paperTable) {
    DBG_SCOPE(1, "ValidateDevModeForm");
    // A user-defined size needs all three paper bits and a size code of DMPAPER_USER or 0. It is
    // clamped without building the form list.
    if ((record->dmFields & kUserPaperBits) == kUserPaperBits &&
        (record->dmPaperSize == DMPAPER_USER || record->dmPaperSize == 0)) {
        record->dmPaperWidth = std::clamp(record->dmPaperWidth, kUserPaperMinWidth, kUserPaperMaxWidth);
        record->dmPaperLength = std::clamp(record->dmPaperLength, kUserPaperMinLength, kUserPaperMaxLength);
        return kFormUserClamped;
    }
    int count = 0;
    std::unique_ptr<LOGICAL_FORM[]> list = GetDatabaseForms(module, forms, &count, paperTable);
    if (!list || count == 0) {
        Dbg_Msg(4, "pForms NULL");
        return kFormNoMatch;
    }
    const LOGICAL_FORM* match = nullptr;
    // DM_PAPERSIZE takes precedence; the form name is compared only when that bit is clear.
    if (record->dmFields & DM_PAPERSIZE) {
        for (int i = 0; i < count && !match; ++i)
            if (list[i].PaperCode == record->dmPaperSize) match = &list[i];
    } else if (record->dmFields & DM_FORMNAME) {
        const std::u16string_view wanted = U16View(record->dmFormName, CCHFORMNAME);
        for (int i = 0; i < count && !match; ++i)
            if (U16View(list[i].szName, CCHFORMNAME) == wanted) match = &list[i];
    }
    if (!match) {
        // With no match, the paper size bit is set but the record's paper fields are left as they
        // were.
        record->dmFields |= DM_PAPERSIZE;
        return kFormNoMatch;
    }
    // A custom form may be of any size; the record keeps it within what the
    // device can take, like a user-defined size.
    record->dmPaperWidth = static_cast<int16_t>(
        std::clamp<int32_t>(match->fi1.Size.cx / 100, kUserPaperMinWidth, kUserPaperMaxWidth));
    record->dmPaperLength = static_cast<int16_t>(
        std::clamp<int32_t>(match->fi1.Size.cy / 100, kUserPaperMinLength, kUserPaperMaxLength));
    record->dmPaperSize = static_cast<int16_t>(match->PaperCode);
    // The name is copied back as well, cut to fit CCHFORMNAME without splitting a surrogate pair.
    U16Set(record->dmFormName, CCHFORMNAME, U16View(match->szName, CCHFORMNAME));
    return kFormMatched;
}
