// The machine-wide form database: the built-in list, then the added forms kept
// in "forms.ini" in the system folder. Each added form is one key of section
// "Forms" ("<n>=flags,cx,cy,left,top,right,bottom,name"), so every change is a
// single atomic write of the profile layer.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/forms/forms.h"
#include "platform/forms/forms_rules.h"
#include "platform/ini/profile.h"
#include "platform/locations/locations.h"
#include "platform/text/utf.h"

namespace tq482::platform {

namespace {

constexpr const char* kSection = "Forms";

// An empty path means the system folder is unknown; every method then returns false.
std::filesystem::path FormsFile() {
    const std::filesystem::path dir = Locate(Location::SystemDir);
    return dir.empty() ? dir : dir / "forms.ini";
}

// The name goes last so that commas in it survive: a user form of A4 size named "My A4" becomes
// "0,210000,297000,0,0,210000,297000,My A4".
std::string Encode(const FormInfo& f) {
    std::string s;
    for (int32_t v : {static_cast<int32_t>(f.flags), f.size.cx, f.size.cy, f.imageableArea.left,
                      f.imageableArea.top, f.imageableArea.right, f.imageableArea.bottom})
        s += std::to_string(v) + ",";
    return s + Utf16ToUtf8(f.name);
}

// Reads seven comma-terminated integers and takes the rest as the name. The stored flags value is
// read but replaced by FORM_USER, and a malformed or ill-formed entry returns false.
bool Decode(std::string_view s, FormInfo& f) {
    int32_t v[7];
    for (int32_t& x : v) {
        const size_t comma = s.find(',');
        if (comma == std::string_view::npos) return false;
        auto [end, ec] = std::from_chars(s.data(), s.data() + comma, x);
        if (ec != std::errc() || end != s.data() + comma) return false;
        s.remove_prefix(comma + 1);
    }
    f = FormInfo{FORM_USER, Utf8ToUtf16(s), {v[1], v[2]}, {v[3], v[4], v[5], v[6]}};
    return forms_rules::WellFormed(f);
}

struct AddedForm {
    std::string key;
    FormInfo form;
};

// Entries that fail to decode are dropped from the list but left in the file.
std::vector<AddedForm> ReadAdded(const std::filesystem::path& file) {
    std::vector<AddedForm> added;
    for (const std::string& key : GetProfileKeys(file, kSection)) {
        AddedForm a{key, {}};
        if (Decode(GetProfileString(file, kSection, key, ""), a.form)) added.push_back(std::move(a));
    }
    return added;
}

std::vector<FormInfo> AllForms(const std::vector<AddedForm>& added) {
    std::vector<FormInfo> all = BuiltinForms();
    for (const AddedForm& a : added) all.push_back(a.form);
    return all;
}

class SystemFormDatabase : public FormDatabase {
public:
    bool EnumForms(std::vector<FormInfo>& out) override {
        out.clear();
        const auto file = FormsFile();
        if (file.empty()) return false;
        out = AllForms(ReadAdded(file));
        return true;
    }

    bool AddForm(const FormInfo& form) override {
        const auto file = FormsFile();
        if (file.empty()) return false;
        const auto added = ReadAdded(file);
        // The check runs against the built-in and added forms together, so duplicates of either
        // are refused.
        if (!forms_rules::AcceptableNew(AllForms(added), form)) return false;
        long next = 1;
        // The new key is one past the largest numeric key: keys 1 and 4 give 5. atol gives 0 for a
        // key that is not a number.
        for (const AddedForm& a : added) next = std::max(next, std::atol(a.key.c_str()) + 1);
        FormInfo stored = form;
        stored.flags = FORM_USER;
        return WriteProfileString(file, kSection, std::to_string(next), Encode(stored));
    }

    bool SetForm(std::u16string_view name, const FormInfo& form) override {
        const auto file = FormsFile();
        if (file.empty()) return false;
        const auto added = ReadAdded(file);
        for (const AddedForm& a : added) {
            if (a.form.name != name) continue;
            if (!forms_rules::AcceptableRename(AllForms(added), name, form)) return false;
            FormInfo stored = form;
            stored.flags = FORM_USER;
            // The form's existing key is rewritten, so it keeps its place among the added forms.
            return WriteProfileString(file, kSection, a.key, Encode(stored));
        }
        return false;
    }

    bool DeleteForm(std::u16string_view name) override {
        const auto file = FormsFile();
        if (file.empty()) return false;
        for (const AddedForm& a : ReadAdded(file))
            if (a.form.name == name) return WriteProfileString(file, kSection, a.key, nullptr);
        return false;
    }
};

}  // namespace

// One instance for the process, created on first use.
FormDatabase& SystemForms() {
    static SystemFormDatabase db;
    return db;
}

}  // namespace tq482::platform
