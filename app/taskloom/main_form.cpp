/*
 * Implements the scan dialog: a destination list above two tabs, the application information page
 * and the copy page, plus OK and Cancel. Prepare is the entry point: it rebuilds the list from
 * ScanDialogModel, sets the captions, chooses which parts show and selects a destination. The
 * list's change handler writes the selected destination's scan settings into the information
 * label. OK either commits the copy page or asks the model which destination to use. In
 * button-scan panel mode it then starts the scan after the dialog closes.
 */
#include "app/taskloom/main_form.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "app/copy/device_printer.h"
#include "app/taskloom/setup_forms.h"
#include "app/texts/texts.h"

namespace tq482::app {
namespace {

QString T(int number) { return QString::fromStdString(Text(number)); }

// Display names indexed by scan size and by resolution; FuncComboxChange clamps each setting into
// range before indexing.
const char* kSizes[] = {"A4", "Letter", "B5", "A5", "Business Card"};
const char* kResolutions[] = {"150 dpi", "300 dpi", "600 dpi"};

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QDialog(parent) {
    setObjectName("TMainForm");
    setWindowTitle("Taskloom");
    auto* lay = new QVBoxLayout(this);
    FuncCombox = new QComboBox(this);
    FuncCombox->setObjectName("FuncCombox");
    FuncCombox->setIconSize(QSize(20, 20));
    lay->addWidget(FuncCombox);
    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");
    AppPage = new QWidget(Pages);
    AppPage->setObjectName("AppPage");
    auto* appLay = new QVBoxLayout(AppPage);
    AppInfoLbl = new QLabel(AppPage);
    AppInfoLbl->setObjectName("AppInfoLbl");
    AppInfoLbl->setWordWrap(true);
    appLay->addWidget(AppInfoLbl);
    appLay->addStretch(1);
    CopyPage = new QWidget(Pages);
    CopyPage->setObjectName("CopyPage");
    CopyView = new copy::TCopyPage(CopyPage);
    (new QVBoxLayout(CopyPage))->addWidget(CopyView);
    // Tab 0 is the information page and tab 1 the copy page; Prepare, FuncComboxChange and
    // OkBtnClick rely on these indices.
    Pages->addTab(AppPage, "");
    Pages->addTab(CopyPage, "");
    Pages->setMinimumSize(380, 200);
    lay->addWidget(Pages, 1);
    auto* buttons = new QHBoxLayout;
    OkBtn = new QPushButton(this);
    OkBtn->setObjectName("OkBtn");
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName("CancelBtn");
    buttons->addWidget(OkBtn);
    buttons->addStretch(1);
    buttons->addWidget(CancelBtn);
    lay->addLayout(buttons);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    lay->addWidget(StatusBar);
    // activated fires only for user choices, not for setCurrentIndex, so Prepare calls
    // FuncComboxChange itself.
    QObject::connect(FuncCombox, &QComboBox::activated, this, [this](int) { FuncComboxChange(); });
    QObject::connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    // The copy page's advanced settings: the preferences on the copy block.
    CopyView->onAdvanced = [this](int layout, int type) {
        // The setup dialog runs modally and receives this dialog's shell pointer.
        TSetupForm setup(this);
        setup.shell = shell;
        setup.OpenCopyBlock(layout, type);
        setup.exec();
    };
    QObject::connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Rebuilds the list from the model and restores the previous index if it is still in range. Icons
// go by position: entry 0 gets a folder, entry 1 the information icon, and later entries the
// program file's icon when it exists, else a computer icon.
void TMainForm::ReloadDestinations() {
    const int keep = FuncCombox->currentIndex();
    FuncCombox->clear();
    ScanDialogModel model(shell->settings());
    QFileIconProvider icons;
    int i = 0;
    for (const auto& item : model.Items()) {
        QIcon icon = style()->standardIcon(i == 0 ? QStyle::SP_DirIcon
                                           : i == 1 ? QStyle::SP_MessageBoxInformation
                                                    : QStyle::SP_ComputerIcon);
        if (i > 1 && !item.program.empty() && QFileInfo::exists(QString::fromStdString(item.program)))
            icon = icons.icon(QFileInfo(QString::fromStdString(item.program)));
        FuncCombox->addItem(icon, QString::fromStdString(item.text));
        ++i;
    }
    if (keep >= 0 && keep < FuncCombox->count()) FuncCombox->setCurrentIndex(keep);
}

void TMainForm::Prepare(const ScanDialogSetup& s) {
    panelButton_ = s.panelButton;
    ReloadDestinations();
    setWindowTitle(T(s.title));
    OkBtn->setText(T(61016));
    CancelBtn->setText(T(61022));
    Pages->setTabText(0, T(61070));
    Pages->setTabText(1, T(10239));
    ScanDialogModel model(shell->settings());
    // A negative selectDestination keeps the current index. The model then combines it with the
    // panel button to choose the entry to select.
    const int current = s.selectDestination >= 0 ? s.selectDestination : FuncCombox->currentIndex();
    FuncCombox->setCurrentIndex(model.SelectionFor(s.panelButton, current));
    FuncCombox->setVisible(s.listVisible);
    FuncCombox->setEnabled(s.listEnabled);
    Pages->setVisible(s.settingsPagesVisible);
    Pages->setTabVisible(0, s.applicationPageShown);
    Pages->setTabVisible(1, s.copyPageShown);
    // The dialog opens on the copy tab when that tab is shown, else on the information tab.
    Pages->setCurrentIndex(s.copyPageShown ? 1 : 0);
    // The copy page is opened only for a nonzero layout, with the device printer's name and
    // position.
    if (s.copyPageShown && s.copyLayout) {
        const int layout = s.copyLayout;
        const copy::DevicePrinter printer = copy::FindDevicePrinter();
        CopyView->Open(shell->settings().file(), layout, printer.name, printer.position);
    }
    // setCurrentIndex does not emit activated, so the information text is refreshed here whenever
    // the list is visible.
    if (s.listVisible) FuncComboxChange();
}

void TMainForm::FuncComboxChange() {
    // An empty list gives index -1, which is read as destination 0.
    const int d = FuncCombox->currentIndex() < 0 ? 0 : FuncCombox->currentIndex();
    const ScanSettings scan = shell->settings().Scan(d);
    const int types[] = {61004, 61005, 61006};
    // Builds five lines: the destination's name, then label and value pairs for image type, size,
    // resolution and folder. Out-of-range settings are clamped, so resolution 7 shows as the last
    // entry, 600 dpi.
    AppInfoLbl->setText(
        QString("%1\n%2: %3\n%4: %5\n%6: %7\n%8: %9")
            .arg(QString::fromStdString(shell->settings().Get(std::to_string(d), "Name")))
            .arg(T(61003))
            .arg(T(types[std::clamp(scan.imageType, 0, 2)]))
            .arg(T(61044))
            .arg(kSizes[std::clamp(scan.scanSize, 0, 4)])
            .arg(T(61045))
            .arg(kResolutions[std::clamp(scan.resolution, 0, 2)])
            .arg(T(61019))
            .arg(QString::fromStdString(scan.filePath)));
    if (d == 1) setWindowTitle(QString::fromStdString(shell->settings().Get("1", "Name", "E-mail")));
    // Selecting destination 1 leaves tab 0's visibility as it was; any other destination shows the
    // tab.
    Pages->setTabVisible(0, d != 1 || Pages->isTabVisible(0));
}

// With the copy tab visible and its form present, OK commits the copy block and closes the dialog
// without scanning.
void TMainForm::OkBtnClick() {
    if (Pages->isTabVisible(1) && CopyView->form()) {
        // The copy page: its OK writes the copy block and closes the dialog.
        CopyView->Ok();
        accept();
        return;
    }
    ScanDialogModel model(shell->settings());
    const int selected = model.Ok(panelButton_, FuncCombox->currentIndex());
    // The mode is read before accept, and the scan starts only after the dialog has closed.
    const bool scan = shell->state().panelMode == PanelMode::ButtonScan;
    accept();
    if (scan) shell->RunScan(selected);
}

}  // namespace tq482::app
