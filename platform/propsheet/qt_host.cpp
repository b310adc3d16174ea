// The property-sheet host on Qt 6 Widgets. Each page's controls are built
// from its template; every user action goes to the page model as a command,
// after which the page's controls are set again from the model's state (with
// their signals blocked, so showing a value never counts as an action).
// Controls carry "ctl<id>" as object name; the buttons "ok", "cancel",
// "apply".
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <map>

#include "platform/propsheet/propsheet.h"

namespace ps = tq482::propsheet;

namespace {

// UTF-16 passes both ways without re-encoding; U reads the QString's own buffer for s.size() code
// units.
QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string U(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

// Dialog units to pixels (the dialog font's average character cell).
int Dx(int du) { return du * 3 / 2; }
// Example: a template 100 units wide and 40 high becomes 150 by 65 pixels.
int Dy(int du) { return du * 13 / 8; }

// An owner-drawn control: white, then whatever the page paints.
class Picture : public QWidget {
public:
    Picture(ps::Page& page, int id, QWidget* parent) : QWidget(parent), page_(page), id_(id) {}

protected:
    void paintEvent(QPaintEvent*) override {
        // A fresh white image is made for each paint, so nothing from an earlier paint remains
        // under what the page draws.
        QImage img(width(), height(), QImage::Format_RGB32);
        img.fill(Qt::white);
        // RGB32 stores four bytes per pixel, so a row's byte length over 4 is the stride in
        // pixels, which may exceed the width.
        const ps::PaintTarget t{reinterpret_cast<uint32_t*>(img.bits()), img.width(), img.height(),
                                static_cast<int>(img.bytesPerLine() / 4)};
        page_.Paint(id_, t);
        QPainter(this).drawImage(0, 0, img);
    }

private:
    ps::Page& page_;
    int id_;
};

// One page's widgets, built once from the template and then kept in step with the model by Sync.
// controls_ maps each non-zero control id to its widget. With a dialog, buttons 1 and 2 become
// that dialog's OK and Cancel.
class PageView : public QWidget {
public:
    PageView(ps::Page& page, ps::SheetServices& services, QWidget* parent, QDialog* dialog = nullptr)
        : QWidget(parent), page_(page), services_(services), dialog_(dialog) {
        const ps::PageTemplate& t = page.Template();
        setMinimumSize(Dx(t.width), Dy(t.height));
        for (const ps::ControlTemplate& c : t.controls) Build(c);
        // Initial values come from the model before the page is shown.
        Sync();
    }

    void Sync() {
        for (auto& [id, w] : controls_) {
            const ps::ControlState s = page_.State(id);
            // Signals are blocked while the model's values are written, so setChecked,
            // setCurrentIndex and the like never come back as commands.
            const QSignalBlocker block(w);
            w->setEnabled(s.enabled);
            w->setVisible(s.visible);
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) b->setChecked(s.value != 0);
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                // Text is only replaced when it differs, since setText would move the cursor to
                // the end on every sync after a keystroke.
                if (e->text() != Q(s.text)) e->setText(Q(s.text));
                if (s.maxLength > 0) e->setMaxLength(s.maxLength);
            }
            if (auto* cb = qobject_cast<QComboBox*>(w)) {
                // The combo's entries are rebuilt only when their count changes; a list box below
                // is always cleared and refilled.
                if (cb->count() != static_cast<int>(s.items.size())) {
                    cb->clear();
                    for (const auto& item : s.items) cb->addItem(Q(item));
                }
                cb->setCurrentIndex(s.value);
            }
            if (auto* lw = qobject_cast<QListWidget*>(w)) {
                lw->clear();
                for (const auto& item : s.items) lw->addItem(Q(item));
                lw->setCurrentRow(s.value);
            }
            if (auto* sb = qobject_cast<QScrollBar*>(w)) {
                sb->setRange(s.minimum, s.maximum);
                sb->setValue(s.value);
            }
            // Labels and plain buttons keep their template caption while the model's text is
            // empty.
            if (auto* l = qobject_cast<QLabel*>(w); l && !s.text.empty()) l->setText(Q(s.text));
            if (auto* pb = qobject_cast<QPushButton*>(w); pb && !pb->isCheckable() && !s.text.empty())
                pb->setText(Q(s.text));
            // Owner-drawn controls are only scheduled for a repaint, which asks the page to paint
            // again.
            if (dynamic_cast<Picture*>(w)) w->update();
        }
    }

    QWidget* Control(int id) const {
        auto it = controls_.find(id);
        return it == controls_.end() ? nullptr : it->second;
    }

private:
    void Send(int id, ps::ControlEvent event, int value, const std::u16string& text = {}) {
        // A command that changed the settings enables Apply and resyncs every view through
        // Changed. This view is synced either way, since a command can change what the controls
        // show.
        if (page_.Command(id, event, value, text)) services_.Changed();
        Sync();
    }

