/*
 * Builds the button panel and its notification-area icon, and turns mouse activity on the rows
 * into calls on the shell. Each PanelRow is a plain widget whose click, configure, hover and leave
 * behaviour comes from function members. The constructor only lays out widgets and icons; Start
 * fills in those members once the shell pointer is set. Hover reports go from a row through
 * HoverAt into Hover, which stores the highlight and redraws the markers and headers. When a tray
 * exists, Timer1 hides the panel after a delay: Start arms it at 10 s, the first show shortens it
 * to 1 s, and each later show restores 10 s.
 */
#include "app/taskloom/logo_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/texts/texts.h"

namespace tq482::app {
namespace {

// Converts the numbered text into a QString for widget captions and tooltips.
QString T(int number) { return QString::fromStdString(Text(number)); }

// Renders one of the current style's standard icons at a square size, 32 pixels unless a size is
// given. It is used wherever no program icon applies.
QPixmap StdIcon(QStyle::StandardPixmap which, int size = 32) {
    return QApplication::style()->standardIcon(which).pixmap(size, size);
}

// A section header is a bold label two points larger than its inherited font. Start sets its text
// later, so the header stays blank until then.
QLabel* Header(const QString& name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    l->setFont(f);
    return l;
}

}  // namespace

// Paints the 64-by-64 program icon by hand on a transparent pixmap, so neither the tray nor the
// windows need an image file. It draws a rounded rectangle, a lighter rectangle across its top
// edge, a small green circle and a white bar.
QIcon TaskloomIcon() {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2f, 0x5d, 0x8a));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(4, 14, 56, 40, 8, 8);
    p.setBrush(QColor(0xf2, 0xf2, 0xf2));
    p.drawRect(14, 6, 36, 16);
    p.setBrush(QColor(0x9b, 0xd1, 0x6b));
    p.drawEllipse(44, 38, 8, 8);
    p.setBrush(Qt::white);
    p.drawRect(14, 44, 24, 4);
    return QIcon(pm);
}

// Hover attributes and mouse tracking make enterEvent and leaveEvent fire. The marker, icon and
// label sit left to right, and the label takes the spare width through stretch 1.
PanelRow::PanelRow(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(6, 3, 6, 3);
    // The marker uses the same accent colour that Hover gives to lit headers, and it starts
    // hidden.
    marker = new QLabel(QString::fromUtf8("\u25B6"), this);
    marker->setObjectName(name + "B");
    marker->setFixedWidth(12);
    marker->setStyleSheet("color: #1c5fa8;");
    QSizePolicy keep = marker->sizePolicy();
    keep.setRetainSizeWhenHidden(true);  // rows do not shift when the marker shows
    marker->setSizePolicy(keep);
    marker->setVisible(false);
    lay->addWidget(marker);
    icon = new QLabel(this);
    icon->setFixedSize(32, 32);
    label = new QLabel(this);
    lay->addWidget(icon);
    lay->addWidget(label, 1);
    // Auto-fill makes the Window colour that enterEvent sets actually paint the row's background.
    setAutoFillBackground(true);
}

// A click counts only when the left button is released with the pointer still inside the row, so
// pressing and dragging off cancels it. The base handler runs first, and an unset onClick is
// skipped.
void PanelRow::mouseReleaseEvent(QMouseEvent* e) {
    QWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick();
}

// Without a configure hook there is no context menu at all. Otherwise configure runs only when
// exec returns the one action, so dismissing the menu does nothing.
void PanelRow::contextMenuEvent(QContextMenuEvent* e) {
    if (!configure) return;
    QMenu menu(this);
    QAction* a = menu.addAction(T(61046));
    a->setObjectName("Configuration");
    if (menu.exec(e->globalPos()) == a) configure();
}

// Entering tints the row's background light blue and then reports the hover. leaveEvent undoes the
// tint by setting a default-constructed palette.
void PanelRow::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xdc, 0xe8, 0xf5));
    setPalette(pal);
    if (onHover) onHover();
}

void PanelRow::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    setPalette(QPalette());
    if (onLeave) onLeave();
}

