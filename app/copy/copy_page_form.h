// The copy page of the scan dialog without a window: which boxes show what,
// which are enabled, what leaving a box does to its value, and what OK
// writes. A window shows this state and forwards its events.
#pragma once
#include <filesystem>
#include <string>

#include "app/copy/copy_settings.h"

namespace tq482::copy {

// Text numbers of the page's controls.
inline constexpr int kTextCopyTypes[] = {61004, 61006, 61059};  // text, photo, text and photo
inline constexpr int kTextCopyTab = 61009;
inline constexpr int kTextCopies = 61012;
inline constexpr int kTextScale = 61013;
inline constexpr int kTextCollate = 61056;
inline constexpr int kTextPrinter = 61057;
inline constexpr int kTextAdvanced = 61008;
inline constexpr int kTextOk = 61016;
inline constexpr int kTextPrintTitle = 61041;

class CopyPageForm {
public:
    // Opens the page for a layout (1, 2 or 4) on the settings file; printer
    // is the device's printer (empty when none) and its position in the
    // list of printers.
    CopyPageForm(std::filesystem::path settings, int layout, std::string printer, int printerPosition);

    int layout() const { return layout_; }
    int copyType() const { return copyType_; }
    int copies() const { return copies_; }
    int scale() const { return scale_; }
    bool collate() const { return collate_; }
    const std::string& printer() const { return printer_; }

    // Scale and collate apply to one page per sheet only; the printer box
    // only shows the device's printer.
    bool ScaleEnabled() const { return layout_ == 1; }
    bool CollateEnabled() const { return layout_ == 1; }
    static constexpr bool PrinterEnabled() { return false; }
    static constexpr bool PrinterPropertiesVisible() { return false; }

    // The type list; the boxes keep their values.
    void SelectType(int type);
    // What is typed into a box; leaving it bounds the value.
    void SetCopies(int v) { copies_ = v; }
    void SetScale(int v) { scale_ = v; }
    void SetCollate(bool v) { collate_ = v; }
    void LeaveCopies();
    void LeaveScale();

    // The section the advanced-setting button opens the preferences on.
    std::string AdvancedSection() const { return CopyBlockSection(layout_, copyType_); }

    // OK: writes the type, the boxes and the printer position. False when
    // the settings file cannot be written.
    bool Ok();

private:
    std::filesystem::path settings_;
    int layout_;
    std::string printer_;
    int printerPosition_;
    int copyType_ = 0;
    int copies_ = 1;
    int scale_ = 100;
    bool collate_ = false;
};

}  // namespace tq482::copy