    void Build(const ps::ControlTemplate& c) {
        const QRect r(Dx(c.x), Dy(c.y), Dx(c.width), Dy(c.height));
        QWidget* w = nullptr;
        const int id = c.id;
        switch (c.kind) {
            case ps::ControlKind::Label: w = new QLabel(Q(c.text), this); break;
            // Lowered so the group box stays behind controls built before it.
            case ps::ControlKind::Group: w = new QGroupBox(Q(c.text), this); w->lower(); break;
            case ps::ControlKind::Radio:
            case ps::ControlKind::Check: {
                QAbstractButton* b = c.kind == ps::ControlKind::Radio
                                         ? static_cast<QAbstractButton*>(new QRadioButton(Q(c.text), this))
                                         : new QCheckBox(Q(c.text), this);
                // Qt is kept from unchecking sibling radios itself; the checked state shown is the
                // model's, set back by Sync after each click.
                b->setAutoExclusive(false);
                connect(b, &QAbstractButton::clicked, this,
                        [this, id](bool on) { Send(id, ps::ControlEvent::Clicked, on ? 1 : 0); });
                w = b;
                break;
            }
            case ps::ControlKind::Edit: {
                auto* e = new QLineEdit(this);
                connect(e, &QLineEdit::textEdited, this,
                        [this, id](const QString& t) { Send(id, ps::ControlEvent::Changed, 0, U(t)); });
                connect(e, &QLineEdit::editingFinished, this,
                        [this, id] { Send(id, ps::ControlEvent::FocusLost, 0); });
                w = e;
                break;
            }
            case ps::ControlKind::UpDown: {
                auto* box = new QWidget(this);
                auto* up = new QToolButton(box);
                auto* down = new QToolButton(box);
                up->setArrowType(Qt::UpArrow);
                down->setArrowType(Qt::DownArrow);
                up->setGeometry(0, 0, r.width(), r.height() / 2);
                down->setGeometry(0, r.height() / 2, r.width(), r.height() - r.height() / 2);
                // The arrows send the model's current value plus or minus one: from 5, up sends
                // Changed with 6. Any limit is left to the model.
                connect(up, &QToolButton::clicked, this,
                        [this, id] { Send(id, ps::ControlEvent::Changed, page_.State(id).value + 1); });
                connect(down, &QToolButton::clicked, this,
                        [this, id] { Send(id, ps::ControlEvent::Changed, page_.State(id).value - 1); });
                w = box;
                break;
            }
            case ps::ControlKind::ComboList: {
                auto* cb = new QComboBox(this);
                // activated fires only for a user's choice, not for setCurrentIndex.
                connect(cb, &QComboBox::activated, this, [this, id](int i) { Send(id, ps::ControlEvent::Changed, i); });
                w = cb;
                break;
            }
            case ps::ControlKind::ListBox: {
                auto* lw = new QListWidget(this);
                // currentRowChanged also fires when Sync clears and refills the list; the signal
                // blocker keeps that from becoming a command.
                connect(lw, &QListWidget::currentRowChanged, this,
                        [this, id](int i) { Send(id, ps::ControlEvent::Changed, i); });
                w = lw;
                break;
            }
            case ps::ControlKind::ScrollBar: {
                auto* sb = new QScrollBar(Qt::Horizontal, this);
                sb->setSingleStep(1);
                sb->setPageStep(10);
                // Slider actions map onto ScrollCode, and any other action is ignored. The
                // position goes as decimal digits in the text: position 42 sends "42".
                connect(sb, &QScrollBar::actionTriggered, this, [this, id, sb](int action) {
                    int code = -1;
                    switch (action) {
                        case QAbstractSlider::SliderSingleStepSub: code = ps::kLineLeft; break;
                        case QAbstractSlider::SliderSingleStepAdd: code = ps::kLineRight; break;
                        case QAbstractSlider::SliderPageStepSub: code = ps::kPageLeft; break;
                        case QAbstractSlider::SliderPageStepAdd: code = ps::kPageRight; break;
                        case QAbstractSlider::SliderToMinimum: code = ps::kLeft; break;
                        case QAbstractSlider::SliderToMaximum: code = ps::kRight; break;
                        case QAbstractSlider::SliderMove: code = ps::kThumbTrack; break;
                        default: return;
                    }
                    const QString pos = QString::number(sb->sliderPosition());
                    // Queued, so the slider finishes applying its action before Send and Sync
                    // write the model's value back into it.
                    QMetaObject::invokeMethod(this, [this, id, code, pos] {
                        Send(id, ps::ControlEvent::Scroll, code, U(pos));
                    }, Qt::QueuedConnection);
                });
                w = sb;
                break;
            }
            case ps::ControlKind::Button: {
                auto* b = new QPushButton(Q(c.text), this);
                // In a dialog, id 1 is OK and the page's DialogOk decides. A refusal moves the
                // focus to the control the page names instead of closing.
                if (id == 1 && dialog_) {
                    b->setObjectName(QStringLiteral("ok"));
                    b->setDefault(true);
                    connect(b, &QPushButton::clicked, this, [this] {
                        if (page_.DialogOk()) {
                            dialog_->accept();
                        } else if (QWidget* f = Control(page_.FocusControl())) {
                            f->setFocus();
                        }
                    });
                } else if (id == 2 && dialog_) {
                    b->setObjectName(QStringLiteral("cancel"));
                    // Cancel closes the dialog without telling the page.
                    connect(b, &QPushButton::clicked, dialog_, &QDialog::reject);
                } else {
                    connect(b, &QPushButton::clicked, this, [this, id] { Send(id, ps::ControlEvent::Clicked, 0); });
                }
                w = b;
                break;
            }
            case ps::ControlKind::Link: {
                auto* b = new QPushButton(Q(c.text), this);
                b->setFlat(true);
                b->setCursor(Qt::PointingHandCursor);
                b->setStyleSheet(QStringLiteral("color: #0000ff; text-decoration: underline; border: none; text-align: left;"));
                connect(b, &QPushButton::clicked, this, [this, id] { Send(id, ps::ControlEvent::Clicked, 0); });
                w = b;
                break;
            }
            case ps::ControlKind::OwnerDraw: w = new Picture(page_, id, this); break;
        }
        // A drop-down list's template height includes its opened list.
        w->setGeometry(c.kind == ps::ControlKind::ComboList ? QRect(r.x(), r.y(), r.width(), std::min(r.height(), Dy(14))) : r);
        // Controls with id 0 get no object name and are never synced or focused. Names already
        // set, such as "ok", are kept.
        if (id != 0) {
            if (w->objectName().isEmpty()) w->setObjectName(QStringLiteral("ctl%1").arg(id));
            controls_[id] = w;
        }
    }

