// The phone book window's rules without a window: menus, editor keys, OK,
// deletes, the group clean-up and the member picker.
#include <gtest/gtest.h>

#include "app/phonebook/forms/phonebook_form.h"

namespace pb = tq482::phonebook;

namespace {

struct Reported {
    std::vector<int> texts;
    pb::Reporter reporter() {
        return [this](int text, pb::MessageKind) { texts.push_back(text); };
    }
};

// A loaded phone book: speed dials 0..3 with names, one-touch key 3 (index 2)
// an ordinary entry and a member of group 2, group 1 dialled by key 1.
struct Fixture {
    pb::PhoneBookSession session;
    Reported reported;
    pb::PhoneBookForm form{session, reported.reporter()};
    Fixture() {
        auto& m = session.model();
        for (int k = 0; k < 4; ++k) m.speedDial[k] = {"S" + std::to_string(k), "10" + std::to_string(k), k};
        m.oneTouch[2] = {"KEY3", "333", 102};
        m.oneTouch[0] = {"", "", 112};
        m.groups[0][0] = 1;
        m.groups[0][5] = 3;
        m.groups[1][0] = 102;
        m.oneTouch[1] = {"", "", 113};
        form.AfterLoad(pb::Outcome::Loaded);
    }
    pb::PhoneBook& model() { return session.model(); }
};

}  // namespace

TEST(PhoneBookForm, RowsAndMenusFollowTheCodes) {
    Fixture f;
    EXPECT_EQ(f.form.oneTouchRows()[0].name, "Group1");
    EXPECT_EQ(f.form.oneTouchRows()[0].number, "");
    EXPECT_EQ(f.form.oneTouchRows()[2].name, "KEY3");
    EXPECT_EQ(f.form.speedDialRows()[7].caption, "#07");
    struct { int row; bool edit, remove, canEdit; } oneTouch[] = {
        {0, false, false, false},  // group key: neither, and no editor
        {2, true, true, true},     // ordinary entry
        {5, true, false, true},    // empty key
    };
    for (const auto& c : oneTouch) {
        SCOPED_TRACE(c.row);
        const pb::RowMenu m = f.form.ListView1Click(c.row);
        EXPECT_EQ(m.edit, c.edit);
        EXPECT_EQ(m.remove, c.remove);
        EXPECT_EQ(f.form.CanEdit(true, c.row), c.canEdit);
    }
    EXPECT_FALSE(f.form.ListView2Click(50).remove);
    EXPECT_TRUE(f.form.ListView2Click(1).remove);
    // Group list: captions and names of the members.
    f.form.GroupDialCombxChange(1);
    ASSERT_EQ(f.form.groupRows().size(), 1u);
    EXPECT_EQ(f.form.groupRows()[0].caption, "*3");
    EXPECT_EQ(f.form.groupRows()[0].name, "KEY3");
}

TEST(PhoneBookForm, ForeignGroupValuesShowRawWithoutName) {
    Fixture f;
    f.model().groups[4][2] = 180;
    f.form.GroupDialCombxChange(4);
    ASSERT_EQ(f.form.groupRows().size(), 1u);
    EXPECT_EQ(f.form.groupRows()[0].caption, "180");
    EXPECT_EQ(f.form.groupRows()[0].name, "");
}

TEST(PhoneBookForm, EditorKeysRefuseLettersAndTheFortyFirstDigit) {
    Reported r;
    pb::EntryEditor ed(r.reporter());
    ed.Open("ABC" + std::string(17, ' '), "123");
    EXPECT_EQ(ed.name, "ABC ");  // three letters and one space
    auto type = [&](char c, int vk) {
        if (ed.NumberKeyPress(c) && c != '\b') ed.number.push_back(c);
        if (c == '\b' && !ed.number.empty()) ed.number.pop_back();
        ed.NumberKeyUp(vk);
    };
    type('a', 'A');
    EXPECT_EQ(ed.number, "123");
    EXPECT_EQ(r.texts, std::vector<int>{61097});
    type('\b', 8);
    EXPECT_EQ(ed.number, "12");
    for (int i = 0; i < 38; ++i) type('5', '5');
    EXPECT_EQ(ed.number.size(), 40u);
    type('5', '5');
    EXPECT_EQ(ed.number.size(), 40u);
    EXPECT_EQ(r.texts, (std::vector<int>{61097, 61199}));
    ed.NumberKeyUp(16);  // releasing Shift afterwards reports nothing more
    EXPECT_EQ(r.texts.size(), 2u);
    ed.NumberKeyUp(37);  // arrows always record the text
    // A name of 21 characters is put back with a warning.
    ed.name = std::string(21, 'N');
    ed.NameKeyUp();
    EXPECT_EQ(ed.name, "ABC ");
    EXPECT_EQ(r.texts.back(), 61197);
    EXPECT_EQ(pb::EntryEditor::EditText("ALICE", 21), "ALICE");
    EXPECT_EQ(pb::EntryEditor::EditText(std::string(5, ' '), 21), "");
}

