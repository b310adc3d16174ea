// Matching the settings record's paper against the spooler's form database.
// The logical form list joins the device's own papers (named from the
// resource module's string table) and the custom forms the driver registered
// in the database (imageable-area left edge 3, driver paper code in the top
// edge).
#pragma once
#include <cstdint>
#include <memory>

#include "common/devmode/devmode_layout.h"
#include "common/tables/tables.h"
#include "platform/forms/forms.h"
#include "platform/module/module.h"

struct FORM_INFO_1W {
    uint32_t Flags;
    char16_t* pName;  // points into the owning LOGICAL_FORM's szName
    tq482::platform::FormSize Size;
    tq482::platform::FormRect ImageableArea;
};

struct LOGICAL_FORM {
    FORM_INFO_1W fi1;
    int32_t PaperCode;
    char16_t szName[CCHFORMNAME];
};

// Imageable-area left edge of a form the driver registered itself.
inline constexpr int32_t kCustomFormMarker = 3;

// Builds the logical form list: the first 11 rows of paperTable whose enabled
// word is non-zero, then the marked forms of the database. Returns null (and
// count 0) when the database cannot be enumerated or memory runs out.
std::unique_ptr<LOGICAL_FORM[]> GetDatabaseForms(tq482::platform::ModuleHandle module,
                                                 tq482::platform::FormDatabase* forms, int* count,
                                                 const PaperFormat* paperTable);

enum : int {
    kFormMatched = 0,     // paper fields taken from the matching form
    kFormUserClamped = 1, // user-defined size, clamped to the device's limits
    kFormNoMatch = 2,     // no form matched, or no form list
};

// Checks the record's paper against the logical form list (see the enum).
int ValidateDevModeForm(tq482::platform::ModuleHandle module, tq482::platform::FormDatabase* forms,
                        DEVMODEW* record, const PaperFormat* paperTable);
