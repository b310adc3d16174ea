// The status monitor's side of the shared data file: the snapshot, the
// printer name's encoded form, the stop request's compare-and-set and the
// continue request.
#include "statusmon/monitor/shared_data.h"

#include <gtest/gtest.h>

#include "common/misc/misc.h"
#include "platform/ini/profile.h"

namespace tq482::statusmon {
namespace {

using platform::GetProfileString;

// Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros can only be used in
// functions returning void; a failed lookup still marks the test failed and returns whatever path
// was filled in.
std::filesystem::path DataFile() {
    std::filesystem::path file;
    EXPECT_TRUE(MISC_GetPathName(&file, kPathShared | kPathFileSharedData));
    return file;
}

// ASSERT_TRUE here only returns from Write itself, so a failed write fails the test but the
// calling test goes on with its next step.
void Write(const std::filesystem::path& file, const char* section, const char* key, const std::string& value) {
    ASSERT_TRUE(platform::WriteProfileString(file, section, key, value));
}

// The decoder is all-or-nothing: a stored value decodes only when it is a run of hex units joined
// by dashes and ending in one zero unit with nothing after it, as in "0041-0020-0042-0000" to "A
// B"; every case that breaks that form comes back exactly as stored.
TEST(SharedData, PrinterNameIsDecodedOnlyWhenItHasTheEncodedForm) {
    const struct {
        const char* stored;
        const char* name;
    } cases[] = {
        {"0054-0051-0034-0038-0032-0000", "TQ482"},
        {"0041-0020-0042-0000", "A B"},
        {"00E9-0000", "\xC3\xA9"},
        {"D83D-DE00-0000", "\xF0\x9F\x98\x80"},  // a surrogate pair
        {"54-51-00", "TQ"},  // an 8-bit name
        {"TQ482", "TQ482"},
        {"0000", "0000"},                       // no character before the end
        {"0041-0042", "0041-0042"},             // no end
        {"0041-0000-0042-0000", "0041-0000-0042-0000"},  // text after the end
        {"0041-0042-0000x", "0041-0042-0000x"},
        {"0041-004g-0000", "0041-004g-0000"},
        {"0061-0000", "a"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodePrinterName(c.stored), c.name) << c.stored;
}

// The 300-character Status comes back as 259 characters, the encoded PrinterName comes back
// decoded and the JobID and LMRun strings become numbers, all from one ReadSnapshot call.
TEST(SharedData, SnapshotReadsTheReportKeysTogether) {
    const auto file = DataFile();
    Write(file, kSectionPrinter, "Message", "1027");
    Write(file, kSectionPrinter, "LastMsg", "12");
    Write(file, kSectionPrinter, "Status", std::string(300, '7'));
    Write(file, kSectionPrinter, "PrinterName", "0054-0051-0000");
    Write(file, kSectionJob, "JobID", "42");
    Write(file, kSectionJob, "LMRun", "1");
    const Snapshot s = ReadSnapshot(file);
    EXPECT_EQ(s.message, 1027);
    EXPECT_EQ(s.lastMsg, 12);
    EXPECT_EQ(s.status, std::string(259, '7'));
    EXPECT_EQ(s.printerName, "TQ");
    EXPECT_EQ(s.jobId, 42u);
    EXPECT_TRUE(s.jobRunning);

    // A file that does not exist is not an error: the snapshot holds its zero and empty defaults.
    const Snapshot none = ReadSnapshot(file.parent_path() / "missing.dat");
    EXPECT_EQ(none.message, 0);
    EXPECT_EQ(none.printerName, "");
}

// The clear is a compare-and-set on Message: it writes 0 only while Message still holds the value
// written first here, and it leaves every other key as it is.
TEST(SharedData, StopRequestIsClearedOnlyWhileItIsStillTheStopRequest) {
    const auto file = DataFile();
    Write(file, kSectionPrinter, "Message", "1026");
    Write(file, kSectionPrinter, "Status", "32|");
    EXPECT_EQ(ClearStopRequest(file), StopClear::Cleared);
    EXPECT_EQ(GetProfileString(file, kSectionPrinter, "Message", "?"), "0");
    EXPECT_EQ(GetProfileString(file, kSectionPrinter, "Status", "?"), "32|") << "other keys are kept";

    // The language monitor posted a new status between the read and the clear.
    Write(file, kSectionPrinter, "Message", "1027");
    // With Message changed to a new status value, NotStop is returned and that value is left for
    // the next read.
    EXPECT_EQ(ClearStopRequest(file), StopClear::NotStop);
    EXPECT_EQ(GetProfileString(file, kSectionPrinter, "Message", "?"), "1027");
}

// The first call expects NoJob and must not create a ContinuePrint key.
TEST(SharedData, ContinueIsAskedOnlyForTheJobInProgress) {
    const auto file = DataFile();
    EXPECT_EQ(RequestContinue(file, "").kind, ContinueResult::NoJob);
    EXPECT_EQ(GetProfileString(file, kSectionPrinter, "ContinuePrint", "unset"), "unset");

    Write(file, kSectionPrinter, "PrinterName", "0054-0051-0000");
    Write(file, kSectionJob, "JobID", "7");
    Write(file, kSectionJob, "LMRun", "1");
    Write(file, kSectionPrinter, "ContinuePrint", "0");
    // A printer name other than the recorded one gets OtherPrinter plus the decoded name of the
    // recorded printer, and ContinuePrint stays "0".
    const ContinueResult other = RequestContinue(file, "Other");
    EXPECT_EQ(other.kind, ContinueResult::OtherPrinter);
    EXPECT_EQ(other.printer, "TQ");
    EXPECT_EQ(GetProfileString(file, kSectionPrinter, "ContinuePrint", "?"), "0");

    // An empty name and the recorded name both request the continue: ContinuePrint becomes "1" and
    // the recorded job id comes back.
    for (const char* printer : {"", "TQ"}) {
        Write(file, kSectionPrinter, "ContinuePrint", "0");
        const ContinueResult r = RequestContinue(file, printer);
        EXPECT_EQ(r.kind, ContinueResult::Requested) << printer;
        EXPECT_EQ(r.jobId, 7u);
        EXPECT_EQ(GetProfileString(file, kSectionPrinter, "ContinuePrint", "?"), "1");
    }
}

}  // namespace
}  // namespace tq482::statusmon
