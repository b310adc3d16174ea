// taskloom-job phonebook against tq482-sim, both as their own processes, the
// driver loaded by the tool: the phone book goes from the simulator's flash
// to an ".epf" file and back, and a load that finds nothing sends nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/locations/locations.h"
#include "tests/phonebook/fake_flash.h"
#include "platform/usb/sim_control.h"
#include "tests/support/scan_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace pb_test;

struct ToolRun {
    int rc = -1;
    std::string out, err;
};

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class PhoneBookJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tq482::platform::Locate(tq482::platform::Location::Temp) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir_);
        socket_ = (tq482::platform::Locate(tq482::platform::Location::RunDir) / "phonebook.sock").string();
        ::setenv("TQ482_DEVICE", ("sim:" + socket_).c_str(), 1);
        Table();  // the character table in the program folder
    }
    void TearDown() override { ::unsetenv("TQ482_DEVICE"); }

    void StartSim(const Bytes& image) {
        const std::string file = (dir_ / "image.bin").string();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
        ASSERT_TRUE(sim_.Start(SIM_PROGRAM_PATH, socket_, {"--phonebook", file}));
    }
    ToolRun Job(std::vector<std::string> verbs) {
        verbs.insert(verbs.begin(), {TASKLOOM_JOB_PATH, "phonebook", "--library", COBALT_LIBRARY_PATH});
        tq482::test::RunOptions o;
        o.stdoutPath = (dir_ / "job.out").string();
        o.stderrPath = (dir_ / "job.err").string();
        ToolRun r;
        r.rc = tq482::test::RunProgram(verbs, o);
        r.out = Slurp(o.stdoutPath);
        r.err = Slurp(o.stderrPath);
        return r;
    }
    std::string Control(const std::string& line) {
        return tq482::platform::usb::sim::SendControl(socket_, line, 10000).text;
    }
    // Data-out sizes of the flash writes (WRITE(10) of data type 0x6B... as the
    // transcript lists them: "2a ... out N").
    std::vector<std::string> Writes() {
        std::vector<std::string> out;
        std::istringstream in(Control("transcript 200"));
        for (std::string l; std::getline(in, l);)
            if (l.rfind("2a ", 0) == 0) out.push_back(l.substr(l.find(" out ") + 5));
        return out;
    }

    fs::path dir_;
    std::string socket_;
    tq482::test::SimProcess sim_;
};

TEST_F(PhoneBookJobTest, DownloadExportUploadDownloadIsAnIdentity) {
    Bytes image = EmptyImage();
    PutRecord(image, 4, "ALICE", "0123-456", 100);
    PutRecord(image, 4 + 63, "", "", 113);
    PutRecord(image, 0x2004 + 63 * 7, "BOB", "777", 7);
    image[0x4004 + 51] = 7;
    StartSim(image);

    auto r = Job({"download", "export", (dir_ / "first").string(), "show"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("ALICE"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Group2"), std::string::npos) << r.out;
    const std::string first = Slurp(dir_ / "first.epf");
    ASSERT_EQ(first.size(), 32888u);
    EXPECT_EQ(first.substr(0, 4), "FPEX");
    EXPECT_EQ(first.substr(120, 4), "KBHP");
    EXPECT_EQ(first.substr(124, 6), std::string("ALICE\0", 6));

    Control("transcript clear");
    r = Job({"upload"});  // the phone book kept from the run before
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto writes = Writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.back().rfind("4 ", 0), 0u) << writes.back();  // the checksum last, on its own

    r = Job({"download", "export", (dir_ / "second.epf").string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Slurp(dir_ / "second.epf"), first);

    // A changed book reaches the device: the simulator takes the upload into
    // area 1 only when the checksum that follows it matches.
    std::string changed = first;
    std::memcpy(&changed[124], "CAROL", 5);
    std::ofstream(dir_ / "changed.epf", std::ios::binary) << changed;
    r = Job({"import", (dir_ / "changed.epf").string(), "upload"});
    ASSERT_EQ(r.rc, 0) << r.err;
    r = Job({"download", "show"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("CAROL"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ALICE"), std::string::npos) << r.out;
}

TEST_F(PhoneBookJobTest, AFailedLoadLeavesNothingToUpload) {
    Bytes image = EmptyImage();
    PutRecord(image, 4, "ALICE", "1", 100);
    StartSim(image);
    ASSERT_EQ(Job({"download"}).rc, 0);
    sim_.Stop();
    StartSim(Bytes(0x8000, 0));  // a device whose phone book lacks its mark
    auto r = Job({"download"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("no fax phone book"), std::string::npos) << r.err;
    Control("transcript clear");
    r = Job({"upload"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("no phone book is loaded"), std::string::npos) << r.err;
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(Job({"frobnicate"}).rc, 2);
}

}  // namespace
