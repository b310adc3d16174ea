// Checks shared by the form databases.
#pragma once
#include <algorithm>
#include <vector>

#include "platform/forms/forms.h"

namespace tq482::platform::forms_rules {

// Holds the name and size checks that MemoryForms and the system database both run before storing
// a form. Every check takes the full list, built-in forms included, and names are compared
// exactly, unit for unit.
inline constexpr size_t kMaxNameUnits = 63;

// Skips built-in forms, so SetForm and DeleteForm can only find added ones.
inline std::vector<FormInfo>::iterator FindAdded(std::vector<FormInfo>& forms, std::u16string_view name) {
    return std::find_if(forms.begin(), forms.end(),
                        [&](const FormInfo& f) { return f.flags != FORM_BUILTIN && f.name == name; });
}

// Unlike FindAdded, this also counts built-in names, so an added form cannot take a built-in's
// name.
inline bool NameTaken(const std::vector<FormInfo>& forms, std::u16string_view name) {
    return std::any_of(forms.begin(), forms.end(), [&](const FormInfo& f) { return f.name == name; });
}

// The imageable area is not checked. Rejects an embedded NUL in the name and any size that is zero
// or negative.
inline bool WellFormed(const FormInfo& form) {
    return !form.name.empty() && form.name.size() <= kMaxNameUnits &&
           form.name.find(u'\0') == std::u16string::npos && form.size.cx > 0 && form.size.cy > 0;
}

inline bool AcceptableNew(const std::vector<FormInfo>& forms, const FormInfo& form) {
    return WellFormed(form) && !NameTaken(forms, form.name);
}

inline bool AcceptableRename(const std::vector<FormInfo>& forms, std::u16string_view oldName,
                             const FormInfo& form) {
    // Keeping the same name is allowed, even though that name is already in the list.
    return WellFormed(form) && (form.name == oldName || !NameTaken(forms, form.name));
}

}  // namespace tq482::platform::forms_rules
