// The status monitor's side of the shared data file ("TQ482A.dat"): the
// status report the language monitor leaves there, the stop request it
// answers, and the continue request it makes for the user.
//
// The language monitor writes a report in one locked edit (Status, LastMsg,
// Message together) and the file is always replaced whole, so one read of
// the file is one consistent snapshot of the report.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tq482::statusmon {

inline constexpr int kMsgStop = 1026;    // WM_SM_EXIT
inline constexpr int kMsgStatus = 1027;  // WM_SM_PSTATUS
inline constexpr int kMsgAlive = 1028;   // WM_LM_ALIVE

inline constexpr const char* kSectionPrinter = "Printer Information";
inline constexpr const char* kSectionJob = "Job Information";

struct Snapshot {
    int message = 0;        // "Message"
    int lastMsg = 0;        // "LastMsg"
    std::string status;     // "Status", at most 259 characters
    std::string printerName;  // "PrinterName", decoded, at most 255 characters
    uint32_t jobId = 0;     // "JobID"
    bool jobRunning = false;  // "LMRun" is 1
};

// Reads the report keys from one read of the file. A missing file or key
// gives the zero value.
Snapshot ReadSnapshot(const std::filesystem::path& file);

// The plain queue name. The language monitor stores the name encoded: each
// UTF-16 unit as four upper-case hex digits and '-', ended by "0000" (an
// 8-bit name: two digits per byte, ended by "00"). Text of that form is
// decoded; any other text is a plain name and returned as given.
std::string DecodePrinterName(std::string_view stored);

enum class StopClear {
    Cleared,   // Message was the stop request and is "0" now
    NotStop,   // Message holds something else (a newer request): left alone
    Failed,    // the file could not be written (three attempts)
};
// Answers a stop request: Message = "0", but only while Message is still
// `expected` (compare and set in one locked edit).
StopClear ClearStopRequest(const std::filesystem::path& file, int expected = kMsgStop);

struct ContinueResult {
    enum Kind {
        Requested,    // ContinuePrint = 1 written
        NoJob,        // no document in progress: nothing written
        OtherPrinter, // the job in progress is another printer's: nothing written
        Failed,       // the file could not be written
    } kind = Failed;
    std::string printer;  // the printer of the job in progress
    uint32_t jobId = 0;
};
// Asks the language monitor to send the continue record (the user's
// "continue" on a manual-feed or similar stop): sets ContinuePrint = 1 in
// one locked edit, when a document is in progress and, if printer is not
// empty, it is that printer's.
ContinueResult RequestContinue(const std::filesystem::path& file, std::string_view printer);

}  // namespace tq482::statusmon
