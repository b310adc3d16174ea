// The form database stand-ins: the machine-wide one keeps added forms in a
// file under the state root; both refuse what the spooler refuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/forms/forms.h"
#include "platform/locations/locations.h"

using namespace tq482::platform;

namespace {

// A user form whose imageable area is left 3, top 270, right cx and bottom cy; the default size is
// 100000 by 150000.
FormInfo Form(std::u16string name, int cx = 100000, int cy = 150000) {
    return FormInfo{FORM_USER, std::move(name), {cx, cy}, {3, 270, cx, cy}};
}

// Keeps the forms that are not built in, in enumeration order; a failed enumeration is recorded,
// and the helper still returns what it kept.
std::vector<FormInfo> Added(FormDatabase& db) {
    std::vector<FormInfo> all;
    EXPECT_TRUE(db.EnumForms(all));
    std::vector<FormInfo> added;
    for (const FormInfo& f : all)
        if (f.flags != FORM_BUILTIN) added.push_back(f);
    return added;
}

class FormDatabases : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Removes forms.ini under the system directory so the machine-wide database starts each
        // case with only built-ins; the memory variant gets a fresh MemoryForms.
        std::filesystem::remove(Locate(Location::SystemDir) / "forms.ini");
        if (!GetParam()) memory_ = std::make_unique<MemoryForms>();
    }
    // A true parameter selects the machine-wide SystemForms, false the in-memory one.
    FormDatabase& Db() { return GetParam() ? SystemForms() : *memory_; }
    std::unique_ptr<MemoryForms> memory_;
};

TEST_P(FormDatabases, AddSetDeleteKeepOrderAndRefuseConflicts) {
    FormDatabase& db = Db();
    std::vector<FormInfo> all;
    ASSERT_TRUE(db.EnumForms(all));
    ASSERT_EQ(all.size(), BuiltinForms().size());

    EXPECT_TRUE(db.AddForm(Form(u"Cheque, wide \u00e9")));
    EXPECT_TRUE(db.AddForm(Form(u"Label")));
    EXPECT_FALSE(db.AddForm(Form(u"Label")));       // name taken
    EXPECT_FALSE(db.AddForm(Form(u"A4")));          // built-in name
    EXPECT_FALSE(db.AddForm(Form(u"")));            // no name
    // Refused: a 64-character name and a zero width.
    EXPECT_FALSE(db.AddForm(Form(std::u16string(64, u'x'))));
    EXPECT_FALSE(db.AddForm(Form(u"Flat", 0, 10)));

    auto added = Added(db);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].name, u"Cheque, wide \u00e9");
    // The imageable area is stored as given.
    EXPECT_EQ(added[0].imageableArea.left, 3);
    EXPECT_EQ(added[0].imageableArea.top, 270);
    EXPECT_EQ(added[1].name, u"Label");

    // SetForm renames and resizes in one step; renaming onto an existing name, or changing a
    // built-in, is refused.
    EXPECT_TRUE(db.SetForm(u"Label", Form(u"Label 2", 50000, 60000)));
    EXPECT_FALSE(db.SetForm(u"Label 2", Form(u"Cheque, wide \u00e9")));  // would clash
    EXPECT_FALSE(db.SetForm(u"A4", Form(u"A4")));                       // built-in
    // Built-in and unknown names cannot be deleted.
    EXPECT_FALSE(db.DeleteForm(u"Letter"));
    EXPECT_FALSE(db.DeleteForm(u"Nothing"));
    EXPECT_TRUE(db.DeleteForm(u"Cheque, wide \u00e9"));

    added = Added(db);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].name, u"Label 2");
    EXPECT_EQ(added[0].size.cx, 50000);
}

INSTANTIATE_TEST_SUITE_P(SystemAndMemory, FormDatabases, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "System" : "Memory"; });

}  // namespace