    ps::Page& page_;
    ps::SheetServices& services_;
    QDialog* dialog_;
    std::map<int, QWidget*> controls_;
};

// The tabbed sheet is both the window and the services its pages use. It routes tab switches, OK,
// Cancel and Apply to the pages as notifications. A page that refuses KillActive keeps its tab,
// keeps the sheet open on OK and stops Apply.
class Sheet : public QDialog, public ps::SheetServices {
public:
    explicit Sheet(ps::SheetRequest& request) : request_(request) {
        setWindowTitle(Q(request.title));
        setObjectName(QStringLiteral("propertySheet"));
        auto* layout = new QVBoxLayout(this);
        tabs_ = new QTabWidget(this);
        tabs_->setObjectName(QStringLiteral("tabs"));
        layout->addWidget(tabs_);
        // Every page gets its services before any view is built, because building a view already
        // asks the pages for their state.
        for (ps::Page* page : request.pages) page->Init(this);
        for (ps::Page* page : request.pages) {
            auto* view = new PageView(*page, *this, tabs_);
            views_.push_back(view);
            tabs_->addTab(view, Q(page->Template().title));
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
        buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
        apply_ = buttons->button(QDialogButtonBox::Apply);
        apply_->setObjectName(QStringLiteral("apply"));
        // Apply starts disabled; Changed enables it and Apply disables it again.
        apply_->setEnabled(false);
        layout->addWidget(buttons);
        connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &Sheet::Ok);
        connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &Sheet::Cancel);
        connect(apply_, &QPushButton::clicked, this, &Sheet::Apply);
        connect(tabs_, &QTabWidget::currentChanged, this, &Sheet::TabChanged);
        // Tabs were added before currentChanged was connected, so the first page is told of its
        // activation here; last_ starts at 0 to match.
        if (!request.pages.empty()) request.pages[0]->Notify(ps::Notify::SetActive);
    }

    bool RunDialog(ps::Page& dialog) override {
        QDialog box(this);
        box.setObjectName(QStringLiteral("pageDialog"));
        dialog.Init(this);
        // Control id 0's text, when the model gives one, overrides the template title.
        const ps::ControlState title = dialog.State(0);
        box.setWindowTitle(title.text.empty() ? Q(dialog.Template().title) : Q(title.text));
        auto* layout = new QVBoxLayout(&box);
        // Passing the box as dialog makes the page's buttons 1 and 2 its OK and Cancel.
        auto* view = new PageView(dialog, *this, &box, &box);
        layout->addWidget(view);
        if (QWidget* f = view->Control(dialog.FocusControl())) f->setFocus();
        return box.exec() == QDialog::Accepted;
    }
    void ShowMessage(const std::u16string& text, const std::u16string& caption) override {
        // Parented to the active modal window, so the message belongs to a running dialog when
        // there is one.
        QMessageBox::warning(QApplication::activeModalWidget(), Q(caption), Q(text));
    }
    std::string ChooseFile(const std::u16string& filter, const std::string& start) override {
        QString f = Q(filter);
        // "Text(*.txt)" becomes "Text (*.txt)". The choice is returned as UTF-8 and is empty when
        // cancelled.
        f.replace(QStringLiteral("("), QStringLiteral(" ("));
        return QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(start), f).toStdString();
    }
    void OpenAddress(const std::u16string& address) override { QDesktopServices::openUrl(QUrl(Q(address))); }
    void Changed() override {
        apply_->setEnabled(true);
        // Every view is resynced, since a command on one page or in a dialog can change what
        // another page shows.
        for (PageView* v : views_) v->Sync();
    }

