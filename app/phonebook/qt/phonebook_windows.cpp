/*
 * Provides the Qt phone book window (TPhBkForm), its entry editor (TEditForm) and its group member
 * picker (TAddSpeedDialForm). Widgets hold no phone book state: every action calls into form_ or
 * session_, then Refresh rebuilds all three lists and the enabled states from form_. Texts cross
 * from Qt's UTF-8 to the model's ANSI bytes through ToAnsi and back through FromAnsi, so
 * characters outside the code page arrive as '?'. The editor and picker are built once per window
 * and reused for every entry.
 */
#include "app/phonebook/qt/phonebook_windows.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/texts/texts.h"

namespace tq482::phonebook {
namespace {

// The program's message text with the given number, as a QString.
QString T(int number) { return QString::fromStdString(app::Text(number)); }
QString FromAnsi(const std::string& s) { return QString::fromStdString(AnsiToUtf8(s)); }
std::string ToAnsi(const QString& s) { return Utf8ToAnsi(s.toStdString()); }

QTreeWidget* MakeList(QWidget* parent, const char* name, QStringList columns, bool multi) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setHeaderLabels(columns);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lists start disabled; TPhBkForm::Refresh enables them from form_.
    list->setEnabled(false);
    return list;
}

void Fill(QTreeWidget* list, const std::vector<ListRow>& rows) {
    list->clear();
    for (const ListRow& r : rows) {
        auto* item = new QTreeWidgetItem(list, {QString::fromStdString(r.caption), FromAnsi(r.name), FromAnsi(r.number)});
        // Each row's state is kept in the user role of column 0, for SelectedStates to read back.
        item->setData(0, Qt::UserRole, r.state);
    }
}

int CurrentRow(QTreeWidget* list) {
    QTreeWidgetItem* item = list->currentItem();
    // -1 when the list has no current item.
    return item ? list->indexOfTopLevelItem(item) : -1;
}

std::vector<int> SelectedStates(QTreeWidget* list, bool states) {
    std::vector<int> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        // With states false the row indices come back instead; both run in list order.
        if (item->isSelected()) out.push_back(states ? item->data(0, Qt::UserRole).toInt() : i);
    }
    return out;
}

// Platform key numbers the editor's key rules speak of.
int VirtualKey(const QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Left: return 37;
        case Qt::Key_Up: return 38;
        case Qt::Key_Right: return 39;
        case Qt::Key_Down: return 40;
        case Qt::Key_Delete: return 46;
        case Qt::Key_Shift: return 16;
        // Keys with a Qt code below 0x100 pass through unchanged; any other key unlisted here
        // becomes 0.
        default: return e->key() < 0x100 ? e->key() : 0;
    }
}

// The name edit reports names over 20 characters after each key.
class NameEdit : public QLineEdit {
public:
    NameEdit(EntryEditor& model, QWidget* parent) : QLineEdit(parent), model_(model) {}

protected:
    // The order matters: the edit's text goes into the model, NameKeyUp may change it, and the
    // edit is rewritten only when the result differs, which leaves the cursor in place otherwise.
    // Auto-repeated releases are ignored.
    void keyReleaseEvent(QKeyEvent* e) override {
        QLineEdit::keyReleaseEvent(e);
        if (e->isAutoRepeat()) return;
        model_.name = ToAnsi(text());
        model_.NameKeyUp();
        if (ToAnsi(text()) != model_.name) setText(FromAnsi(model_.name));
    }

private:
    EntryEditor& model_;
};

}  // namespace

Reporter MessageBoxReporter(QWidget* parent) {
    // Every box uses text 61099 as its title; the kind only picks the icon and box type.
    return [parent](int text, MessageKind kind) {
        const QString title = T(61099);
        switch (kind) {
            case MessageKind::Error: QMessageBox::critical(parent, title, T(text)); break;
            case MessageKind::Warning: QMessageBox::warning(parent, title, T(text)); break;
            case MessageKind::Information: QMessageBox::information(parent, title, T(text)); break;
        }
    };
}