// Only builds widgets and icons; captions, click hooks and the tray icon wait for Start because
// they need the shell. The window keeps a fixed size of 577 by 433.
TLogoForm::TLogoForm(bool tray) : trayAvailable(tray) {
    setObjectName("TLogoForm");
    setWindowTitle("Taskloom");
    setWindowIcon(TaskloomIcon());
    setFixedSize(577, 433);
    setMouseTracking(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 12);

    ScanLbl = Header("ScanLbl", this);
    root->addWidget(ScanLbl);
    auto* scan = new QGridLayout;
    BtnImg1 = new PanelRow("BtnImg1", this);
    BtnImg2 = new PanelRow("BtnImg2", this);
    BtnImg1->label->setObjectName("SendMailLbl");
    BtnImg2->label->setObjectName("SendFileLbl");
    scan->addWidget(BtnImg1, 0, 0);
    scan->addWidget(BtnImg2, 1, 0);
    // The three user rows get the object names BtnImg4 to BtnImg6 and fill the second grid column,
    // beside the two fixed scan rows.
    for (int i = 0; i < 3; ++i) {
        UserRows[i] = new PanelRow(QString("BtnImg%1").arg(i + 4), this);
        UserRows[i]->label->setObjectName(QString("lbl%1").arg(i + 4));
        scan->addWidget(UserRows[i], i, 1);
    }
    root->addLayout(scan);

    CopyLbl = Header("CopyLbl", this);
    root->addWidget(CopyLbl);
    auto* copy = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        CopyRows[i] = new PanelRow(QString("CTo%1Img").arg(i + 1), this);
        copy->addWidget(CopyRows[i]);
    }
    root->addLayout(copy);

    MFPLbl = Header("MFPLbl", this);
    root->addWidget(MFPLbl);
    auto* mfp = new QHBoxLayout;
    ScanToImgB = new PanelRow("ScanToImgB", this);
    ScanToImgB->label->setObjectName("ScanToLbl");
    FaxImage = new PanelRow("FaxImage", this);
    FaxImage->label->setObjectName("FaxLbl");
    // The fax row starts hidden; SetConnectionCaption shows it for one caption number only.
    FaxImage->hide();
    mfp->addWidget(ScanToImgB);
    mfp->addWidget(FaxImage);
    mfp->addStretch(1);
    auto* exit = new QPushButton(this);
    exit->setObjectName("ExitBtn");
    ExitBtn = exit;
    mfp->addWidget(exit);
    root->addLayout(mfp);
    root->addStretch(1);
    // With a tray, the panel is left through the tray menu's Exit1; without one, this button is
    // shown instead.
    exit->setVisible(!trayAvailable);

    BtnImg1->icon->setPixmap(StdIcon(QStyle::SP_MessageBoxInformation));
    BtnImg2->icon->setPixmap(StdIcon(QStyle::SP_DirIcon));
    ScanToImgB->icon->setPixmap(StdIcon(QStyle::SP_FileDialogDetailedView));
    FaxImage->icon->setPixmap(StdIcon(QStyle::SP_DriveNetIcon));
    for (int i = 0; i < 3; ++i) CopyRows[i]->icon->setPixmap(StdIcon(QStyle::SP_FileDialogListView));

    // The tray entries are created with empty text and Start fills them in. The version line keeps
    // its fixed text, and Start connects no handler to it.
    TrayMenu = new QMenu(this);
    ShowWindow1 = TrayMenu->addAction("");
    HideWindow1 = TrayMenu->addAction("");
    ConnectScanner1 = TrayMenu->addAction("");
    Version1 = TrayMenu->addAction("TASKLOOM Ver 1.8.8");
    TrayMenu->addSeparator();
    Exit1 = TrayMenu->addAction("");
    ShowWindow1->setObjectName("ShowWindow1");
    HideWindow1->setObjectName("HideWindow1");
    ConnectScanner1->setObjectName("ConnectScanner1");
    Exit1->setObjectName("Exit1");
    QFont bold = ShowWindow1->font();
    bold.setBold(true);
    ShowWindow1->setFont(bold);  // the default item

    // The timer repeats, but its handler stops it at the first timeout, so each start gives at
    // most one hide. With no tray, the timeout only stops the timer.
    Timer1.setSingleShot(false);
    QObject::connect(&Timer1, &QTimer::timeout, this, [this] {
        Timer1.stop();
        if (trayAvailable) hide();
    });
}

