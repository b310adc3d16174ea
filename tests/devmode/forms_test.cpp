// Matching the record's paper against the logical form list: device papers
// named by the resource module, custom forms the driver registered, misses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/devmode/devmode.h"
#include "common/devmode/forms.h"
#include "common/devmode/u16.h"

using tq482::platform::FormInfo;
using tq482::platform::MemoryForms;

namespace {

// The resource module's string table: "Paper <id>" for every id.
int TestLoadString(uint32_t id, char16_t* buffer, int cch) {
    // Builds "Paper " followed by the decimal id, cut to cch - 1 characters so the terminator
    // always fits, and returns the number of characters written.
    std::u16string s = u"Paper ";
    for (char c : std::to_string(id)) s += static_cast<char16_t>(c);
    const int n = std::min<int>(static_cast<int>(s.size()), cch - 1);
    std::copy_n(s.begin(), n, buffer);
    buffer[n] = u'\0';
    return n;
}

struct ResourceModule {
    // Exposes TestLoadString as the load-string export of an in-process module, which is freed
    // when the test ends.
    tq482::platform::ModuleHandle handle = tq482::platform::MakeInProcessModule(
        {{tq482::platform::kLoadStringExport, reinterpret_cast<void*>(&TestLoadString)}});
    ~ResourceModule() { tq482::platform::FreeModule(handle); }
};

DEVMODEW DefaultDm() {
    DRVDEVMODE r;
    SetDefaultDevMode(&r, nullptr, true);
    return r.dm;
}

FormInfo CustomForm(std::u16string name, int code, int cx, int cy) {
    // Stores kCustomFormMarker and the paper code in the first two values of the last field; a
    // user form without them stays out of the list.
    return FormInfo{tq482::platform::FORM_USER, std::move(name), {cx, cy}, {kCustomFormMarker, code, cx, cy}};
}

TEST(DevmodeForms, ListHoldsDevicePapersThenMarkedForms) {
    ResourceModule module;
    MemoryForms forms;  // the built-in forms are not marked and stay out
    ASSERT_TRUE(forms.AddForm(CustomForm(u"Cheque", 270, 180000, 90000)));
    ASSERT_TRUE(forms.AddForm(FormInfo{0, u"Plain user form", {100000, 100000}, {0, 0, 100000, 100000}}));
    int count = 0;
    // The list holds the device papers in table order (Letter, then A4) and then only the marked
    // forms, so the count is kPaperRowCount + 1. Sizes are in thousandths of a millimetre and
    // names come from the string table.
    auto list = GetDatabaseForms(module.handle, &forms, &count, gPaperTable);
    ASSERT_TRUE(list);
    ASSERT_EQ(count, kPaperRowCount + 1);
    EXPECT_EQ(list[0].PaperCode, 1);
    EXPECT_EQ(list[0].fi1.Size.cx, 215900);
    EXPECT_EQ(list[0].fi1.Size.cy, 279400);
    EXPECT_EQ(std::u16string(list[0].fi1.pName), u"Paper 2000");
    EXPECT_EQ(list[1].PaperCode, 9);
    const LOGICAL_FORM& custom = list[kPaperRowCount];
    EXPECT_EQ(custom.PaperCode, 270);
    // A custom entry's name points at its own szName buffer.
    EXPECT_EQ(custom.fi1.pName, custom.szName);
    EXPECT_EQ(std::u16string(custom.szName), u"Cheque");
}

TEST(DevmodeForms, MatchByCodeOrNameAndMiss) {
    ResourceModule module;
    MemoryForms forms;
    ASSERT_TRUE(forms.AddForm(CustomForm(u"Cheque", 270, 180000, 90000)));
    ASSERT_TRUE(forms.AddForm(CustomForm(u"Giant", 271, 5000000, 5000000)));
    // Form sizes are converted from thousandths to tenths of a millimetre and clamped: Cheque's
    // 90000 becomes 900 and rises to the 1270 minimum, and Giant falls to 2159 x 3556.
    struct Case {
        const char* what;
        uint32_t fields;
        int16_t code;
        std::u16string formName;
        int expect;
        int16_t expectCode, expectWidth, expectLength;
        std::u16string expectName;
    } cases[] = {
        {"A4 by code", DM_PAPERSIZE, 9, u"", kFormMatched, 9, 2100, 2970, u"Paper 2001"},
        {"Legal by code", DM_PAPERSIZE, 5, u"", kFormMatched, 5, 2159, 3556, u"Paper 2002"},
        {"custom form by name", DM_FORMNAME, 0, u"Cheque", kFormMatched, 270, 1800, 1270, u"Cheque"},
        {"custom form by code", DM_PAPERSIZE, 270, u"", kFormMatched, 270, 1800, 1270, u"Cheque"},
        {"huge custom form is clamped", DM_FORMNAME, 0, u"Giant", kFormMatched, 271, 2159, 3556, u"Giant"},
        {"unknown name", DM_FORMNAME, 9, u"Nothing", kFormNoMatch, 9, 2100, 2970, u"Nothing"},
        {"unknown code", DM_PAPERSIZE, 8, u"", kFormNoMatch, 8, 2100, 2970, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DEVMODEW dm = DefaultDm();
        dm.dmFields = c.fields;
        dm.dmPaperSize = c.code;
        U16Set(dm.dmFormName, CCHFORMNAME, c.formName);
        // A miss returns kFormNoMatch and leaves the code, sizes and given name as they were,
        // still flagged by DM_PAPERSIZE.
        EXPECT_EQ(ValidateDevModeForm(module.handle, &forms, &dm, gPaperTable), c.expect);
        EXPECT_EQ(dm.dmPaperSize, c.expectCode);
        EXPECT_EQ(dm.dmPaperWidth, c.expectWidth);
        EXPECT_EQ(dm.dmPaperLength, c.expectLength);
        EXPECT_EQ(std::u16string(U16View(dm.dmFormName, CCHFORMNAME)), c.expectName);
        if (c.expect == kFormNoMatch) {
            EXPECT_TRUE(dm.dmFields & DM_PAPERSIZE);
        }
    }
}

TEST(DevmodeForms, UserSizeIsClampedWithoutTheFormList) {
    DEVMODEW dm = DefaultDm();
    dm.dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
    dm.dmPaperSize = 256;
    dm.dmPaperWidth = 500;    // 50 mm
    dm.dmPaperLength = 4000;  // 400 mm
    // With neither module nor form list, a user size (code 256) is still clamped and
    // kFormUserClamped returned: 500 rises to 762 and 4000 falls to 3556.
    EXPECT_EQ(ValidateDevModeForm(nullptr, nullptr, &dm, gPaperTable), kFormUserClamped);
    EXPECT_EQ(dm.dmPaperWidth, 762);
    EXPECT_EQ(dm.dmPaperLength, 3556);
}

TEST(DevmodeForms, NoFormListMeansNoMatch) {
    MemoryForms failing;
    failing.SetEnumFails(true);
    DEVMODEW dm = DefaultDm();
    // A form list whose enumeration fails counts the same as no form list: no match.
    EXPECT_EQ(ValidateDevModeForm(nullptr, &failing, &dm, gPaperTable), kFormNoMatch);
    EXPECT_EQ(ValidateDevModeForm(nullptr, nullptr, &dm, gPaperTable), kFormNoMatch);
    // Without a resource module the device papers still match by code.
    MemoryForms forms;
    // The default A4 code matches from the device table without a module, and the form name is
    // left empty.
    EXPECT_EQ(ValidateDevModeForm(nullptr, &forms, &dm, gPaperTable), kFormMatched);
    EXPECT_EQ(dm.dmFormName[0], u'\0');
}

}  // namespace
