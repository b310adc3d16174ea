// File, path and program utilities shared by the render module, the UI module
// and the status monitor: locating the suite's shared files, keeping the INI
// files UTF-16, removing, renaming and copying files with the retries the
// modules rely on, and starting another program.
//
// Strings: paths are std::filesystem::path and texts UTF-8 std::string at
// this interface (the printer modules' UTF-16 text is converted where it
// enters a record). Folder results end with a separator, so a file name can
// be appended to their text directly.
//
// Every routine logs through the trace log; retry waits use the platform
// clock, so tests run them on virtual time.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Path kinds of MISC_GetPathName: the high byte picks the folder, the low
// byte the file.
// The folders are locations of platform/locations; the all-users documents
// folder (a machine-wide "Common Documents" setting elsewhere) is SharedDocuments.
inline constexpr unsigned kPathShared = 0x0000;   // all-users documents folder (shared data file)
inline constexpr unsigned kPathWinTemp = 0x0100;  // the Windows folder's "temp"
inline constexpr unsigned kPathSystem = 0x0200;   // the system folder
inline constexpr unsigned kPathWindows = 0x0400;  // the Windows folder
inline constexpr unsigned kPathCurrent = 0x0800;  // the current folder
inline constexpr unsigned kPathDriver = 0x1000;   // the printer driver folder

inline constexpr unsigned kPathFileNone = 0;        // the folder itself
inline constexpr unsigned kPathFileWmList = 1;      // "wm_ml.ini", made sure to be UTF-16
inline constexpr unsigned kPathFileSmIni = 2;       // "TQ482ASM.ini"
inline constexpr unsigned kPathFileSmExe = 4;       // "TQ482ASM.exe" (also 128)
inline constexpr unsigned kPathFileSharedData = 8;  // "TQ482A.dat", made sure to be UTF-16
inline constexpr unsigned kPathFileSmExeAlt = 128;
// Any other low byte: a new unique temporary file in the folder.

// Resolves a path kind into *out. The folder must exist ("directory %s not
// exist"). For the watermark list and the shared data file the file is made
// sure to be UTF-16: a missing file is created empty, a file in another
// encoding is converted in place (its entries are kept). For a temporary-file
// kind a new empty file "$XXXXXX.tmp" is created in the folder and its name
// returned. Folder kinds return the folder with a trailing separator.
// False when the folder cannot be resolved or the file not made.
bool MISC_GetPathName(std::filesystem::path* out, unsigned kind);

// 1 the file exists and begins with FF FE; -1 not found; -2 not UTF-16.
// Three looks, 200 ms apart, before an answer other than 1.
int MISC_CheckUniFile(const std::filesystem::path& file);
// Creates or truncates the file and writes FF FE. False when it cannot.
bool MISC_CreateUniFile(const std::filesystem::path& file);
// Rewrites an existing file that is not UTF-16 as UTF-16LE with a byte-order
// mark: 8-bit text is read as UTF-8, UTF-16BE is byte-swapped. The file is
// replaced atomically under the INI write lock. False when it cannot.
bool MISC_ConvertToUniFile(const std::filesystem::path& file);

// The text of an INI file in any encoding as UTF-16LE bytes with a byte-order
// mark: FE FF marks UTF-16BE; anything else is 8-bit text read as UTF-8 (a
// UTF-8 byte-order mark is dropped; malformed bytes become U+FFFD).
std::string MISC_TextToUtf16Le(std::string_view bytes);

// Deletes the file, retrying every 200 ms while that fails, for at most
// 600 ms. 1 when the file is gone (also when it was never there), 0 when it
// could not be removed.
int MISC_Remove(const std::filesystem::path& file);
// Removes newName as MISC_Remove does, then renames. 1 on success, else 0.
int MISC_Rename(const std::filesystem::path& oldName, const std::filesystem::path& newName);

// Result codes of MISC_CopyFile.
enum : int {
    kCopyOk = 1,
    kCopyOpenFailed = 252,  // source or target could not be opened
    kCopyIoFailed = 254,    // a read or write failed (an empty source counts as one)
    kCopyNoMemory = 255,
};
inline constexpr size_t kCopyBlockBytes = 6451200;
// Appends the source's bytes to the target (created when missing).
int MISC_CopyFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Starts program with the parameters (split into arguments at blanks, double
// quotes group; no shell is involved), waits for it at most timeLimitMs, then
// one more second. True when the program ended within the limit.
bool MISC_ShellExecute(uint32_t timeLimitMs, const std::filesystem::path& program,
                       std::string_view parameters);

// The shared folder when it exists, else the system folder; with a trailing
// separator. Empty when neither resolves.
std::filesystem::path MISC_GetDirectory();

// True when the current program is one of the driver test tools (its file
// name begins, ignoring case, with one of their names).
bool MISC_IsDTM();
// The same test for a given program file name.
bool MISC_IsDTMName(std::string_view programFileName);

// Operating-system family codes of the version query. Codes above 16 are the
// NT family; this system always reports kOsNt6.
enum : int {
    kOsQueryFailed = 1,
    kOsWin32s = 2,
    kOsConsumer0 = 4,
    kOsConsumer10 = 8,
    kOsConsumer90 = 16,
    kOsNt3 = 32,
    kOsNt4 = 64,
    kOsNt50 = 128,
    kOsNt51 = 256,
    kOsNt52 = 512,
    kOsNt6 = 2048,
};
int MISC_GetOSFamily();

// Splits a parameter string into arguments: blanks separate, double quotes
// group (and are removed), nothing else is interpreted.
std::vector<std::string> MISC_SplitParameters(std::string_view parameters);