// Requires shell to be set, because every hook installed here dereferences it when fired. Sets the
// captions, wires the rows to the shell, connects the tray menu and, with a tray, creates the tray
// icon; it ends by starting Timer1 at 10 s.
void TLogoForm::Start() {
    MFPLbl->setText(T(10238));
    CopyLbl->setText(T(10239));
    ScanLbl->setText(T(10240));
    BtnImg1->label->setText(T(10241));
    BtnImg2->label->setText(T(10242));
    // User rows get a common caption here; RefreshUserRows later adds each row's name on a second
    // line.
    for (auto* r : UserRows) r->label->setText(T(10243));
    ScanToImgB->label->setText(T(10244));
    FaxImage->label->setText(T(61099));
    ScanToImgB->setToolTip(T(61050));
    for (int i = 0; i < 3; ++i) {
        CopyRows[i]->setToolTip(T(61051 + i));
        CopyRows[i]->label->setText(T(61051 + i));
    }
    BtnImg1->setToolTip(T(61054));
    BtnImg2->setToolTip(T(61043));
    for (auto* r : UserRows) r->setToolTip(T(61055));
    ShowWindow1->setText(T(61047));
    HideWindow1->setText(T(61048));
    ConnectScanner1->setText(T(61073));
    Exit1->setText(T(61049));
    static_cast<QPushButton*>(ExitBtn)->setText(T(61049));

    BtnImg1->onClick = [this] { shell->MailRowClick(); };
    BtnImg2->onClick = [this] { shell->FileRowClick(); };
    BtnImg1->configure = [this] { shell->ConfigurationMenuClick(ConfigMenu::Email); };
    BtnImg2->configure = [this] { shell->ConfigurationMenuClick(ConfigMenu::File); };
    // Row i of each group maps by position. User rows go to destinations 4, 5 and 6 and their
    // menus; copy rows go to layouts 1, 2 and 4 and their menus, so the third copy row calls
    // CopyRowClick(4). The captures copy the values, so no lambda refers to these local arrays.
    const ConfigMenu userMenus[] = {ConfigMenu::User4, ConfigMenu::User5, ConfigMenu::User6};
    const ConfigMenu copyMenus[] = {ConfigMenu::Copy1, ConfigMenu::Copy2, ConfigMenu::Copy4};
    const int layouts[] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        UserRows[i]->onClick = [this, i] { shell->UserRowClick(4 + i); };
        UserRows[i]->configure = [this, m = userMenus[i]] { shell->ConfigurationMenuClick(m); };
        UserRows[i]->onHover = [this, i] { Hover(HoverAt(PanelRegion::ScanRow, 4 + i)); };
        CopyRows[i]->onClick = [this, l = layouts[i]] { shell->CopyRowClick(l); };
        CopyRows[i]->configure = [this, m = copyMenus[i]] { shell->ConfigurationMenuClick(m); };
        CopyRows[i]->onHover = [this, i] { Hover(HoverAt(PanelRegion::CopyRow, 1 + i)); };
    }
    // The scan-row numbers used for hovers (1, 2 and 4 to 6) are the same ones Hover matches
    // against scanNumbers.
    BtnImg1->onHover = [this] { Hover(HoverAt(PanelRegion::ScanRow, 1)); };
    BtnImg2->onHover = [this] { Hover(HoverAt(PanelRegion::ScanRow, 2)); };
    ScanToImgB->onClick = [this] { shell->ScanToSettingClick(true); };
    ScanToImgB->configure = [this] { shell->ScanToSettingClick(false); };
    ScanToImgB->onHover = [this] { Hover(HoverAt(PanelRegion::ScanToSetting)); };
    // Every row except the fax row clears the highlight to the background when the pointer leaves
    // it.
    for (PanelRow* r : {BtnImg1, BtnImg2, UserRows[0], UserRows[1], UserRows[2], CopyRows[0], CopyRows[1],
                        CopyRows[2], ScanToImgB})
        r->onLeave = [this] { Hover(HoverAt(PanelRegion::Background)); };
    FaxImage->onClick = [this] { shell->FaxIconClick(); };
    QObject::connect(static_cast<QPushButton*>(ExitBtn), &QPushButton::clicked, this, [this] { shell->Exit(); });

    QObject::connect(ShowWindow1, &QAction::triggered, this, [this] { ShowPanel(); });
    // The tray menu hides the panel only when a tray exists to bring it back.
    QObject::connect(HideWindow1, &QAction::triggered, this, [this] {
        if (isVisible() && trayAvailable) hide();
    });
    QObject::connect(Exit1, &QAction::triggered, this, [this] { shell->Exit(); });
    if (trayAvailable) {
        Tray = new QSystemTrayIcon(TaskloomIcon(), this);
        Tray->setToolTip("Taskloom");
        Tray->setContextMenu(TrayMenu);
        // A single click or a double click on the tray icon brings the panel up; other activation
        // reasons, such as the context menu, are left to Qt.
        QObject::connect(Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) ShowPanel();
        });
        Tray->show();
    }
    Timer1.setInterval(10000);
    Timer1.start();
}