private:
    ps::Page* Current() const {
        const int i = tabs_->currentIndex();
        return i >= 0 && i < static_cast<int>(request_.pages.size()) ? request_.pages[i] : nullptr;
    }
    void TabChanged(int index) {
        if (last_ >= 0 && last_ < static_cast<int>(request_.pages.size()) &&
            !request_.pages[last_]->Notify(ps::Notify::KillActive)) {
            // The page refused to leave, so the old tab is restored with signals blocked; that
            // keeps the restore from re-entering TabChanged.
            const QSignalBlocker block(tabs_);
            tabs_->setCurrentIndex(last_);
            return;
        }
        last_ = index;
        if (ps::Page* p = Current()) p->Notify(ps::Notify::SetActive);
        for (PageView* v : views_) v->Sync();
    }
    void Ok() {
        // OK stops here if the current page refuses to leave. Otherwise every page gets ApplyOk
        // before the caller's onClose and the close.
        if (ps::Page* p = Current(); p && !p->Notify(ps::Notify::KillActive)) return;
        for (ps::Page* p : request_.pages) p->Notify(ps::Notify::ApplyOk);
        if (request_.onClose) request_.onClose(request_.context, true);
        accept();
    }
    void Cancel() {
        // Cancel cannot be refused: every page is reset and onClose gets false.
        for (ps::Page* p : request_.pages) p->Notify(ps::Notify::Reset);
        if (request_.onClose) request_.onClose(request_.context, false);
        reject();
    }
    void Apply() {
        ps::Page* p = Current();
        if (!p || !p->Notify(ps::Notify::KillActive)) return;
        // Only the current page gets Apply.
        p->Notify(ps::Notify::Apply);
        apply_->setEnabled(false);
    }

    ps::SheetRequest& request_;
    QTabWidget* tabs_;
    QPushButton* apply_;
    std::vector<PageView*> views_;
    int last_ = 0;
};

}  // namespace

// The application object of a program that has none: made once and kept for
// the process (Qt allows one; the library stays loaded once it made it).
QApplication* gOwnApplication = nullptr;

void MakeApplication() {
    // QApplication keeps references to argc and argv, so they must outlive it; statics do.
    static int argc = 1;
    static char name[] = "tq482";
    static char* argv[] = {name, nullptr};
    gOwnApplication = new QApplication(argc, argv);
}

extern "C" __attribute__((visibility("default"))) int CommonPropertySheetUIW(ps::SheetRequest* request) {
    // -1 also covers a request without pages.
    if (!request || request->pages.empty()) return -1;
    if (!QApplication::instance()) {
        // A program without a window toolkit of its own: a display is needed.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) return -1;
        MakeApplication();
    }
    Sheet sheet(*request);
    return sheet.exec() == QDialog::Accepted ? 1 : 0;
}

// Builds the sheet offscreen (Qt's offscreen platform unless a platform is
// chosen already), shows page pageIndex and writes it as a PNG. 1 when
// written.
extern "C" __attribute__((visibility("default"))) int Tq482_SheetScreenshot(ps::SheetRequest* request, int pageIndex,
                                                                           const char* pngPath) {
    if (!request || request->pages.empty() || !pngPath) return 0;
    if (!QApplication::instance()) {
        // An existing QT_QPA_PLATFORM choice is kept.
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        MakeApplication();
    }
    Sheet sheet(*request);
    auto* tabs = sheet.findChild<QTabWidget*>(QStringLiteral("tabs"));
    // An index outside the tabs gives 0 with nothing written.
    if (!tabs || pageIndex < 0 || pageIndex >= tabs->count()) return 0;
    tabs->setCurrentIndex(pageIndex);
    sheet.adjustSize();
    sheet.show();
    // Pending events run so that layout and painting settle before the grab.
    QApplication::processEvents();
    const bool ok = sheet.grab().save(QString::fromLocal8Bit(pngPath), "PNG");
    sheet.hide();
    return ok ? 1 : 0;
}
