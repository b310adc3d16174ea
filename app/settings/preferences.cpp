/*
 * Runs the preferences dialog's rules without a window. OpenNew, OpenEdit and OpenCopyBlock each
 * replace the whole model with a fresh one built on the same settings and report callback, then
 * load the fields. The Set methods take the dialog's edits, and each one that accepts an edit
 * enables Apply. Apply checks the fields and writes them in one EditProfile call. The file-type
 * list and resolution count are derived from format, mailOrOffice and imageType, so a change to
 * any of these must go through RebuildFileTypes, which also calls RebuildResolutions. Warnings
 * leave through report_ as text numbers.
 */
#include "app/settings/preferences.h"

#include <algorithm>

#include "app/settings/defaults.h"
#include "platform/ini/profile.h"

namespace tq482::app {
namespace {

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so a two-byte "é" counts as
// 1 toward kMaxLcdName.
size_t Utf8Length(const std::string& s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Row 1 is the fixed mail destination. Other rows count when their Office key is 0 or more. A
// negative row never counts.
bool IsMailOrOffice(const Settings& s, int row) { return row == 1 || (row >= 0 && s.Office(row) >= 0); }

}  // namespace

// Format 1 offers all four types, or drops JPEG for line art. Format 0 offers only PDF. Any other
// format offers no PDF, and mail or office destinations also lose TIFF. For example, format -1,
// mail, grey gives {Bmp, Jpeg}.
std::vector<FileType> FileTypesFor(int format, bool mailOrOffice, bool lineArt) {
    using F = FileType;
    if (format == 1) return lineArt ? std::vector{F::Pdf, F::Bmp, F::Tiff} : std::vector{F::Pdf, F::Bmp, F::Tiff, F::Jpeg};
    if (format == 0) return {F::Pdf};
    if (mailOrOffice) return lineArt ? std::vector{F::Bmp} : std::vector{F::Bmp, F::Jpeg};
    return lineArt ? std::vector{F::Bmp, F::Tiff} : std::vector{F::Bmp, F::Tiff, F::Jpeg};
}

int ResolutionCountFor(bool mailOrOffice) { return mailOrOffice ? 2 : 3; }

// Length is tested first, so a 9-character name that also holds "|" reports 61039, not 61300.
int CheckDisplayName(const std::string& name) {
    if (Utf8Length(name) > static_cast<size_t>(kMaxLcdName)) return 61039;
    if (name.find_first_of("|[]=;") != std::string::npos || IsReservedSectionName(name)) return 61300;
    return 0;
}

// The old type is read before the list is replaced. A position is kept only when a list existed.
// Row 2 always restarts at 0. A JPEG choice that becomes line art moves to 1: for format 1, grey,
// JPEG at 3 becomes {Pdf, Bmp, Tiff} at 1 (Bmp). Any position out of range falls back to 0.
void PreferencesModel::RebuildFileTypes(bool keepPosition) {
    const FileType before = CurrentFileType();
    const bool hadList = !fileTypes.empty();
    fileTypes = FileTypesFor(format, mailOrOffice, imageType == 0);
    int pos = keepPosition && hadList ? fileTypePos : 0;
    if (row == 2) pos = 0;
    if (hadList && before == FileType::Jpeg && imageType == 0) pos = 1;
    if (pos < 0 || pos >= static_cast<int>(fileTypes.size())) pos = 0;
    fileTypePos = pos;
    // The list is enabled only when it offers a choice, and never for row 2 in line art.
    fileTypeEnabled = fileTypes.size() > 1 && !(row == 2 && imageType == 0);
    RebuildResolutions();
}

void PreferencesModel::RebuildResolutions() {
    // Copy blocks always offer three resolutions. Otherwise resolution is lowered into range, so 2
    // on a mail destination becomes 1.
    resolutionCount = mode == SetupMode::CopyBlock ? 3 : ResolutionCountFor(mailOrOffice);
    if (resolution >= resolutionCount) resolution = resolutionCount - 1;
}

FileType PreferencesModel::CurrentFileType() const {
    // An out-of-range position reads as PDF.
    return fileTypePos >= 0 && fileTypePos < static_cast<int>(fileTypes.size()) ? fileTypes[fileTypePos]
                                                                               : FileType::Pdf;
}

// Assigning a fresh model resets every field, including derived lists, while keeping settings_ and
// report_.
void PreferencesModel::OpenNew(const std::string& defaultFolder) {
    *this = PreferencesModel(*settings_, report_);
    mode = SetupMode::NewDestination;
    // The next index, which is the one Apply will create.
    row = settings_->DestinationCount();
    folder = defaultFolder;
    format = 1;
    fileTypePos = 2;
    // Filling the list first makes hadList true, so RebuildFileTypes keeps position 2 (TIFF in
    // format 1 line art) instead of resetting to 0.
    fileTypes = FileTypesFor(format, false, true);
    RebuildFileTypes(true);
}

void PreferencesModel::OpenEdit(int r) {
    *this = PreferencesModel(*settings_, report_);
    mode = SetupMode::EditDestination;
    row = r;
    const std::string section = std::to_string(r);
    lcdName = settings_->DName(r);
    programName = settings_->Get(section, "Name");
    programPath = settings_->Path(r);
    format = settings_->Format(r);
    mailOrOffice = IsMailOrOffice(*settings_, r);
    // l is how many leading rows keep a fixed program path: 2 when [Docu] Find is 1 or missing,
    // otherwise 3.
    const int l = settings_->GetInt("Docu", "Find", 1) == 1 ? 2 : 3;
    if (programPath.empty() || r < l) {
        programPathEnabled = false;
        // With three fixed rows, row 3 also locks its folder and display name. The other fixed
        // rows, and rows with no stored path, show "Default" instead.
        if (l == 3 && r == 3) {
            folderBrowseEnabled = false;
            lcdNameEnabled = false;
        } else {
            showsDefaultPath = true;
        }
    }
    const ScanSettings s = settings_->Scan(r);
    imageType = std::clamp(s.imageType, 0, 2);
    // Resolution is only floored here. Its upper cap comes from RebuildResolutions once the list
    // exists.
    resolution = std::max(s.resolution, 0);
    scanSize = std::clamp(s.scanSize, 0, 3);
    brightness = std::clamp(s.brightness, -10, 10);
    contrast = std::clamp(s.contrast, -10, 10);
    folder = s.filePath;
    contrastEnabled = imageType != 0;
    fileTypes = FileTypesFor(format, mailOrOffice, imageType == 0);
    // The stored list position; RebuildFileTypes resets it to 0 if it is out of range.
    fileTypePos = s.fileFormat;
    RebuildFileTypes(true);
}

void PreferencesModel::OpenCopyBlock(int layout, int type) {
    *this = PreferencesModel(*settings_, report_);
    mode = SetupMode::CopyBlock;
    copyLayout = layout;
    copyType = type;
    // For example, layout 1 and type 0 read and write the section "copy10".
    const std::string block = "copy" + std::to_string(layout) + std::to_string(type);
    // Copy blocks are fixed to image type 1 and never read ImageType back. With no file-type list,
    // three resolutions are always offered.
    imageType = 1;
    imageTypeEnabled = false;
    fileTypeVisible = false;
    resolution = std::clamp(settings_->GetInt(block, "Resolution", 0), 0, 2);
    scanSize = std::clamp(settings_->GetInt(block, "ScanSize", 0), 0, 3);
    brightness = std::clamp(settings_->GetInt(block, "Brightness", 0), -10, 10);
    contrast = std::clamp(settings_->GetInt(block, "Contrast", 0), -10, 10);
    contrastEnabled = true;
    resolutionCount = 3;
}

void PreferencesModel::SetImageType(int type) {
    // Ignored while the image type is locked, as it is in copy blocks.
    if (!imageTypeEnabled) return;
    imageType = std::clamp(type, 0, 2);
    contrastEnabled = imageType != 0;
    // Line art disables contrast and forces it to 0. Copy blocks skip the rebuild because they
    // show no file types.
    if (imageType == 0) contrast = 0;
    if (mode != SetupMode::CopyBlock) RebuildFileTypes(true);
    applyEnabled = true;
}

void PreferencesModel::SetFileTypePosition(int pos) {
    // Out-of-range positions are ignored and leave Apply unchanged.
    if (pos < 0 || pos >= static_cast<int>(fileTypes.size())) return;
    fileTypePos = pos;
    RebuildResolutions();
    applyEnabled = true;
}

void PreferencesModel::SetResolution(int pos) {
    if (pos < 0 || pos >= resolutionCount) return;
    resolution = pos;
    if (pos >= 1 && report_) report_(61183);
    applyEnabled = true;
}

void PreferencesModel::SetBrightness(int v) {
    brightness = std::clamp(v, -10, 10);
    applyEnabled = true;
}

void PreferencesModel::SetContrast(int v) {
    // Contrast stays 0 while disabled, whatever the dialog sends.
    contrast = contrastEnabled ? std::clamp(v, -10, 10) : 0;
    applyEnabled = true;
}

void PreferencesModel::SetText(SetupField field, const std::string& text) {
    if (field == SetupField::LcdName) lcdName = text;
    if (field == SetupField::ProgramName) programName = text;
    if (field == SetupField::ProgramPath) programPath = text;
    applyEnabled = true;
}

void PreferencesModel::SetFolder(const std::string& f) {
    folder = f;
    applyEnabled = true;
}

void PreferencesModel::Default() {
    brightness = contrast = 0;
    if (mode != SetupMode::CopyBlock) {
        imageType = 0;
        contrastEnabled = false;
        RebuildFileTypes(true);
        // After returning to line art, rows 0 and 1 go back to their first file type.
        if (row == 0 || row == 1) fileTypePos = 0;
    }
    applyEnabled = true;
}

bool PreferencesModel::Check() {
    // Focus is cleared first, so a refusal for an empty field leaves it at None.
    focus = SetupField::None;
    if (Utf8Length(lcdName) > static_cast<size_t>(kMaxLcdName)) {
        focus = SetupField::LcdName;
        report_(61039);
        return false;
    }
    // A disabled program path keeps the stored one (the fixed destinations have none).
    const bool pathNeeded = programPathEnabled;
    if (lcdName.empty() || programName.empty() || (pathNeeded && programPath.empty())) {
        report_(61064);
        return false;
    }
    if (const int refusal = CheckDisplayName(lcdName)) {
        focus = SetupField::LcdName;
        report_(refusal);
        return false;
    }
    // Two destinations with one name would share their settings section.
    const int count = settings_->DestinationCount();
    // The own row is skipped. A new destination's row equals the count, so every existing name is
    // compared.
    for (int i = 0; i < count; ++i)
        if (i != row && platform::ProfileNamesEqual(settings_->DName(i), lcdName)) {
            focus = SetupField::LcdName;
            report_(61300);
            return false;
        }
    return true;
}

bool PreferencesModel::Apply() {
    // Copy blocks write their five keys without Check.
    if (mode == SetupMode::CopyBlock) {
        const std::string block = "copy" + std::to_string(copyLayout) + std::to_string(copyType);
        const bool ok = platform::EditProfile(
            settings_->file(),
            [&](platform::IniEditor& e) {
                e.Set(block, "ImageType", std::to_string(imageType));
                e.Set(block, "Resolution", std::to_string(resolution));
                e.Set(block, "ScanSize", std::to_string(scanSize));
                e.Set(block, "Brightness", std::to_string(brightness));
                e.Set(block, "Contrast", std::to_string(contrast));
                return true;
            },
            platform::IniEncoding::Ansi);
        if (ok) applyEnabled = false;
        return ok;
    }
    if (!Check()) return false;
    // A new destination is refused without a report once the count reaches kMaxDestinations.
    if (mode == SetupMode::NewDestination && settings_->DestinationCount() >= kMaxDestinations) return false;
    const int index = mode == SetupMode::NewDestination ? settings_->DestinationCount() : row;
    const std::string section = std::to_string(index);
    // For a new destination, this is whatever the section at the next index already holds.
    const std::string oldName = settings_->DName(index);
    // A new destination stores the list position as File. An edit stores the FileType value, for
    // example JPEG as 3.
    const int file = mode == SetupMode::NewDestination ? fileTypePos : static_cast<int>(CurrentFileType());
    const bool ok = platform::EditProfile(
        settings_->file(),
        [&](platform::IniEditor& e) {
            // For example, "Scan|4": the display part, then the index.
            e.Set(section, "FName", lcdName + "|" + section);
            e.Set(section, "DName", lcdName);
            e.Set(section, "Name", programName);
            if (programPathEnabled) e.Set(section, "Path", programPath);
            if (mode == SetupMode::NewDestination) {
                e.Set(section, "Office", "-1");
                e.Set(section, "Format", "1");
                // Raising ApNumber to index + 1 is what adds the new destination to the list.
                e.Set("ApInfo", "ApNumber", std::to_string(index + 1));
            }
            // A renamed destination takes its settings section along.
            if (!oldName.empty() && !platform::ProfileNamesEqual(oldName, lcdName) &&
                !IsReservedSectionName(oldName))
                e.DeleteSection(oldName);
            // Written after any deletion, so a renamed destination's keys end up only under the
            // new name.
            e.Set(lcdName, "ImageType", std::to_string(imageType));
            e.Set(lcdName, "Resolution", std::to_string(resolution));
            e.Set(lcdName, "ScanSize", std::to_string(scanSize));
            e.Set(lcdName, "Brightness", std::to_string(brightness));
            e.Set(lcdName, "Contrast", std::to_string(contrast));
            e.Set(lcdName, "File Format", std::to_string(fileTypePos));
            e.Set(lcdName, "File", std::to_string(file));
            e.Set(lcdName, "FilePath", folder);
            return true;
        },
        platform::IniEncoding::Ansi);
    if (!ok) return false;
    // After a successful write, a new destination becomes an edit of its index, so a second Apply
    // updates that entry instead of appending another.
    if (mode == SetupMode::NewDestination) {
        mode = SetupMode::EditDestination;
        row = index;
    }
    applyEnabled = false;
    return true;
}

}  // namespace tq482::app