// Runs once, from the first showEvent. The user rows get their names and icons, and the file row's
// tooltip shows destination 0's folder. The 1 s interval makes the panel hide soon after it first
// appears when a tray exists.
void TLogoForm::FirstShow() {
    RefreshUserRows();
    const std::string folder = shell->settings().Scan(0).filePath;
    BtnImg2->setToolTip(QString::fromStdString(folder));
    Timer1.setInterval(1000);
}

// Takes the shell's user rows, which must number at least three, and picks each row's icon.
// Destination 0 reuses the file row's pixmap and destination 1 the e-mail row's. Other
// destinations use the program file's icon if the path exists, else a computer icon, so
// destination 3 with a missing program gets the computer icon.
void TLogoForm::RefreshUserRows() {
    const auto rows = shell->RefreshUserRows();
    QFileIconProvider icons;
    for (int i = 0; i < 3; ++i) {
        const UserRow& r = rows[i];
        UserRows[i]->label->setText(T(10243) + "\n" + QString::fromStdString(r.name));
        QPixmap pm;
        if (r.destination == 0) {
            pm = BtnImg2->icon->pixmap();
        } else if (r.destination == 1) {
            pm = BtnImg1->icon->pixmap();
        } else if (!r.program.empty() && QFileInfo::exists(QString::fromStdString(r.program))) {
            pm = icons.icon(QFileInfo(QString::fromStdString(r.program))).pixmap(32, 32);
        } else {
            pm = StdIcon(QStyle::SP_ComputerIcon);
        }
        UserRows[i]->icon->setPixmap(pm);
    }
}

void TLogoForm::SetConnectionCaption(int text) {
    ConnectScanner1->setText(T(text));
    // The phone book is the device's: its icon shows while the scanner is ready.
    FaxImage->setVisible(text == 61074);
}

// showNormal restores a minimized or hidden panel; raise and activateWindow then bring it to the
// front with focus.
void TLogoForm::ShowPanel() {
    showNormal();
    raise();
    activateWindow();
}

// Stores the highlight so mouseMoveEvent can tell whether anything is lit, then recomputes every
// marker. A marker shows only when the region matches and the row number equals that row's number,
// so at most one marker is visible. Each of the three headers takes the accent colour from its own
// flag.
void TLogoForm::Hover(const PanelHighlight& h) {
    highlight_ = h;
    PanelRow* scanRows[] = {BtnImg1, BtnImg2, UserRows[0], UserRows[1], UserRows[2]};
    const int scanNumbers[] = {1, 2, 4, 5, 6};
    for (int i = 0; i < 5; ++i)
        scanRows[i]->marker->setVisible(h.region == PanelRegion::ScanRow && h.row == scanNumbers[i]);
    for (int i = 0; i < 3; ++i) CopyRows[i]->marker->setVisible(h.region == PanelRegion::CopyRow && h.row == i + 1);
    const char* lit = "color: #1c5fa8;";
    ScanLbl->setStyleSheet(h.scanHeader ? lit : "");
    CopyLbl->setStyleSheet(h.copyHeader ? lit : "");
    MFPLbl->setStyleSheet(h.mfpHeader ? lit : "");
    ScanToImgB->label->setStyleSheet(h.scanToImage ? "" : "font-weight: bold;");
}

// Any mouse move that reaches the form clears a lit highlight back to the background. The region
// check avoids restyling every widget on each move once nothing is lit.
void TLogoForm::mouseMoveEvent(QMouseEvent* e) {
    QWidget::mouseMoveEvent(e);
    if (highlight_.region != PanelRegion::Background) Hover(HoverAt(PanelRegion::Background));
}

// The close is always ignored, so the window object survives. With a tray the panel just hides;
// without one the shell is asked to exit, a step skipped while the shell is still unset.
void TLogoForm::closeEvent(QCloseEvent* e) {
    // Closing only hides the panel to the notification area.
    if (trayAvailable) {
        e->ignore();
        hide();
    } else {
        e->ignore();
        if (shell) shell->Exit();
    }
}

// The first show after startup clears the shared flag and runs FirstShow once; every later show
// restores the 10 s interval. The timer restarts only with a tray, so without one the panel is
// never hidden by the timer.
void TLogoForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!shell) return;
    if (shell->state().firstShow) {
        shell->state().firstShow = false;
        FirstShow();
    } else {
        Timer1.setInterval(10000);
    }
    if (trayAvailable) Timer1.start();
}

// Paints a light vertical gradient over the whole form before the base handler runs, so child
// widgets draw on top of it.
void TLogoForm::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0xf7, 0xf9, 0xfc));
    g.setColorAt(1, QColor(0xe3, 0xea, 0xf2));
    p.fillRect(rect(), g);
    QWidget::paintEvent(e);
}

}  // namespace tq482::app
