// TLogoForm: the button panel (the application's main window) with its
// scan, copy and device-button sections, and the notification-area icon
// with its menu. It shows the shell's state and forwards clicks to it.
// Without a notification area the panel is never hidden automatically and
// carries an Exit button.
#pragma once
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "app/core/shell.h"

class QAction;

namespace tq482::app {

// One clickable row of the panel: an icon and a label; right-click offers
// "Configuration" when `configure` is set.
class PanelRow : public QWidget {
public:
    PanelRow(const QString& name, QWidget* parent);
    QLabel* marker;  // the row's hover marker
    QLabel* icon;
    QLabel* label;
    std::function<void()> onClick;
    std::function<void()> configure;
    std::function<void()> onHover;
    std::function<void()> onLeave;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
};

class TLogoForm : public QWidget {
public:
    // `trayAvailable` false: no notification area (the panel stays, Exit shown).
    explicit TLogoForm(bool trayAvailable);
    Shell* shell = nullptr;  // set once the shell exists

    // The creation steps that need the shell: captions, tray icon, Timer1.
    void Start();
    // First show: user rows, the file row's hint, Timer1 to 1 s.
    void FirstShow();
    void RefreshUserRows();
    void SetConnectionCaption(int text);
    void ShowPanel();
    // Shows the hover feedback (row marker, highlighted section header).
    void Hover(const PanelHighlight& h);
    const PanelHighlight& highlight() const { return highlight_; }

    QLabel* MFPLbl;
    QLabel* CopyLbl;
    QLabel* ScanLbl;
    PanelRow* BtnImg1;  // send to e-mail
    PanelRow* BtnImg2;  // send to file
    std::array<PanelRow*, 3> UserRows;  // BtnImg4..6
    std::array<PanelRow*, 3> CopyRows;  // CTo1Img..CTo3Img
    PanelRow* ScanToImgB;
    PanelRow* FaxImage;  // the phone book; shown while the scanner is ready
    QWidget* ExitBtn;    // only without a notification area
    QSystemTrayIcon* Tray = nullptr;
    QMenu* TrayMenu;
    QAction* ShowWindow1;
    QAction* HideWindow1;
    QAction* ConnectScanner1;
    QAction* Version1;
    QAction* Exit1;
    QTimer Timer1;
    bool trayAvailable;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    PanelHighlight highlight_;
};

// The program's icon, drawn (tray, windows).
QIcon TaskloomIcon();

}  // namespace tq482::app
