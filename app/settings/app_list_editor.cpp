/*
 * Derives the editor's rows and button states from Settings. It deletes a destination by editing
 * the settings file in one EditProfile pass. A deletion shifts the later entries up one section
 * and drops a settings section no other entry uses. It also lowers ApNumber by one and renumbers
 * the [BtnNo] values for buttons 4 to 6.
 */
#include "app/settings/app_list_editor.h"

#include <algorithm>
#include <optional>

#include "app/settings/defaults.h"
#include "platform/ini/profile.h"

namespace tq482::app {
namespace {

const char* SizeText(int s) {
    static const char* kSizes[] = {"A4", "Letter", "B5", "A5", "Business Card"};
    // An out-of-range code gives an empty text, as does ResolutionText.
    return s >= 0 && s < 5 ? kSizes[s] : "";
}

const char* ResolutionText(int r) {
    static const char* kRes[] = {"150", "300", "600"};
    return r >= 0 && r < 3 ? kRes[r] : "";
}

}  // namespace

std::vector<EditorRow> AppListEditor::Rows() const {
    std::vector<EditorRow> rows;
    // At least the fixed entries are listed even when ApNumber is smaller.
    const int count = std::max(settings_.DestinationCount(), kFixedDestinations);
    for (int i = 0; i < count; ++i) {
        const ScanSettings s = settings_.Scan(i);
        // The image type is clamped before the text number is formed, so imageType 7 shows text
        // 61006.
        rows.push_back({settings_.Get(std::to_string(i), "Name"), settings_.DisplayName(i),
                        61004 + std::clamp(s.imageType, 0, 2), SizeText(s.scanSize), ResolutionText(s.resolution)});
    }
    return rows;
}

EditorButtons AppListEditor::Select(int row) const {
    // Delete is enabled from max(DefaultNumber, 3) up to the last existing entry. DefaultNumber
    // counts as 3 when it is missing.
    const int defaults = std::max(settings_.GetInt("ApInfo", "DefaultNumber", 3), kFixedDestinations);
    return {row >= 0, row >= defaults && row < settings_.DestinationCount()};
}

bool AppListEditor::CanAddNew() const { return settings_.DestinationCount() < kMaxDestinations; }

bool AppListEditor::Delete(int row) const {
    const int count = settings_.DestinationCount();
    if (row < kFixedDestinations || row >= count) return false;
    return platform::EditProfile(
        settings_.file(),
        [&](platform::IniEditor& e) {
            auto get = [&](int i, const char* key) {
                const std::string* v = e.Find(std::to_string(i), key);
                return v ? std::optional<std::string>(*v) : std::nullopt;
            };
            const std::string deletedName = get(row, "DName").value_or("");
            // Each later entry moves one section down. A key missing on the source is deleted on
            // the target, so no stale value survives.
            for (int i = row; i + 1 < count; ++i) {
                const std::string to = std::to_string(i);
                for (const char* key : {"DName", "Name", "Office", "Path", "Format"}) {
                    if (auto v = get(i + 1, key)) {
                        e.Set(to, key, *v);
                    } else {
                        e.Delete(to, key);
                    }
                }
                // FName is rebuilt from the DName that was just moved in, with the new section
                // number. For example, entry 5 "Scans" moved to 4 gets "Scans|4".
                e.Set(to, "FName", get(i, "DName").value_or("") + "|" + to);
            }
            e.DeleteSection(std::to_string(count - 1));
            // The settings section goes unless another entry still uses the name.
            bool shared = false;
            // The check runs over the entries after the shift, where the deleted entry's name
            // remains only if another entry shares it.
            for (int i = 0; i + 1 < count; ++i) shared = shared || get(i, "DName") == deletedName;
            if (!deletedName.empty() && !shared && !IsReservedSectionName(deletedName)) e.DeleteSection(deletedName);
            e.Set("ApInfo", "ApNumber", std::to_string(count - 1));
            for (const char* button : {"4", "5", "6"}) {
                const std::string* v = e.Find("BtnNo", button);
                if (!v) continue;
                const int b = platform::ParseProfileInt(*v);
                // For example, after deleting row 4, a button at 4 becomes 0, one at 6 becomes 5
                // and one at 2 is unchanged.
                if (b == row) e.Set("BtnNo", button, "0");
                if (b > row) e.Set("BtnNo", button, std::to_string(b - 1));
            }
            return true;
        },
        platform::IniEncoding::Ansi);
}

}  // namespace tq482::app
