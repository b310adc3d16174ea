// The setup dialogs: TEditApForm (the application list editor) and
// TSetupForm (preferences of a destination or a copy block). They show
// AppListEditor / PreferencesModel and forward events; messages go through
// the shell's reporter.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <functional>

#include "app/core/shell.h"
#include "app/settings/app_list_editor.h"
#include "app/settings/preferences.h"

namespace tq482::app {

class TSetupForm : public QDialog {
public:
    explicit TSetupForm(QWidget* parent = nullptr);
    Shell* shell = nullptr;
    // Asks yes/no (the delete question); replaced by tests.
    std::function<QString(const QString& title)> chooseProgram;
    std::function<QString(const QString& title)> chooseFolder;

    void OpenNew();
    void OpenEdit(int row);
    void OpenCopyBlock(int layout, int type);
    PreferencesModel& model() { return *model_; }
    void ApplyBtnClick();
    void OkBtnClick();

    QLineEdit* LcdNameEdt;
    QLineEdit* ProgNameEdt;
    QLineEdit* ProgPathEdt;
    QPushButton* ProgBrowseBtn;
    QComboBox* ImageTypeCombx;
    QComboBox* FileTypeCombx;
    QComboBox* ResolutionCombx;
    QComboBox* SizeCombx;
    QSlider* BrightnessBar;
    QSlider* ContrastBar;
    QLabel* BrightnessLbl;
    QLabel* ContrastLbl;
    QLineEdit* FolderEdt;
    QPushButton* FolderBrowseBtn;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    QPushButton* ApplyBtn;
    QPushButton* DefaultBtn;
    QWidget* NamePage;  // program and LCD name fields (hidden for copy blocks)

private:
    QFormLayout* settingsRows_;
    QHBoxLayout* folderRow_;

public:

private:
    void Show();  // model -> widgets
    void Report(int text);
    std::unique_ptr<PreferencesModel> model_;
    bool filling_ = false;
};

class TEditApForm : public QDialog {
public:
    TEditApForm(TSetupForm& setup, QWidget* parent = nullptr);
    Shell* shell = nullptr;
    // Asks the delete question; true for yes (a message box by default).
    std::function<bool()> confirmDelete;

    void Fill();
    void SelectRow(int row);
    void NewBtnClick();
    void ModifyBtnClick();
    void DeleteBtnClick();

    QTreeWidget* ApListView;
    QPushButton* NewBtn;
    QPushButton* ModifyBtn;
    QPushButton* DeleteBtn;
    QPushButton* OkBtn;

protected:
    void showEvent(QShowEvent* e) override;

private:
    TSetupForm& setup_;
};

}  // namespace tq482::app
