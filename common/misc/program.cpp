// The current program and the operating-system family.
#include <unistd.h>

#include <array>
#include <cctype>

#include "common/misc/misc.h"
#include "common/trace/trace.h"

namespace {

// Driver test tools: the module answers some queries differently for them.
constexpr std::array<std::string_view, 3> kTestTools = {"printdrvstress.exe", "PrDeviceCapabilities.exe",
                                                        "PGremlin2.exe"};

// True when text begins with prefix, comparing byte by byte after tolower. Bytes go through
// unsigned char so values above 127 are valid tolower arguments.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

std::string CurrentProgramFileName() {
    char buf[4096];
    // readlink adds no terminator, so the length n builds the string. Any failure yields an empty
    // name, which is shorter than every tool name and so matches none.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::filesystem::path(std::string(buf, static_cast<size_t>(n))).filename().string();
}

}  // namespace

bool MISC_IsDTMName(std::string_view programFileName) {
    // A prefix test, so a name such as PGREMLIN2.EXE.old also matches.
    for (std::string_view tool : kTestTools) {
        if (StartsWithIgnoringCase(programFileName, tool)) return true;
    }
    return false;
}

bool MISC_IsDTM() {
    DBG_SCOPE(1, "MISC_IsDTM");
    std::string name = CurrentProgramFileName();
    Dbg_Msg(1, "%s:: ParentFileName = %s", "MISC_IsDTM", name.c_str());
    bool dtm = MISC_IsDTMName(name);
    if (dtm) Dbg_Msg(3, "DTM program %s call!", name.c_str());
    Dbg_Msg(1, "ret = %d", dtm ? 1 : 0);
    return dtm;
}

int MISC_GetOSFamily() { return kOsNt6; }

std::vector<std::string> MISC_SplitParameters(std::string_view parameters) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false;
    bool haveArg = false;
    for (char c : parameters) {
        // A quote toggles grouping and marks an argument as present, so "" yields an empty
        // argument and ab"c d"e yields abc de.
        if (c == '"') {
            inQuotes = !inQuotes;
            haveArg = true;
        } else if (!inQuotes && (c == ' ' || c == '\t')) {
            if (haveArg) args.push_back(std::move(current));
            current.clear();
            haveArg = false;
        } else {
            current += c;
            haveArg = true;
        }
    }
    if (haveArg) args.push_back(std::move(current));
    return args;
}
