// The phone book windows: the phone book window TPhBkForm with its three
// lists, the entry editor TEditForm and the member picker TAddSpeedDialForm.
// They show the state of PhoneBookForm / EntryEditor and forward events; the
// rules live there. Controls carry their names as object names.
#pragma once
#include <QDialog>
#include <QLineEdit>
#include <functional>
#include <memory>

#include "app/phonebook/forms/phonebook_form.h"

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace tq482::phonebook {

// Opens message boxes for text numbers (the default reporter of the windows).
Reporter MessageBoxReporter(QWidget* parent);

// A number edit that asks the editor model before a key reaches it.
class NumberEdit : public QLineEdit {
public:
    NumberEdit(EntryEditor& model, QWidget* parent);
    std::function<void()> onEnter;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    EntryEditor& model_;
};

class TEditForm : public QDialog {
public:
    TEditForm(Reporter reporter, QWidget* parent);
    // Fills the editor for one-touch key or speed-dial entry `index`.
    void Fill(bool oneTouch, int index, const PhoneBookEntry& entry);
    EntryEditor& model() { return model_; }
    void OkBtnClick();

    QLabel* TouchLbl;
    QLineEdit* NoEdt;
    QLineEdit* NameEdt;
    NumberEdit* NumberEdt;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

private:
    EntryEditor model_;
};

class TAddSpeedDialForm : public QDialog {
public:
    explicit TAddSpeedDialForm(QWidget* parent);
    void Fill(const std::vector<ListRow>& rows);
    // Member values of the selected rows, in list order.
    std::vector<int> Chosen() const;

    QTreeWidget* ColListView;
    QPushButton* AddBtn;
    QPushButton* CancelBtn;
};

class TPhBkForm : public QDialog {
public:
    // device may be null (not connected: loads and uploads do nothing).
    TPhBkForm(PhoneBookSession& session, FlashDevice* device, Reporter reporter, QWidget* parent = nullptr);

    void DownPHBKBtnClick();
    void UploadBtnClick();
    void ImportFrom(const QString& file);
    void ExportTo(const QString& file);
    // Opens the editor on a row; returns the editor (shown modally unless
    // `modal` is false, for tests).
    TEditForm* OpenEditor(bool oneTouch, int row, bool modal = true);

    PhoneBookForm& form() { return form_; }
    TEditForm* editor() { return editor_; }

    QPushButton* DownPHBKBtn;
    QPushButton* UploadBtn;
    QTabWidget* Tabs;
    QTreeWidget* ListView1;
    QTreeWidget* ListView2;
    QTreeWidget* ListView3;
    QComboBox* GroupDialCombx;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Refresh();
    void OneTouchMenu(const QPoint& at);
    void SpeedDialMenu(const QPoint& at);
    void GroupMenu(const QPoint& at);
    void LocalMenu(const QPoint& at);
    void AddMembers();
    void Report(Outcome o);

    PhoneBookSession& session_;
    FlashDevice* device_;
    Reporter report_;
    PhoneBookForm form_;
    TEditForm* editor_;
    TAddSpeedDialForm* picker_;
};

}  // namespace tq482::phonebook
