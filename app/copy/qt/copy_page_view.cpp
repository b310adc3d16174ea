/*
 * Builds the copy page's widgets and passes each user edit to a CopyPageForm, which holds the
 * values and rules. Open must run first, because every handler does nothing until it has created
 * the form. Show then writes the form's values back into the boxes. Ok pushes the boxes' current
 * values into the form and returns what the form's Ok returns.
 */
#include "app/copy/qt/copy_page_view.h"

#include <QGridLayout>
#include <QSignalBlocker>

#include "app/texts/texts.h"

namespace tq482::copy {
namespace {

// Looks up a text number through app::Text and turns it into a QString for the widgets.
QString T(int number) { return QString::fromStdString(app::Text(number)); }

}  // namespace

TCopyPage::TCopyPage(QWidget* parent) : QWidget(parent) {
    setObjectName("CopyTabSheet");
    auto* grid = new QGridLayout(this);
    CopyCombox = new QComboBox(this);
    CopyCombox->setObjectName("CopyCombox");
    CopiesLbl = new QLabel(this);
    CopyCSpinEdt = new QSpinBox(this);
    CopyCSpinEdt->setObjectName("CopyCSpinEdt");
    // The boxes take any number; leaving them applies the form's bounds.
    CopyCSpinEdt->setRange(-999, 999);
    ScaleLbl = new QLabel(this);
    ScaleCSpinEdt = new QSpinBox(this);
    ScaleCSpinEdt->setObjectName("ScaleCSpinEdt");
    ScaleCSpinEdt->setRange(-9999, 9999);
    ScaleCSpinEdt->setSingleStep(5);
    CollateCheck = new QCheckBox(this);
    CollateCheck->setObjectName("CollateCheck");
    PntNamelbl = new QLabel(this);
    PntNamelbl->setObjectName("PntNamelbl");
    cbPrinters = new QComboBox(this);
    cbPrinters->setObjectName("cbPrinters");
    PrinterOptBtn = new QPushButton(this);
    PrinterOptBtn->setObjectName("PrinterOptBtn");
    SetupBtn = new QPushButton(this);
    SetupBtn->setObjectName("SetupBtn");
    grid->addWidget(CopyCombox, 0, 0, 1, 2);
    grid->addWidget(CopiesLbl, 1, 0);
    grid->addWidget(CopyCSpinEdt, 1, 1);
    grid->addWidget(ScaleLbl, 2, 0);
    grid->addWidget(ScaleCSpinEdt, 2, 1);
    grid->addWidget(CollateCheck, 3, 0, 1, 2);
    grid->addWidget(PntNamelbl, 4, 0);
    grid->addWidget(cbPrinters, 4, 1);
    grid->addWidget(PrinterOptBtn, 5, 0);
    grid->addWidget(SetupBtn, 5, 1);
    grid->setRowStretch(6, 1);

    // The activated signal fires only on a user choice, so the setCurrentIndex call in Open does
    // not reach SelectType.
    QObject::connect(CopyCombox, &QComboBox::activated, this, [this](int i) {
        if (form_) form_->SelectType(i);
    });
    // The value is set and then left, and Show displays the value the form actually kept. An entry
    // outside the form's bounds therefore reappears as the form's bounded value.
    QObject::connect(CopyCSpinEdt, &QSpinBox::editingFinished, this, [this] {
        if (!form_) return;
        form_->SetCopies(CopyCSpinEdt->value());
        form_->LeaveCopies();
        Show();
    });
    // This follows the same order as the copies box: set, leave, then show the form's value.
    QObject::connect(ScaleCSpinEdt, &QSpinBox::editingFinished, this, [this] {
        if (!form_) return;
        form_->SetScale(ScaleCSpinEdt->value());
        form_->LeaveScale();
        Show();
    });
    // Show blocks this signal, so only user clicks reach SetCollate.
    QObject::connect(CollateCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (form_) form_->SetCollate(on);
    });
    // Nothing happens when onAdvanced is unset; the form supplies both the layout and the current
    // copy type.
    QObject::connect(SetupBtn, &QPushButton::clicked, this, [this] {
        if (form_ && onAdvanced) onAdvanced(form_->layout(), form_->copyType());
    });
}

// Each call replaces any earlier form, and the combo boxes are cleared before they are refilled.
void TCopyPage::Open(const std::filesystem::path& settings, int layout, const std::string& printer,
                     int printerPosition) {
    form_ = std::make_unique<CopyPageForm>(settings, layout, printer, printerPosition);
    CopyCombox->clear();
    // A combo index is the copy type's position in kTextCopyTypes, so the form's copyType()
    // selects the item directly.
    for (int t : kTextCopyTypes) CopyCombox->addItem(T(t));
    CopyCombox->setCurrentIndex(form_->copyType());
    CopiesLbl->setText(T(kTextCopies));
    ScaleLbl->setText(T(kTextScale));
    CollateCheck->setText(T(kTextCollate));
    PntNamelbl->setText(T(kTextPrinter));
    cbPrinters->clear();
    cbPrinters->addItem(QString::fromStdString(form_->printer()));
    // The printer box only shows the form's printer name as a single item.
    cbPrinters->setEnabled(CopyPageForm::PrinterEnabled());
    PrinterOptBtn->setText(T(61015));
    PrinterOptBtn->setVisible(CopyPageForm::PrinterPropertiesVisible());
    SetupBtn->setText(T(kTextAdvanced));
    // These enabled states are read only here; choosing another type later does not re-evaluate
    // them.
    ScaleCSpinEdt->setEnabled(form_->ScaleEnabled());
    CollateCheck->setEnabled(form_->CollateEnabled());
    Show();
}

void TCopyPage::Show() {
    // The blockers keep setValue and setChecked from firing the handlers above while values are
    // written back.
    const QSignalBlocker a(CopyCSpinEdt), b(ScaleCSpinEdt), c(CollateCheck);
    CopyCSpinEdt->setValue(form_->copies());
    ScaleCSpinEdt->setValue(form_->scale());
    CollateCheck->setChecked(form_->collate());
}

bool TCopyPage::Ok() {
    // Before Open there is no form, so OK fails.
    if (!form_) return false;
    // A value still being typed counts as left.
    form_->SetCopies(CopyCSpinEdt->value());
    // Unlike the edit handlers, this does not call LeaveCopies or LeaveScale.
    form_->SetScale(ScaleCSpinEdt->value());
    form_->SetCollate(CollateCheck->isChecked());
    return form_->Ok();
}

}  // namespace tq482::copy