NumberEdit::NumberEdit(EntryEditor& model, QWidget* parent) : QLineEdit(parent), model_(model) {}

void NumberEdit::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (onEnter) onEnter();  // Enter is OK and nothing else
        return;
    }
    const QString typed = e->text();
    // Only Backspace and printable text count as typed characters; for them the model decides
    // before the edit changes.
    const bool character = e->key() == Qt::Key_Backspace || (!typed.isEmpty() && typed[0].isPrint());
    if (!character) {  // arrows, Delete, Home...: the edit's own business
        QLineEdit::keyPressEvent(e);
        return;
    }
    // The model sees the number as it stands before this key. When NumberKeyPress refuses, the key
    // never reaches the edit and the text is reset to the model's number.
    model_.number = ToAnsi(text());
    // Backspace is passed as '\b'; any other key as the first ANSI byte of its text.
    const char c = e->key() == Qt::Key_Backspace ? '\b' : ToAnsi(typed.left(1)).c_str()[0];
    if (model_.NumberKeyPress(c))
        QLineEdit::keyPressEvent(e);
    else
        setText(FromAnsi(model_.number));
}

void NumberEdit::keyReleaseEvent(QKeyEvent* e) {
    QLineEdit::keyReleaseEvent(e);
    // Enter is skipped because keyPressEvent already turned it into OK; auto-repeat is skipped as
    // in NameEdit.
    if (e->isAutoRepeat() || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
    model_.number = ToAnsi(text());
    model_.NumberKeyUp(VirtualKey(e));
    if (ToAnsi(text()) != model_.number) setText(FromAnsi(model_.number));
}

TEditForm::TEditForm(Reporter reporter, QWidget* parent) : QDialog(parent), model_(std::move(reporter)) {
    setObjectName("TEditForm");
    TouchLbl = new QLabel(this);
    TouchLbl->setObjectName("TouchLbl");
    NoEdt = new QLineEdit(this);
    NoEdt->setObjectName("NoEdt");
    // Shows the entry's number only; it cannot be edited.
    NoEdt->setEnabled(false);
    NoEdt->setFrame(false);
    NameEdt = new NameEdit(model_, this);
    NameEdt->setObjectName("NameEdt");
    NumberEdt = new NumberEdit(model_, this);
    NumberEdt->setObjectName("NumberEdt");
    // Enter in the number field works like the OK button, through the same check.
    NumberEdt->onEnter = [this] { OkBtnClick(); };
    OkBtn = new QPushButton(T(61016), this);
    OkBtn->setObjectName("OkBtn");
    CancelBtn = new QPushButton(T(61022), this);
    CancelBtn->setObjectName("CancelBtn");
    auto* grid = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(TouchLbl);
    top->addWidget(NoEdt);
    grid->addLayout(top);
    grid->addWidget(new QLabel(T(61083), this));
    grid->addWidget(NameEdt);
    grid->addWidget(new QLabel(T(61084), this));
    grid->addWidget(NumberEdt);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    grid->addLayout(buttons);
    setMinimumWidth(360);
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TEditForm::Fill(bool oneTouch, int index, const PhoneBookEntry& entry) {
    TouchLbl->setText(oneTouch ? QString("1-Touch") : T(61080));
    // Speed-dial entry 7 shows "07": the caption "#07" without its '#'.
    NoEdt->setText(oneTouch ? QString::number(index + 1) : QString::fromStdString(SpeedDialCaption(index).substr(1)));
    // The edits show the model's name and number after Open, not the entry's texts directly.
    model_.Open(entry.name, entry.number);
    NameEdt->setText(FromAnsi(model_.name));
    NumberEdt->setText(FromAnsi(model_.number));
    NameEdt->setFocus();
}

void TEditForm::OkBtnClick() {
    model_.name = ToAnsi(NameEdt->text());
    model_.number = ToAnsi(NumberEdt->text());
    // Without accept, the dialog stays open with the user's texts.
    if (model_.Ok()) accept();
}

TAddSpeedDialForm::TAddSpeedDialForm(QWidget* parent) : QDialog(parent) {
    setObjectName("TAddSpeedDialForm");
    setWindowTitle(T(61087));
    ColListView = MakeList(this, "ColListView", {T(61085) + "\\" + T(61082), T(61083)}, true);
    // MakeList disables every list; the picker's list is usable at once.
    ColListView->setEnabled(true);
    AddBtn = new QPushButton(T(61088), this);
    AddBtn->setObjectName("AddBtn");
    CancelBtn = new QPushButton(T(61022), this);
    CancelBtn->setObjectName("CancelBtn");
    auto* v = new QVBoxLayout(this);
    v->addWidget(ColListView);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(AddBtn);
    h->addWidget(CancelBtn);
    v->addLayout(h);
    connect(AddBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TAddSpeedDialForm::Fill(const std::vector<ListRow>& rows) { tq482::phonebook::Fill(ColListView, rows); }

// Returns the states stored by Fill for the selected rows, not row indices.
std::vector<int> TAddSpeedDialForm::Chosen() const { return SelectedStates(ColListView, true); }

TPhBkForm::TPhBkForm(PhoneBookSession& session, FlashDevice* device, Reporter reporter, QWidget* parent)
    : QDialog(parent), session_(session), device_(device), report_(reporter), form_(session, reporter) {
    setObjectName("TPhBkForm");
    setWindowTitle(T(61099));
    DownPHBKBtn = new QPushButton(T(61077), this);
    DownPHBKBtn->setObjectName("DownPHBKBtn");
    UploadBtn = new QPushButton(T(61078), this);
    UploadBtn->setObjectName("UploadBtn");
    // Stays disabled until Refresh finds that form_ allows uploads.
    UploadBtn->setEnabled(false);
    Tabs = new QTabWidget(this);
    ListView1 = MakeList(this, "ListView1", {T(61082), T(61083), T(61084)}, false);
    ListView2 = MakeList(this, "ListView2", {T(61085), T(61083), T(61084)}, false);
    Tabs->addTab(ListView1, T(61079));
    Tabs->addTab(ListView2, T(61080));
    auto* groupPage = new QWidget(this);
    GroupDialCombx = new QComboBox(groupPage);
    GroupDialCombx->setObjectName("GroupDialCombx");
    for (int g = 1; g <= kGroups; ++g) GroupDialCombx->addItem(QString::number(g));
    GroupDialCombx->setEnabled(false);
    ListView3 = MakeList(groupPage, "ListView3", {T(61085) + "\\" + T(61079), T(61083)}, true);
    auto* gv = new QVBoxLayout(groupPage);
    auto* gh = new QHBoxLayout;
    gh->addWidget(new QLabel(T(61192), groupPage));
    gh->addWidget(GroupDialCombx);
    gh->addStretch();
    gv->addLayout(gh);
    gv->addWidget(ListView3);
    Tabs->addTab(groupPage, T(61081));
    auto* v = new QVBoxLayout(this);
    auto* h = new QHBoxLayout;
    h->addWidget(DownPHBKBtn);
    h->addWidget(UploadBtn);
    h->addStretch();
    v->addLayout(h);
    v->addWidget(Tabs);
    resize(520, 420);
    // One editor and one picker serve the whole window; OpenEditor reconnects the editor for each
    // entry.
    editor_ = new TEditForm(reporter, this);
    picker_ = new TAddSpeedDialForm(this);
    setContextMenuPolicy(Qt::CustomContextMenu);

    connect(DownPHBKBtn, &QPushButton::clicked, this, [this] { DownPHBKBtnClick(); });
    connect(UploadBtn, &QPushButton::clicked, this, [this] { UploadBtnClick(); });
    // activated fires only on a user's choice, so the setCurrentIndex call in Refresh does not
    // loop back here.
    connect(GroupDialCombx, &QComboBox::activated, this, [this](int g) {
        form_.GroupDialCombxChange(g);
        Refresh();
    });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { OpenEditor(true, CurrentRow(ListView1)); });
    connect(ListView2, &QTreeWidget::itemDoubleClicked, this, [this] { OpenEditor(false, CurrentRow(ListView2)); });
    connect(ListView3, &QTreeWidget::itemDoubleClicked, this, [this] { AddMembers(); });
    connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { OneTouchMenu(p); });
    connect(ListView2, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { SpeedDialMenu(p); });
    connect(ListView3, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { GroupMenu(p); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { LocalMenu(p); });
}

void TPhBkForm::showEvent(QShowEvent* e) {
    // form_ is told first, so the lists the window shows already reflect its state.
    form_.FormShow();
    Refresh();
    QDialog::showEvent(e);
}

void TPhBkForm::closeEvent(QCloseEvent* e) {
    form_.FormClose();
    Refresh();
    QDialog::closeEvent(e);
}

void TPhBkForm::Refresh() {
    // Each call clears and refills every list, which drops any selection.
    Fill(ListView1, form_.oneTouchRows());
    Fill(ListView2, form_.speedDialRows());
    Fill(ListView3, form_.groupRows());
    for (QTreeWidget* list : {ListView1, ListView2, ListView3}) list->setEnabled(form_.listsEnabled());
    GroupDialCombx->setEnabled(form_.listsEnabled());
    // Selects the group form_ reports as current, keeping the combo box in step with the model.
    GroupDialCombx->setCurrentIndex(form_.selectedGroup());
    UploadBtn->setEnabled(form_.uploadEnabled());
}

void TPhBkForm::Report(Outcome o) {
    const int text = MessageText(o);
    if (!text) return;
    // Only Uploaded is an information message; every other outcome with a text is an error.
    report_(text, o == Outcome::Uploaded ? MessageKind::Information : MessageKind::Error);
}

void TPhBkForm::DownPHBKBtnClick() {
    if (!device_) return;  // not connected: nothing changes
    // The table is read again on each click, so changes to table.ini apply at once. A missing file
    // gives an empty table, under which only spaces survive decoding.
    const Outcome o = session_.Download(*device_, CharTable::Load(CharTablePath()));
    form_.AfterLoad(o);
    Refresh();
    // The message box comes after Refresh, so the lists are already updated while it shows.
    Report(o);
}

void TPhBkForm::ImportFrom(const QString& file) {
    if (!device_) return;
    // Import needs a connected device for its directory. Its outcome is shown only through the
    // refreshed lists, never in a message box.
    const Outcome o = session_.Import(file.toStdString(), device_);
    form_.AfterLoad(o);
    Refresh();
}

void TPhBkForm::ExportTo(const QString& file) {
    session_.Export(file.toStdString());  // a file that cannot be written shows nothing
}

void TPhBkForm::UploadBtnClick() {
    if (!device_ || !form_.uploadEnabled()) return;
    // Controls stay disabled during the blocking upload. Afterwards only Download is re-enabled
    // directly; Refresh decides the rest.
    DownPHBKBtn->setEnabled(false);
    UploadBtn->setEnabled(false);
    GroupDialCombx->setEnabled(false);
    const QString caption = windowTitle();
    setWindowTitle(T(61200));
    const Outcome o = session_.Upload(*device_, CharTable::Load(CharTablePath()));
    // The title showed text 61200 only while Upload ran.
    setWindowTitle(caption);
    DownPHBKBtn->setEnabled(true);
    Refresh();
    Report(o);
}

TEditForm* TPhBkForm::OpenEditor(bool oneTouch, int row, bool modal) {
    // Rows form_ does not allow, including -1 for no current item, open nothing and return null.
    if (!form_.CanEdit(oneTouch, row)) return nullptr;
    const PhoneBookEntry& e = oneTouch ? session_.model().oneTouch[row] : session_.model().speedDial[row];
    editor_->setWindowTitle(T(oneTouch ? 61092 : 61090));
    editor_->Fill(oneTouch, row, e);
    // The editor is reused, so the previous accepted handler must be removed. Otherwise one OK
    // would store the texts into every entry opened earlier.
    disconnect(editor_, &QDialog::accepted, nullptr, nullptr);
    connect(editor_, &QDialog::accepted, this, [this, oneTouch, row] {
        form_.StoreEntry(oneTouch, row, editor_->model().name, editor_->model().keptNumber());
        Refresh();
    });
    // exec blocks until the editor closes; show returns at once, and the returned editor lets the
    // caller drive it.
    if (modal)
        editor_->exec();
    else
        editor_->show();
    return editor_;
}

void TPhBkForm::OneTouchMenu(const QPoint& at) {
    if (!form_.menusOpen()) return;
    // row may be -1 here; form_ decides which items to offer, and no menu appears when it offers
    // none.
    const int row = CurrentRow(ListView1);
    const RowMenu m = form_.ListView1Click(row);
    if (!m.edit && !m.remove) return;
    QMenu menu(this);
    if (m.edit) menu.addAction(T(61028), this, [this, row] { OpenEditor(true, row); });
    if (m.remove) menu.addAction(T(61027), this, [this, row] { form_.Delete1Click(row); Refresh(); });
    menu.exec(ListView1->viewport()->mapToGlobal(at));
}

void TPhBkForm::SpeedDialMenu(const QPoint& at) {
    if (!form_.menusOpen()) return;
    const int row = CurrentRow(ListView2);
    // The speed-dial menu needs a current row because Edit is always offered.
    if (row < 0) return;
    const RowMenu m = form_.ListView2Click(row);
    QMenu menu(this);
    menu.addAction(T(61028), this, [this, row] { OpenEditor(false, row); });
    if (m.remove)
        menu.addAction(T(61027), this, [this] {
            // Delete acts on the selected rows by index, read when the action runs.
            form_.MenuItem2Click(SelectedStates(ListView2, false));
            Refresh();
        });
    menu.exec(ListView2->viewport()->mapToGlobal(at));
}

void TPhBkForm::GroupMenu(const QPoint& at) {
    if (!form_.menusOpen()) return;
    const auto m = form_.PopupMenu2Popup();
    QMenu menu(this);
    if (m.add) menu.addAction(T(61088), this, [this] { AddMembers(); });
    if (m.remove) {
        menu.addAction(T(61027), this, [this] {
            // Group members are removed by the states Fill stored, not by row.
            form_.Delete2Click(SelectedStates(ListView3, true));
            Refresh();
        });
        menu.addAction(T(61190), this, [this] {
            // Delete all runs only after a Yes to warning 61195.
            if (QMessageBox::warning(this, T(61099), T(61195), QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
                return;
            form_.DeleteAll2Click();
            Refresh();
        });
    }
    // No menu appears when form_ offers neither adding nor removing.
    if (!menu.isEmpty()) menu.exec(ListView3->viewport()->mapToGlobal(at));
}

void TPhBkForm::LocalMenu(const QPoint& at) {
    QMenu menu(this);
    menu.addAction(T(61193), this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, T(61193), {}, "Phone book (*.epf)");
        // A cancelled dialog gives an empty name and imports nothing.
        if (!file.isEmpty()) ImportFrom(file);
    });
    QAction* exp = menu.addAction(T(61194), this, [this] {
        const QString file = QFileDialog::getSaveFileName(this, T(61194), {}, "Phone book (*.epf)");
        if (!file.isEmpty()) ExportTo(file);
    });
    // Import is always offered; export only when form_ allows it.
    exp->setEnabled(form_.exportEnabled());
    menu.exec(mapToGlobal(at));
}

void TPhBkForm::AddMembers() {
    if (!form_.menusOpen()) return;
    const auto rows = form_.PickerRows();
    // With nothing to pick, the picker is not shown.
    if (rows.empty()) return;
    picker_->Fill(rows);
    // Members are added only on Add; Refresh runs either way.
    if (picker_->exec() == QDialog::Accepted) form_.AddBtnClick(picker_->Chosen());
    Refresh();
}

}  // namespace tq482::phonebook
