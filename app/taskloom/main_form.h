// TMainForm: the scan dialog in its scan role (destination list, the
// settings pages, OK) and the host of the copy page. It shows
// ScanDialogModel's rules; OK while panel mode is 2 starts the scan job.
#pragma once
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

#include "app/copy/qt/copy_page_view.h"
#include "app/core/shell.h"
#include "app/settings/scan_dialog.h"

namespace tq482::app {

class TMainForm : public QDialog {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    Shell* shell = nullptr;

    // Fills the list and prepares the dialog as the caller asks.
    void Prepare(const ScanDialogSetup& setup);
    // The destination list's change handler.
    void FuncComboxChange();
    void OkBtnClick();
    void ReloadDestinations();

    QComboBox* FuncCombox;
    QTabWidget* Pages;        // the settings pages
    QWidget* AppPage;         // "Application Information"
    QWidget* CopyPage;        // holds CopyView
    copy::TCopyPage* CopyView;  // the copy page (copy menus)
    QLabel* AppInfoLbl;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    QStatusBar* StatusBar;

private:
    int panelButton_ = 0;
};

}  // namespace tq482::app