TEST(PhoneBookForm, OkKeepsDialCharactersAndChecksLengths) {
    struct { std::string name, number; bool ok; int text; std::string kept; } cases[] = {
        {"BOB", "(0)12-34 #5*", true, 0, "012-34#5*"},
        {"BOB", "abc", false, 61096, ""},
        {std::string(21, 'N'), "1", false, 61197, "1"},
        {"BOB", std::string(41, '1'), false, 61197, std::string(41, '1')},
        {"   ", "1", true, 0, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        Reported r;
        pb::EntryEditor ed(r.reporter());
        ed.name = c.name;
        ed.number = c.number;
        EXPECT_EQ(ed.Ok(), c.ok);
        EXPECT_EQ(ed.keptNumber(), c.kept);
        EXPECT_EQ(r.texts.empty() ? 0 : r.texts[0], c.text);
    }
}

TEST(PhoneBookForm, StoringEntriesUpdatesRowsCodesAndGroups) {
    Fixture f;
    f.form.StoreEntry(false, 9, "   ", "99");
    EXPECT_EQ(f.model().speedDial[9].code, 9);
    EXPECT_EQ(f.model().speedDial[9].name, "   ");
    EXPECT_EQ(f.form.speedDialRows()[9].name, "   ");
    // Editing key 3 (index 2) into an ordinary entry empties group 3.
    f.model().groups[2][0] = 0;
    f.form.StoreEntry(true, 2, "NEW", "1");
    EXPECT_EQ(f.model().oneTouch[2].code, 102);
    EXPECT_EQ(f.model().groups[2][0], 0xFF);
}

TEST(PhoneBookForm, DeletesCleanUpGroupsAndFreeTheirKeys) {
    Fixture f;
    // Deleting speed dial 1 leaves group 1 with speed dial 3.
    f.form.MenuItem2Click({1});
    EXPECT_EQ(f.model().speedDial[1].code, 255);
    EXPECT_EQ(f.model().groups[0][0], 0xFF);
    EXPECT_EQ(f.model().oneTouch[0].code, 112);
    // Deleting speed dial 3 empties group 1: its key is freed.
    f.form.MenuItem2Click({3});
    EXPECT_EQ(f.model().oneTouch[0].code, 255);
    EXPECT_EQ(f.form.oneTouchRows()[0].name, "");
    // Deleting key 3 removes it from group 2, which frees key 2.
    f.form.Delete1Click(2);
    EXPECT_EQ(f.model().oneTouch[2].code, 255);
    EXPECT_EQ(f.model().groups[1][0], 0xFF);
    EXPECT_EQ(f.model().oneTouch[1].code, 255);
    EXPECT_EQ(f.form.selectedGroup(), 0);
}

TEST(PhoneBookForm, GroupListDeleteAndDeleteAll) {
    Fixture f;
    f.form.GroupDialCombxChange(0);
    EXPECT_TRUE(f.form.PopupMenu2Popup().remove);
    f.form.Delete2Click({0});
    EXPECT_EQ(f.model().oneTouch[0].code, 112);  // one member left
    f.form.Delete2Click({5});
    EXPECT_EQ(f.model().oneTouch[0].code, 255);  // the last member went: key empty
    f.form.GroupDialCombxChange(1);
    f.form.DeleteAll2Click();
    EXPECT_EQ(f.model().oneTouch[1].code, 255);
    EXPECT_TRUE(f.form.groupRows().empty());
}

TEST(PhoneBookForm, PickerAddsCandidatesAndMakesTheGroupKey) {
    Fixture f;
    // Key 3 (index 2) is an ordinary entry and a member of group 2; adding a
    // member to group 3 turns key 3 into its group key and takes it out of group 2.
    f.form.GroupDialCombxChange(2);
    EXPECT_TRUE(f.form.PopupMenu2Popup().add);
    EXPECT_FALSE(f.form.PopupMenu2Popup().remove);
    const auto rows = f.form.PickerRows();
    // Candidates: speed dials 0..3, then no one-touch key (key 3 is the group's own,
    // keys 1 and 2 are group keys, the rest are empty).
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].caption, "#00");
    f.form.AddBtnClick({0});
    EXPECT_EQ(f.model().oneTouch[2].code, 114);
    EXPECT_EQ(f.model().oneTouch[2].name, "");
    EXPECT_EQ(f.form.oneTouchRows()[2].name, "Group3");
    EXPECT_EQ(f.model().groups[1][0], 0xFF);
    // A full group opens no picker; more choices than free slots add what fits.
    for (int j = 1; j < 49; ++j) f.model().groups[2][j] = 50;
    f.form.GroupDialCombxChange(2);
    ASSERT_FALSE(f.form.PickerRows().empty());
    f.form.AddBtnClick({1, 2});
    EXPECT_EQ(f.model().groups[2][49], 1);
    EXPECT_EQ(std::count(f.model().groups[2].begin(), f.model().groups[2].begin() + 50, 2), 0);
    f.form.GroupDialCombxChange(2);
    EXPECT_TRUE(f.form.PickerRows().empty());
}

TEST(PhoneBookForm, ShowingTheWindowAgainLeavesNothingToUpload) {
    Fixture f;
    EXPECT_FALSE(f.form.uploadEnabled());  // the fixture's session never loaded from a device
    f.form.FormClose();
    f.form.FormShow();
    EXPECT_FALSE(f.form.exportEnabled());
    EXPECT_FALSE(f.form.listsEnabled());
    EXPECT_EQ(f.model().speedDial[0].name, "");
    EXPECT_EQ(f.model().speedDial[0].code, 0);  // codes stay
}
