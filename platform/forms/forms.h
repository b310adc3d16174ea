// The spooler's form database: the built-in paper forms plus forms added by
// users or printer drivers. Sizes are in thousandths of a millimetre.
//
// SystemForms() is the machine-wide database: the built-in list followed by
// the added forms, which are kept in "forms.ini" in the system folder (one
// section per form, written atomically). MemoryForms is the test double.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tq482::platform {

inline constexpr uint32_t FORM_USER = 0;     // added by a user or a driver
inline constexpr uint32_t FORM_BUILTIN = 1;  // part of the system's list

struct FormSize {
    int32_t cx = 0;
    int32_t cy = 0;
};
struct FormRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct FormInfo {
    uint32_t flags = FORM_USER;
    std::u16string name;
    FormSize size;
    FormRect imageableArea;
};

class FormDatabase {
public:
    virtual ~FormDatabase() = default;
    // Every form, built-in first, then added forms in the order they were
    // added. False when the list cannot be read (out is then empty).
    virtual bool EnumForms(std::vector<FormInfo>& out) = 0;
    // Adds a user form. False when the name is empty, longer than 63 units,
    // or already taken.
    virtual bool AddForm(const FormInfo& form) = 0;
    // Replaces the added form of that name (the name itself may change).
    // False for built-in or unknown names.
    virtual bool SetForm(std::u16string_view name, const FormInfo& form) = 0;
    // Deletes an added form; false for built-in or unknown names.
    virtual bool DeleteForm(std::u16string_view name) = 0;
};

// The built-in forms (flags FORM_BUILTIN, imageable area = whole sheet).
const std::vector<FormInfo>& BuiltinForms();

// The machine-wide database.
FormDatabase& SystemForms();

// In memory: starts with the built-in forms unless told otherwise; can be
// told to fail enumeration.
class MemoryForms : public FormDatabase {
public:
    explicit MemoryForms(bool withBuiltins = true);
    bool EnumForms(std::vector<FormInfo>& out) override;
    bool AddForm(const FormInfo& form) override;
    bool SetForm(std::u16string_view name, const FormInfo& form) override;
    bool DeleteForm(std::u16string_view name) override;
    void SetEnumFails(bool fails) { enumFails_ = fails; }

private:
    std::vector<FormInfo> forms_;
    bool enumFails_ = false;
};

}  // namespace tq482::platform
