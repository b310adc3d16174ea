/*
 * Builds two Qt dialogs over settings models: TSetupForm edits one destination's or copy block's
 * preferences through a PreferencesModel, and TEditApForm lists the applications through
 * AppListEditor and opens TSetupForm for new or changed rows. Every widget handler writes into the
 * model and then calls Show, which rebuilds all widgets from the model. The model exists only
 * after one of the Open methods has run, so the handlers return early while model_ is empty. After
 * each modal setup run, TEditApForm reads the settings again so that its list and buttons match
 * what was saved.
 */
#include "app/taskloom/setup_forms.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/texts/texts.h"

namespace tq482::app {
namespace {

// Looks up a text-table entry by number as a QString; S and Q convert between the widgets' QString
// and the model's std::string.
QString T(int number) { return QString::fromStdString(Text(number)); }
std::string S(const QString& q) { return q.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Captions of the file type combo in model order; the empty return only covers values outside the
// four enumerators.
const char* FileTypeName(FileType t) {
    switch (t) {
        case FileType::Pdf: return "PDF";
        case FileType::Bmp: return "BMP";
        case FileType::Tiff: return "TIFF";
        case FileType::Jpeg: return "JPEG";
    }
    return "";
}

// Object names let the buttons be found by name; their captions are set at the end of the
// constructor.
QPushButton* Button(const char* name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

TSetupForm::TSetupForm(QWidget* parent) : QDialog(parent) {
    setObjectName("TSetupForm");
    setWindowTitle(T(61030));
    auto* lay = new QVBoxLayout(this);
    // The name fields live on their own widget so Show can hide them as one block in CopyBlock
    // mode.
    NamePage = new QWidget(this);
    auto* names = new QFormLayout(NamePage);
    names->setContentsMargins(0, 0, 0, 0);
    LcdNameEdt = new QLineEdit(NamePage);
    LcdNameEdt->setObjectName("LcdNameEdt");
    ProgNameEdt = new QLineEdit(NamePage);
    ProgNameEdt->setObjectName("ProgNameEdt");
    ProgPathEdt = new QLineEdit(NamePage);
    ProgPathEdt->setObjectName("ProgPathEdt");
    ProgBrowseBtn = Button("ProgBrowseBtn", NamePage);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(ProgPathEdt, 1);
    pathRow->addWidget(ProgBrowseBtn);
    names->addRow(T(61067), LcdNameEdt);
    names->addRow(T(61066), ProgNameEdt);
    names->addRow(T(61065), pathRow);
    lay->addWidget(NamePage);

    auto* settings = new QFormLayout;
    // Kept so Show can hide single rows (file type, folder) with setRowVisible.
    settingsRows_ = settings;
    ImageTypeCombx = new QComboBox(this);
    ImageTypeCombx->setObjectName("ImageTypeCombx");
    // Fixed three entries; their index is the model's imageType.
    ImageTypeCombx->addItems({T(61004), T(61005), T(61006)});
    // The file type, resolution and size combos stay empty here and are filled by Show from the
    // model.
    FileTypeCombx = new QComboBox(this);
    FileTypeCombx->setObjectName("FileTypeCombx");
    ResolutionCombx = new QComboBox(this);
    ResolutionCombx->setObjectName("ResolutionCombx");
    SizeCombx = new QComboBox(this);
    SizeCombx->setObjectName("SizeCombx");
    auto slider = [this](const char* name) {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(name);
        // Both sliders run from -10 to 10, and their labels show the same number.
        s->setRange(-10, 10);
        return s;
    };
    BrightnessBar = slider("BrightnessBar");
    ContrastBar = slider("ContrastBar");
    BrightnessLbl = new QLabel("0", this);
    ContrastLbl = new QLabel("0", this);
    auto* bRow = new QHBoxLayout;
    bRow->addWidget(BrightnessBar, 1);
    bRow->addWidget(BrightnessLbl);
    auto* cRow = new QHBoxLayout;
    cRow->addWidget(ContrastBar, 1);
    cRow->addWidget(ContrastLbl);
    FolderEdt = new QLineEdit(this);
    FolderEdt->setObjectName("FolderEdt");
    // Read-only: the folder changes only through the browse button and SetFolder.
    FolderEdt->setReadOnly(true);
    FolderBrowseBtn = Button("FolderBrowseBtn", this);
    auto* fRow = new QHBoxLayout;
    folderRow_ = fRow;
    fRow->addWidget(FolderEdt, 1);
    fRow->addWidget(FolderBrowseBtn);
    settings->addRow(T(61003), ImageTypeCombx);
    settings->addRow(T(61007), FileTypeCombx);
    settings->addRow(T(61045), ResolutionCombx);
    settings->addRow(T(61044), SizeCombx);
    settings->addRow(T(61031), bRow);
    settings->addRow(T(61032), cRow);
    settings->addRow(T(61019), fRow);
    lay->addLayout(settings);

    auto* buttons = new QHBoxLayout;
    DefaultBtn = Button("DefaultBtn", this);
    OkBtn = Button("OkBtn", this);
    CancelBtn = Button("CancelBtn", this);
    ApplyBtn = Button("ApplyBtn", this);
    buttons->addWidget(DefaultBtn);
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(ApplyBtn);
    lay->addLayout(buttons);
    ProgBrowseBtn->setText(T(61020));
    FolderBrowseBtn->setText(T(61020));
    DefaultBtn->setText(T(61033));
    OkBtn->setText(T(61016));
    CancelBtn->setText(T(61022));
    ApplyBtn->setText(T(61034));
    setMinimumWidth(460);

    // The choosers are std::function members, so they can be replaced before the dialog is used;
    // an empty string means nothing was chosen.
    chooseProgram = [this](const QString& title) { return QFileDialog::getOpenFileName(this, title); };
    chooseFolder = [this](const QString& title) { return QFileDialog::getExistingDirectory(this, title); };

    // Wraps a model update so that it is dropped while Show is filling the widgets or no model is
    // open; otherwise it applies the change and redraws. Example: Show calls
    // BrightnessBar->setValue(3), which emits valueChanged, but filling_ is true so SetBrightness
    // is not called again.
    auto changed = [this](auto apply) {
        return [this, apply](auto... v) {
            if (filling_ || !model_) return;
            apply(v...);
            Show();
        };
    };
    // activated and textEdited fire only on user action, not on setCurrentIndex or setText, so the
    // filling_ guard matters mostly for the sliders.
    connect(ImageTypeCombx, &QComboBox::activated, this, changed([this](int i) { model_->SetImageType(i); }));
    connect(FileTypeCombx, &QComboBox::activated, this, changed([this](int i) { model_->SetFileTypePosition(i); }));
    connect(ResolutionCombx, &QComboBox::activated, this, changed([this](int i) { model_->SetResolution(i); }));
    // The size choice has no setter: it writes scanSize directly and turns Apply on.
    connect(SizeCombx, &QComboBox::activated, this, changed([this](int i) {
                model_->scanSize = i;
                model_->applyEnabled = true;
            }));
    connect(BrightnessBar, &QSlider::valueChanged, this, changed([this](int v) { model_->SetBrightness(v); }));
    connect(ContrastBar, &QSlider::valueChanged, this, changed([this](int v) { model_->SetContrast(v); }));
    connect(LcdNameEdt, &QLineEdit::textEdited, this,
            changed([this](const QString& t) { model_->SetText(SetupField::LcdName, S(t)); }));
    connect(ProgNameEdt, &QLineEdit::textEdited, this,
            changed([this](const QString& t) { model_->SetText(SetupField::ProgramName, S(t)); }));
    connect(ProgPathEdt, &QLineEdit::textEdited, this,
            changed([this](const QString& t) { model_->SetText(SetupField::ProgramPath, S(t)); }));
    connect(ProgBrowseBtn, &QPushButton::clicked, this, [this] {
        const QString f = chooseProgram(T(61071));
        // An empty result (dialog cancelled) leaves the model unchanged.
        if (f.isEmpty() || !model_) return;
        model_->SetText(SetupField::ProgramPath, S(f));
        Show();
    });
    connect(FolderBrowseBtn, &QPushButton::clicked, this, [this] {
        const QString f = chooseFolder(T(61068));
        if (f.isEmpty() || !model_) return;
        model_->SetFolder(S(f));
        Show();
    });
    // Resets the model to its defaults and shows them; nothing is saved until Apply or OK.
    connect(DefaultBtn, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        model_->Default();
        Show();
    });
    connect(ApplyBtn, &QPushButton::clicked, this, [this] { ApplyBtnClick(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    // Cancel closes without calling Apply, so pending model changes are dropped.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TSetupForm::Report(int text) {
    // Model messages are shown as warnings, and nothing is shown while shell is unset.
    if (shell) shell->reporter().ReportText(text, MessageKind::Warning);
}

// Each Open method replaces model_ with a fresh model over the shell's settings, discarding any
// unsaved edits; shell must be set because it is dereferenced.
void TSetupForm::OpenNew() {
    model_ = std::make_unique<PreferencesModel>(shell->settings(), [this](int t) { Report(t); });
    model_->OpenNew(DefaultSaveFolder().string());
    Show();
}

void TSetupForm::OpenEdit(int row) {
    model_ = std::make_unique<PreferencesModel>(shell->settings(), [this](int t) { Report(t); });
    model_->OpenEdit(row);
    Show();
}

void TSetupForm::OpenCopyBlock(int layout, int type) {
    model_ = std::make_unique<PreferencesModel>(shell->settings(), [this](int t) { Report(t); });
    model_->OpenCopyBlock(layout, type);
    Show();
}

// Copies every model field into the widgets; filling_ stays true for the whole pass so signals
// raised by the setters are not written back.
void TSetupForm::Show() {
    filling_ = true;
    const PreferencesModel& m = *model_;
    // Only CopyBlock mode hides the name page, the file type row and the folder row.
    const bool destination = m.mode != SetupMode::CopyBlock;
    NamePage->setVisible(destination);
    LcdNameEdt->setText(Q(m.lcdName));
    LcdNameEdt->setEnabled(m.lcdNameEnabled);
    ProgNameEdt->setText(Q(m.programName));
    // When showsDefaultPath is set, the field shows the literal "Default" instead of the stored
    // path.
    ProgPathEdt->setText(m.showsDefaultPath ? "Default" : Q(m.programPath));
    ProgPathEdt->setEnabled(m.programPathEnabled);
    ProgBrowseBtn->setEnabled(m.programPathEnabled);
    ImageTypeCombx->setCurrentIndex(m.imageType);
    ImageTypeCombx->setEnabled(m.imageTypeEnabled);
    // Rebuilt from m.fileTypes on every pass, so fileTypePos always indexes the current list.
    FileTypeCombx->clear();
    for (FileType t : m.fileTypes) FileTypeCombx->addItem(FileTypeName(t));
    FileTypeCombx->setCurrentIndex(m.fileTypePos);
    FileTypeCombx->setEnabled(m.fileTypeEnabled);
    settingsRows_->setRowVisible(FileTypeCombx, m.fileTypeVisible && destination);
    ResolutionCombx->clear();
    // Entry i is 150 shifted left by i: 0 gives 150 dpi, 1 gives 300, 2 gives 600; m.resolution
    // indexes this list.
    for (int i = 0; i < m.resolutionCount; ++i) ResolutionCombx->addItem(QString("%1 dpi").arg(150 << i));
    ResolutionCombx->setCurrentIndex(m.resolution);
    SizeCombx->clear();
    // Four size entries taken from consecutive text numbers; scanSize is an index into them.
    for (int t = 61185; t <= 61188; ++t) SizeCombx->addItem(T(t));
    SizeCombx->setCurrentIndex(m.scanSize);
    BrightnessBar->setValue(m.brightness);
    ContrastBar->setValue(m.contrast);
    ContrastBar->setEnabled(m.contrastEnabled);
    BrightnessLbl->setText(QString::number(m.brightness));
    ContrastLbl->setText(QString::number(m.contrast));
    FolderEdt->setText(Q(m.folder));
    FolderBrowseBtn->setEnabled(m.folderBrowseEnabled);
    settingsRows_->setRowVisible(folderRow_, destination);
    ApplyBtn->setEnabled(m.applyEnabled);
    // Focus is moved only for the LCD name field; other focus values leave it where it is.
    if (m.focus == SetupField::LcdName) LcdNameEdt->setFocus();
    // Hidden or shown rows change the needed height, so the dialog is resized to fit.
    adjustSize();
    filling_ = false;
}

void TSetupForm::ApplyBtnClick() {
    if (!model_) return;
    // The result of Apply is not checked here; Show then reflects whatever state the model is in,
    // including applyEnabled.
    model_->Apply();
    Show();
}

void TSetupForm::OkBtnClick() {
    if (!model_) return;
    // Apply runs only when there are pending changes; if it fails, the dialog stays open with the
    // model redrawn, and with no changes OK closes at once.
    if (model_->applyEnabled && !model_->Apply()) {
        Show();
        return;
    }
    accept();
}

// Keeps a reference to the one setup dialog, which it reuses for both new and modified rows.
TEditApForm::TEditApForm(TSetupForm& setup, QWidget* parent) : QDialog(parent), setup_(setup) {
    setObjectName("TEditApForm");
    setWindowTitle(T(61050));
    auto* lay = new QVBoxLayout(this);
    ApListView = new QTreeWidget(this);
    ApListView->setObjectName("ApListView");
    ApListView->setRootIsDecorated(false);
    ApListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ApListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Five columns in the order Fill builds each row's string list.
    ApListView->setHeaderLabels({T(61025), T(61024), T(61003), T(61044), T(61045)});
    lay->addWidget(ApListView, 1);
    auto* buttons = new QHBoxLayout;
    NewBtn = Button("NewBtn", this);
    ModifyBtn = Button("ModifyBtn", this);
    DeleteBtn = Button("DeleteBtn", this);
    OkBtn = Button("OkBtn", this);
    NewBtn->setText(T(61301));
    ModifyBtn->setText(T(61028));
    DeleteBtn->setText(T(61027));
    OkBtn->setText(T(61016));
    buttons->addWidget(NewBtn);
    buttons->addWidget(ModifyBtn);
    buttons->addWidget(DeleteBtn);
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    lay->addLayout(buttons);
    resize(560, 340);
    // The default asks through a Yes/No message box; only Yes counts as consent.
    confirmDelete = [this] {
        return QMessageBox::question(this, "Taskloom", T(61069), QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    connect(ApListView, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* it) { SelectRow(ApListView->indexOfTopLevelItem(it)); });
    // A double-click selects the row first so that ModifyBtnClick sees it as current.
    connect(ApListView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it) {
        SelectRow(ApListView->indexOfTopLevelItem(it));
        ModifyBtnClick();
    });
    connect(NewBtn, &QPushButton::clicked, this, [this] { NewBtnClick(); });
    connect(ModifyBtn, &QPushButton::clicked, this, [this] { ModifyBtnClick(); });
    connect(DeleteBtn, &QPushButton::clicked, this, [this] { DeleteBtnClick(); });
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TEditApForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Each time the editor appears, copyLayout in the shell state is reset and the list is rebuilt
    // from the settings.
    if (shell) shell->state().copyLayout = 0;
    Fill();
}

// A new AppListEditor is built over the settings on each call; clearing the list drops the
// selection, so Modify and Delete start disabled until a row is picked.
void TEditApForm::Fill() {
    ApListView->clear();
    AppListEditor editor(shell->settings());
    for (const EditorRow& r : editor.Rows())
        ApListView->addTopLevelItem(new QTreeWidgetItem(
            QStringList{Q(r.caption), Q(r.display), T(r.imageTypeText), Q(r.size), Q(r.resolution)}));
    for (int c = 0; c < 5; ++c) ApListView->resizeColumnToContents(c);
    ModifyBtn->setEnabled(false);
    DeleteBtn->setEnabled(false);
    NewBtn->setEnabled(editor.CanAddNew());
}

void TEditApForm::SelectRow(int row) {
    ApListView->setCurrentItem(ApListView->topLevelItem(row));
    // The editor decides for each row whether it may be modified or removed.
    const EditorButtons b = AppListEditor(shell->settings()).Select(row);
    ModifyBtn->setEnabled(b.modify);
    DeleteBtn->setEnabled(b.remove);
}

void TEditApForm::NewBtnClick() {
    // Checked again because the method is public and can run while the button state is out of
    // date.
    if (!AppListEditor(shell->settings()).CanAddNew()) return;
    setup_.OpenNew();
    setup_.exec();
    Fill();
}

void TEditApForm::ModifyBtnClick() {
    // indexOfTopLevelItem gives -1 when nothing is current.
    const int row = ApListView->indexOfTopLevelItem(ApListView->currentItem());
    if (row < 0) return;
    setup_.OpenEdit(row);
    setup_.exec();
    // Fill clears the selection, so the same row is selected again; Delete is then disabled after
    // the edit even if the row permits it.
    Fill();
    SelectRow(row);
    DeleteBtn->setEnabled(false);
}

void TEditApForm::DeleteBtnClick() {
    const int row = ApListView->indexOfTopLevelItem(ApListView->currentItem());
    AppListEditor editor(shell->settings());
    // Short-circuiting means the confirmation is asked only for a valid, removable row.
    if (row < 0 || !editor.Select(row).remove || !confirmDelete()) return;
    editor.Delete(row);
    Fill();
}

}  // namespace tq482::app
