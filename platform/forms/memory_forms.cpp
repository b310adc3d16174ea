/*
 * Keeps FormDatabase in memory. forms_ starts as a copy of the built-in list, or empty, and added
 * forms are appended after it so enumeration keeps the built-in-first order. Every stored form is
 * given FORM_USER, whatever flags the caller passed.
 */
#include <algorithm>

#include "platform/forms/forms.h"
#include "platform/forms/forms_rules.h"

namespace tq482::platform {

MemoryForms::MemoryForms(bool withBuiltins) {
    if (withBuiltins) forms_ = BuiltinForms();
}

bool MemoryForms::EnumForms(std::vector<FormInfo>& out) {
    out.clear();
    // out was cleared first, so a failed enumeration leaves it empty.
    if (enumFails_) return false;
    out = forms_;
    return true;
}

bool MemoryForms::AddForm(const FormInfo& form) {
    if (!forms_rules::AcceptableNew(forms_, form)) return false;
    forms_.push_back(form);
    forms_.back().flags = FORM_USER;
    return true;
}

bool MemoryForms::SetForm(std::u16string_view name, const FormInfo& form) {
    auto it = forms_rules::FindAdded(forms_, name);
    if (it == forms_.end() || !forms_rules::AcceptableRename(forms_, name, form)) return false;
    *it = form;
    it->flags = FORM_USER;
    return true;
}

bool MemoryForms::DeleteForm(std::u16string_view name) {
    auto it = forms_rules::FindAdded(forms_, name);
    if (it == forms_.end()) return false;
    forms_.erase(it);
    return true;
}

}  // namespace tq482::platform
