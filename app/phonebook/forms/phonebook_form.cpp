/*
 * PhoneBookForm holds the phone book window's list rows and enabled flags, and reads and changes
 * the session's model. Each command first changes the model, then refreshes the affected list rows
 * with FillRow and the group list with GroupDialCombxChange. One-touch key g whose code is at or
 * above kGroupKeyCodeBase stands for group g. Group slots hold member values: a speed-dial index,
 * or kOneTouchCodeBase plus a key index. EntryEditor mirrors a text edit's key handling: it keeps
 * the last accepted texts, puts them back when a key is refused, and reports messages by number
 * through the Reporter.
 */
#include "app/phonebook/forms/phonebook_form.h"

#include <algorithm>

namespace tq482::phonebook {
namespace {

// An empty string counts as blank, and only spaces count; tabs or NUL bytes do not.
bool Blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

std::string First(const std::string& s, size_t n) { return s.substr(0, std::min(n, s.size())); }

}  // namespace

PhoneBookForm::PhoneBookForm(PhoneBookSession& session, Reporter reporter)
    : session_(session), report_(std::move(reporter)) {}

// uploadEnabled_ is left as it was; FormClose and AfterLoad set it.
void PhoneBookForm::FormShow() {
    exportEnabled_ = false;
    listsEnabled_ = false;
    oneTouchRows_.clear();
    speedDialRows_.clear();
    groupRows_.clear();
    session_.ClearForShow();
}

void PhoneBookForm::FormClose() {
    uploadEnabled_ = false;
    menusOpen_ = false;
}

// The lists are enabled even when nothing was loaded, but they stay empty; only Loaded fills them
// and opens the menus.
void PhoneBookForm::AfterLoad(Outcome outcome) {
    listsEnabled_ = true;
    oneTouchRows_.clear();
    speedDialRows_.clear();
    groupRows_.clear();
    if (outcome != Outcome::Loaded) return;
    oneTouchRows_.resize(kOneTouchKeys);
    speedDialRows_.resize(kSpeedDials);
    for (int k = 0; k < kOneTouchKeys; ++k) FillRow(true, k);
    for (int k = 0; k < kSpeedDials; ++k) FillRow(false, k);
    GroupDialCombxChange(0);
    uploadEnabled_ = exportEnabled_ = menusOpen_ = true;
}

// The row vectors must already be sized by AfterLoad, because .at throws otherwise; callers that
// may run earlier check oneTouchRows_ first, and the two vectors are sized and cleared together.
void PhoneBookForm::FillRow(bool oneTouch, int k) {
    const PhoneBookEntry& e = oneTouch ? session_.model().oneTouch[k] : session_.model().speedDial[k];
    ListRow& row = oneTouch ? oneTouchRows_.at(k) : speedDialRows_.at(k);
    row.caption = oneTouch ? OneTouchCaption(k) : SpeedDialCaption(k);
    row.name.clear();
    row.number.clear();
    if (e.code == kEmptyCode) return;
    if (oneTouch && e.code >= kGroupKeyCodeBase) {
        // A group key shows only "Group" with its 1-based number (key 2 shows "Group3") and no
        // phone number.
        row.name = "Group" + std::to_string(k + 1);
        return;
    }
    row.name = Blank(e.name) ? "   " : e.name;
    row.number = e.number;
}

// An empty key offers Edit only, an ordinary key offers Edit and Delete, and a group key or an
// out-of-range row offers nothing.
RowMenu PhoneBookForm::ListView1Click(int row) {
    if (row < 0 || row >= kOneTouchKeys) return {};
    const int code = session_.model().oneTouch[row].code;
    if (code == kEmptyCode) return {true, false};
    if (code < kGroupKeyCodeBase) return {true, true};
    return {};  // a group key is changed only through its group
}

RowMenu PhoneBookForm::ListView2Click(int row) {
    if (row < 0 || row >= kSpeedDials) return {};
    return {true, session_.model().speedDial[row].code != kEmptyCode};
}

bool PhoneBookForm::CanEdit(bool oneTouch, int row) const {
    if (!oneTouch) return row >= 0 && row < kSpeedDials;
    if (row < 0 || row >= kOneTouchKeys) return false;
    const int code = session_.model().oneTouch[row].code;
    // The separate kEmptyCode test keeps an empty key editable, whatever its value is compared
    // with kGroupKeyCodeBase.
    return code < kGroupKeyCodeBase || code == kEmptyCode;
}

// The stored codes equal the member values that group slots use, so MemberName finds edited
// entries. The current group is refreshed because its member names may have changed.
void PhoneBookForm::StoreEntry(bool oneTouch, int index, const std::string& name, const std::string& number) {
    PhoneBook& m = session_.model();
    if (oneTouch) {
        m.oneTouch.at(index) = {name, number, kOneTouchCodeBase + index};
        // The key no longer dials its group.
        if (index < kGroups) std::fill_n(m.groups[index].begin(), kGroupSlots, kFreeSlot);
    } else {
        m.speedDial.at(index) = {name, number, index};
    }
    if (!oneTouchRows_.empty()) FillRow(oneTouch, index);
    GroupDialCombxChange(group_);
}

// Group keys are ignored here. Any slot in any group that pointed at this key is freed, and
// GroupCleanUp then empties group keys left without members.
void PhoneBookForm::Delete1Click(int row) {
    if (row < 0 || row >= kOneTouchKeys) return;
    PhoneBook& m = session_.model();
    if (m.oneTouch[row].code >= kGroupKeyCodeBase) return;
    m.oneTouch[row] = PhoneBookEntry{};
    for (auto& g : m.groups)
        std::replace(g.begin(), g.begin() + kGroupSlots, static_cast<uint8_t>(kOneTouchCodeBase + row), kFreeSlot);
    FillRow(true, row);
    GroupCleanUp();
}

// Rows outside the speed-dial range are skipped; a speed dial's member value is its row index.
void PhoneBookForm::MenuItem2Click(const std::vector<int>& rows) {
    PhoneBook& m = session_.model();
    for (int row : rows) {
        if (row < 0 || row >= kSpeedDials) continue;
        m.speedDial[row] = PhoneBookEntry{};
        for (auto& g : m.groups)
            std::replace(g.begin(), g.begin() + kGroupSlots, static_cast<uint8_t>(row), kFreeSlot);
        FillRow(false, row);
    }
    GroupCleanUp();
}

// groupRows_ is rebuilt for each group just to test it for emptiness. The function ends with group
// 0 selected, so group_ is reset as a side effect.
void PhoneBookForm::GroupCleanUp() {
    PhoneBook& m = session_.model();
    for (int g = 0; g < kGroups; ++g) {
        GroupDialCombxChange(g);
        if (groupRows_.empty() && m.oneTouch[g].code >= kGroupKeyCodeBase) {
            m.oneTouch[g] = PhoneBookEntry{};
            FillRow(true, g);
        }
    }
    GroupDialCombxChange(0);
}

// Value kOneTouchCodeBase + 3 gives key 3's name; the result is cut to kNameField bytes.
std::string PhoneBookForm::MemberName(uint8_t v) const {
    const PhoneBook& m = session_.model();
    if (v < kSpeedDials) return First(m.speedDial[v].name, kNameField);
    if (v >= kOneTouchCodeBase && v < kOneTouchCodeBase + kOneTouchKeys)
        return First(m.oneTouch[v - kOneTouchCodeBase].name, kNameField);
    return {};  // a value only a foreign image holds: no name
}

// An out-of-range group changes nothing, not even group_. Each row keeps its slot index in state,
// because free slots leave gaps and Delete2Click must free the exact slot.
void PhoneBookForm::GroupDialCombxChange(int group) {
    if (group < 0 || group >= kGroups) return;
    group_ = group;
    groupRows_.clear();
    for (int j = 0; j < kGroupSlots; ++j) {
        const uint8_t v = session_.model().groups[group][j];
        if (v != kFreeSlot) groupRows_.push_back({MemberCaption(v), MemberName(v), "", j});
    }
}

// Candidates are the used speed dials and the one-touch keys below kGroupKeyCodeBase that are not
// already members. The group's own key is left out because adding a member turns it into the group
// key.
std::vector<int> PhoneBookForm::Candidates(int g) const {
    const PhoneBook& m = session_.model();
    const auto& slots = m.groups[g];
    auto member = [&](int v) { return std::find(slots.begin(), slots.begin() + kGroupSlots, v) != slots.begin() + kGroupSlots; };
    std::vector<int> out;
    for (int k = 0; k < kSpeedDials; ++k)
        if (!member(k) && m.speedDial[k].code != kEmptyCode) out.push_back(k);
    for (int v = kOneTouchCodeBase; v < kOneTouchCodeBase + kOneTouchKeys; ++v)
        if (!member(v) && m.oneTouch[v - kOneTouchCodeBase].code < kGroupKeyCodeBase && v != g + kOneTouchCodeBase)
            out.push_back(v);
    return out;
}

GroupMenu PhoneBookForm::PopupMenu2Popup() const {
    const int code = session_.model().oneTouch[group_].code;
    GroupMenu menu;
    // Add is offered only when some candidate has a non-blank name, although PickerRows also lists
    // unnamed ones.
    menu.remove = code >= kGroupKeyCodeBase && code != kEmptyCode;
    for (int v : Candidates(group_))
        if (!Blank(MemberName(static_cast<uint8_t>(v)))) menu.add = true;
    return menu;
}

std::vector<ListRow> PhoneBookForm::PickerRows() const {
    std::vector<ListRow> rows;
    if (groupRows_.size() >= static_cast<size_t>(kGroupSlots)) return rows;
    for (int v : Candidates(group_))
        rows.push_back({MemberCaption(static_cast<uint8_t>(v)), MemberName(static_cast<uint8_t>(v)), "", v});
    return rows;
}

// Each value takes the first free slot; once the group is full, later values are skipped without a
// message. The first addition turns key group_ into the group key with an empty name and number.
void PhoneBookForm::AddBtnClick(const std::vector<int>& memberValues) {
    PhoneBook& m = session_.model();
    auto& slots = m.groups[group_];
    for (int v : memberValues) {
        const auto free = std::find(slots.begin(), slots.begin() + kGroupSlots, kFreeSlot);
        if (free == slots.begin() + kGroupSlots) continue;
        *free = static_cast<uint8_t>(v);
        const int oldCode = m.oneTouch[group_].code;
        m.oneTouch[group_] = {"", "", kGroupKeyCodeBase + group_};
        // The key's former ordinary entry leaves every group.
        if (oldCode != kEmptyCode)
            for (auto& g : m.groups)
                std::replace(g.begin(), g.begin() + kGroupSlots, static_cast<uint8_t>(oldCode), kFreeSlot);
        if (!oneTouchRows_.empty()) FillRow(true, group_);
    }
    GroupDialCombxChange(group_);
}

// When the last member goes, only the key's code becomes kEmptyCode, while DeleteAll2Click resets
// the whole entry.
void PhoneBookForm::Delete2Click(const std::vector<int>& slots) {
    if (slots.empty()) return;
    PhoneBook& m = session_.model();
    for (int j : slots)
        if (j >= 0 && j < kGroupSlots) m.groups[group_][j] = kFreeSlot;
    GroupDialCombxChange(group_);
    if (groupRows_.empty()) {
        m.oneTouch[group_].code = kEmptyCode;
        if (!oneTouchRows_.empty()) FillRow(true, group_);
    }
}

void PhoneBookForm::DeleteAll2Click() {
    PhoneBook& m = session_.model();
    std::fill_n(m.groups[group_].begin(), kGroupSlots, kFreeSlot);
    m.oneTouch[group_] = PhoneBookEntry{};
    if (!oneTouchRows_.empty()) FillRow(true, group_);
    GroupDialCombxChange(group_);
}

// Entry editor.

std::string EntryEditor::EditText(const std::string& stored, size_t n) {
    // t counts trailing spaces: for a 20-byte name "Ann" padded with 17 spaces, the last non-space
    // is at index 2, t = 20 − 3 = 17, and the first 20 − 17 = 3 bytes, "Ann", are returned.
    const std::string s = stored.substr(0, stored.find('\0'));
    if (Blank(s)) return {};
    const size_t t = s.size() - (s.find_last_not_of(' ') + 1);
    return First(stored, n - t);
}

void EntryEditor::Open(const std::string& storedName, const std::string& storedNumber) {
    name = EditText(storedName, kNameField);
    number = EditText(storedNumber, kNumberField);
    acceptedName_ = name;
    acceptedNumber_ = number;
    accepted_ = true;
    reason_ = 0;
}

// Length is tested before the character, so with 40 characters any key but backspace is refused as
// too long, even a digit. A refusal records its reason for NumberKeyUp to report.
bool EntryEditor::NumberKeyPress(char key) {
    if (key == '\b') {  // backspace is always taken
        accepted_ = true;
        reason_ = 0;
        return true;
    }
    if (number.size() >= 40) {
        number = acceptedNumber_;
        accepted_ = false;
        reason_ = 2;
        return false;
    }
    if ((key >= '0' && key <= '9') || key == '#' || key == '*' || key == '-') {
        accepted_ = true;
        reason_ = 0;
        return true;
    }
    number = acceptedNumber_;
    accepted_ = false;
    reason_ = 1;
    return false;
}

void EntryEditor::NumberKeyUp(int vk) {
    // Backspace, delete and the arrows make whatever the edit now holds the accepted number.
    const bool alwaysTaken = vk == 8 || vk == 46 || (vk >= 37 && vk <= 40);
    if (alwaysTaken || accepted_) {
        acceptedNumber_ = number;
        return;
    }
    number = acceptedNumber_;
    if (reason_ == 2) report_(61199, MessageKind::Error);
    if (reason_ == 1) report_(61097, MessageKind::Error);
    reason_ = 0;  // one message per refused key, not one per released key
}

// The name has no key-press filter, so its 20-byte limit is checked after each key and a longer
// text is put back.
void EntryEditor::NameKeyUp() {
    if (name.size() > 20) {
        name = acceptedName_;
        report_(61197, MessageKind::Warning);
    } else {
        acceptedName_ = name;
    }
}

// Only dialable characters are kept, so "0-12(3)" keeps "0-123". An empty result gives message
// 61096, and a name over 20 bytes or more than 40 kept characters gives 61197.
bool EntryEditor::Ok() {
    kept_.clear();
    for (char c : number)
        if ((c >= '0' && c <= '9') || c == '*' || c == '#' || c == '-') kept_.push_back(c);
    if (kept_.empty()) {
        report_(61096, MessageKind::Warning);
        return false;
    }
    if (name.size() > 20 || kept_.size() > 40) {
        report_(61197, MessageKind::Warning);
        return false;
    }
    return true;
}

}  // namespace tq482::phonebook
