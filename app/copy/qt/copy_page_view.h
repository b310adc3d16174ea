// The copy page of the scan dialog (CopyTabSheet) in Qt: shows CopyPageForm
// and forwards the boxes' events to it; it decides nothing itself.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/copy/copy_page_form.h"

namespace tq482::copy {

class TCopyPage : public QWidget {
public:
    explicit TCopyPage(QWidget* parent = nullptr);

    // Shows the page for a layout on the settings file (the form reads the block).
    void Open(const std::filesystem::path& settings, int layout, const std::string& printer, int printerPosition);
    // OK: writes what the boxes show; false when the file cannot be written.
    bool Ok();
    // The advanced-setting button: opens the preferences on the block of
    // this layout and type.
    std::function<void(int layout, int copyType)> onAdvanced;

    CopyPageForm* form() { return form_.get(); }

    QComboBox* CopyCombox;
    QLabel* CopiesLbl;
    QSpinBox* CopyCSpinEdt;
    QLabel* ScaleLbl;
    QSpinBox* ScaleCSpinEdt;
    QCheckBox* CollateCheck;
    QLabel* PntNamelbl;
    QComboBox* cbPrinters;
    QPushButton* PrinterOptBtn;
    QPushButton* SetupBtn;

private:
    void Show();
    std::unique_ptr<CopyPageForm> form_;
};

}  // namespace tq482::copy
