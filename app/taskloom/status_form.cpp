/*
 * Provides the scan job's progress window through the scan::ScanUi calls: status and path lines,
 * the progress bar, a warm-up countdown, and report forwarding. Escape or an attempt to close the
 * window sets the shared cancelRequested flag instead of closing it; the job polls the flag
 * through CancelRequested and clears it with ClearCancel.
 */
#include "app/taskloom/status_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/texts/texts.h"

namespace tq482::app {
namespace {

QString T(int number) { return QString::fromStdString(Text(number)); }

// Any kind other than Error or Warning is reported as Information.
MessageKind KindOf(scan::ReportKind k) {
    return k == scan::ReportKind::Error     ? MessageKind::Error
           : k == scan::ReportKind::Warning ? MessageKind::Warning
                                            : MessageKind::Information;
}

}  // namespace

TStatusForm::TStatusForm(AppState& state, const MessageReporter& reporter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      state_(state),
      reporter_(reporter) {
    setObjectName("TStatusForm");
    setWindowTitle(QApplication::applicationDisplayName());
    auto* layout = new QVBoxLayout(this);
    StatusLabel = new QLabel(this);
    StatusLabel->setAlignment(Qt::AlignCenter);
    StatusLabel->setWordWrap(true);
    StatusText = new QLabel(this);
    StatusText->setAlignment(Qt::AlignCenter);
    StatusText->hide();
    PathLbl = new QLabel(this);
    CancelLbl = new QLabel(T(10247), this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    for (QWidget* w : {static_cast<QWidget*>(StatusLabel), static_cast<QWidget*>(StatusText),
                       static_cast<QWidget*>(PathLbl), static_cast<QWidget*>(CancelLbl),
                       static_cast<QWidget*>(ProgressBar1)})
        layout->addWidget(w);
    setFixedSize(360, 170);
    setModal(true);
}

// Runs pending events for at most 50 ms so the window repaints and Escape reaches keyPressEvent
// while the job runs in this thread.
void TStatusForm::Pump() { QApplication::processEvents(QEventLoop::AllEvents, 50); }

void TStatusForm::ShowProgress() {
    show();
    raise();
    Pump();
}

void TStatusForm::CloseProgress() { hide(); }

void TStatusForm::SetStatusLine(const std::string& text) {
    // The line is stored so that WarmUpEnded can restore it; a new status line also resets the bar
    // to 0.
    statusLine_ = QString::fromStdString(text);
    StatusLabel->setText(statusLine_);
    ProgressBar1->setValue(0);
    // repaint draws at once instead of waiting for the event loop.
    repaint();
}

void TStatusForm::SetPathLine(const std::string& text) {
    PathLbl->setText(QString::fromStdString(text));
    repaint();
}

void TStatusForm::SetProgress(int percent) {
    ProgressBar1->setValue(percent);
    Pump();
}

void TStatusForm::SetWarmUpSeconds(int seconds) {
    // A negative count hides the number; for example -1 hides it, and 5 shows "5".
    StatusText->setVisible(seconds >= 0);
    if (seconds >= 0) StatusText->setNum(seconds);
    repaint();  // the wait lets no other messages run
}

void TStatusForm::WarmUpEnded() { StatusLabel->setText(statusLine_); }

void TStatusForm::ReportText(int textNumber, scan::ReportKind kind) { reporter_.ReportText(textNumber, KindOf(kind)); }

void TStatusForm::ReportStatus(int statusCode, scan::ReportKind kind) {
    reporter_.ReportDevice(statusCode, KindOf(kind));
}

void TStatusForm::keyPressEvent(QKeyEvent* e) {
    // Escape is caught before QDialog handles it, where it would reject and close the dialog; all
    // other keys take the default path.
    if (e->key() == Qt::Key_Escape) {
        state_.cancelRequested = true;  // the job stops at the next block
        return;
    }
    QDialog::keyPressEvent(e);
}

void TStatusForm::closeEvent(QCloseEvent* e) {
    // No close button: the job closes the window.
    state_.cancelRequested = true;
    // The close is refused, so only CloseProgress hides the window.
    e->ignore();
}

}  // namespace tq482::app
