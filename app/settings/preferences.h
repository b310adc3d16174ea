// The preferences dialog's rules (TSetupForm without a window): its three
// modes, the file-type and resolution lists, the enabling of fields, the
// checks and what Apply writes.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/settings/settings.h"

namespace tq482::app {

enum class FileType { Pdf = 0, Bmp = 1, Tiff = 2, Jpeg = 3 };

// The file types offered (in list order) by a destination's Format, whether
// it is a mail or word-processor destination, and the image type.
std::vector<FileType> FileTypesFor(int format, bool mailOrOffice, bool lineArt);
// The resolutions offered: 150 and 300 dpi for mail and office
// destinations, else also 600 (values 0, 1, 2).
int ResolutionCountFor(bool mailOrOffice);

enum class SetupMode { NewDestination = 0, EditDestination = 1, CopyBlock = 2 };

// Which field a check failure sends the focus to.
enum class SetupField { None, LcdName, ProgramName, ProgramPath };

class PreferencesModel {
public:
    using Report = std::function<void(int text)>;  // a warning by text number
    PreferencesModel(const Settings& settings, Report report) : settings_(&settings), report_(std::move(report)) {}

    void OpenNew(const std::string& defaultFolder);
    void OpenEdit(int row);
    void OpenCopyBlock(int layout, int type);

    // Field changes as the dialog forwards them.
    void SetImageType(int type);
    void SetFileTypePosition(int pos);
    void SetResolution(int pos);  // 300 and 600 dpi warn (61183), the choice stays
    void SetBrightness(int v);
    void SetContrast(int v);
    void SetText(SetupField field, const std::string& text);
    void SetFolder(const std::string& folder);
    void Default();
    // Writes the fields; false (nothing written) after a refused check.
    bool Apply();

    // The state the dialog shows.
    SetupMode mode = SetupMode::NewDestination;
    int row = -1;
    std::string lcdName, programName, programPath, folder;
    int format = 1;
    bool mailOrOffice = false;
    int imageType = 0, fileTypePos = 2, resolution = 0, scanSize = 0, brightness = 0, contrast = 0;
    std::vector<FileType> fileTypes;
    int resolutionCount = 3;
    bool programPathEnabled = true, folderBrowseEnabled = true, lcdNameEnabled = true;
    bool fileTypeEnabled = true, contrastEnabled = false, imageTypeEnabled = true, fileTypeVisible = true;
    bool applyEnabled = false;
    bool showsDefaultPath = false;  // the program path field reads "Default"
    SetupField focus = SetupField::None;
    int copyLayout = 0, copyType = 0;

private:
    void RebuildFileTypes(bool keepPosition);
    void RebuildResolutions();
    FileType CurrentFileType() const;
    bool Check();

    const Settings* settings_;
    Report report_;
};

// Display names: at most 8 characters, none of | [ ] = ; and not the name
// of one of the file's own sections. The refusal's text number, or 0.
int CheckDisplayName(const std::string& name);

}  // namespace tq482::app
