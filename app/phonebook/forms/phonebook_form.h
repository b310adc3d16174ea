// The phone book window's rules without a window: what the three lists show,
// which menu items a row offers, and what each command does to the model.
// The Qt window (app/phonebook/qt) only shows this state and forwards events.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/phonebook/model/exchange.h"

namespace tq482::phonebook {

enum class MessageKind { Error, Warning, Information };
// Reports a message by its number in the text table.
using Reporter = std::function<void(int text, MessageKind kind)>;

struct ListRow {
    std::string caption;
    std::string name;    // ANSI bytes, as the model holds them
    std::string number;
    int state = 0;       // group list: the slot; picker: the member value
};

struct RowMenu {
    bool edit = false;
    bool remove = false;
};

struct GroupMenu {
    bool add = false;
    bool remove = false;     // Delete and Delete All
};

class PhoneBookForm {
public:
    PhoneBookForm(PhoneBookSession& session, Reporter reporter);

    // Opening and closing the window.
    void FormShow();
    void FormClose();
    // After a Download or Import: fills the lists as the load found them and
    // opens the menus when the phone book was found.
    void AfterLoad(Outcome outcome);

    // One-touch list (row = key) and speed-dial list (row = entry).
    RowMenu ListView1Click(int row);
    RowMenu ListView2Click(int row);
    // Whether a double click opens the editor on that row (group keys do not).
    bool CanEdit(bool oneTouch, int row) const;
    void Delete1Click(int row);
    void MenuItem2Click(const std::vector<int>& rows);

    // Group list.
    void GroupDialCombxChange(int group);
    GroupMenu PopupMenu2Popup() const;
    // The member picker's rows for the selected group; empty when the group is
    // full (then the picker does not open).
    std::vector<ListRow> PickerRows() const;
    // Adds the chosen picker rows (member values), in list order, to free slots.
    void AddBtnClick(const std::vector<int>& memberValues);
    // Deletes the slots the chosen group rows remember.
    void Delete2Click(const std::vector<int>& slots);
    void DeleteAll2Click();

    // Stores an edited entry (after the editor's OK checks passed).
    void StoreEntry(bool oneTouch, int index, const std::string& name, const std::string& number);

    const std::vector<ListRow>& oneTouchRows() const { return oneTouchRows_; }
    const std::vector<ListRow>& speedDialRows() const { return speedDialRows_; }
    const std::vector<ListRow>& groupRows() const { return groupRows_; }
    int selectedGroup() const { return group_; }
    bool listsEnabled() const { return listsEnabled_; }
    bool menusOpen() const { return menusOpen_; }
    bool uploadEnabled() const { return session_.loaded() && uploadEnabled_; }
    bool exportEnabled() const { return session_.loaded() && exportEnabled_; }

private:
    void FillRow(bool oneTouch, int index);
    void GroupCleanUp();
    std::vector<int> Candidates(int group) const;
    std::string MemberName(uint8_t value) const;

    PhoneBookSession& session_;
    Reporter report_;
    std::vector<ListRow> oneTouchRows_;
    std::vector<ListRow> speedDialRows_;
    std::vector<ListRow> groupRows_;
    int group_ = 0;
    bool listsEnabled_ = false;
    bool menusOpen_ = false;
    bool uploadEnabled_ = false;
    bool exportEnabled_ = false;
};

// The entry editor's key rules: names up to 20 characters, numbers up to 40
// of "0"-"9", "*", "#", "-". Key handlers see the edit's text and may put the
// last accepted text back.
class EntryEditor {
public:
    explicit EntryEditor(Reporter reporter) : report_(std::move(reporter)) {}

    // Fills the edits from a stored entry (the trailing-space rule) and
    // records them as accepted.
    void Open(const std::string& storedName, const std::string& storedNumber);
    // Before a character reaches the number edit: false when it is refused
    // (the edit then shows the accepted number again).
    bool NumberKeyPress(char key);
    // After a key in the number edit; virtualKey as the platform numbers keys
    // (8 backspace, 37..40 arrows, 46 delete).
    void NumberKeyUp(int virtualKey);
    void NameKeyUp();
    // OK: true when the entry may be stored (name() and keptNumber() hold it).
    bool Ok();

    std::string name;    // the edits' texts
    std::string number;
    const std::string& keptNumber() const { return kept_; }

    // The text an edit shows for a stored field of n bytes.
    static std::string EditText(const std::string& stored, size_t n);

private:
    Reporter report_;
    std::string acceptedName_;
    std::string acceptedNumber_;
    bool accepted_ = true;
    int reason_ = 0;  // 0 none, 1 bad character, 2 too long
    std::string kept_;
};

}  // namespace tq482::phonebook
