// The trace log: switches, levels, line formats, per-thread nesting, log file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/trace/trace.h"
#include "platform/ini/profile.h"
#include "platform/locations/locations.h"

namespace fs = std::filesystem;
using tq482::platform::Locate;
using tq482::platform::Location;

namespace {

// Suffix the tests expect at the end of every error line. In the samples these are the level-4
// "open fail!" message and Dbg_ErrTag output, and both the sink and the log file get it.
const std::string kErr = "-------------------------------------->ERROR";

// Turns every module switch on, so a case can vary only the debug level or turn off one switch
// afterwards.
DbgSettings AllOn(int debugLevel) {
    DbgSettings s;
    s.debugLevel = debugLevel;
    for (int& sw : s.moduleSwitch) sw = 1;
    return s;
}

// Sends trace lines into a vector instead of the debugger output. The mutex is needed because
// NestingIsPerThread writes from two threads at once.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dbg_SetOutputSink([this](const std::string& l) {
            std::lock_guard lock(mutex_);
            lines_.push_back(l);
        });
    }
    // Detaches the sink before the fixture and its vector go away. It then configures module 0
    // with default settings, which writes nothing, so no test leaks tracing into the next.
    void TearDown() override {
        Dbg_SetOutputSink(nullptr);
        Dbg_Configure(0, DbgSettings{});
    }
    // Returns a copy taken under the lock, so callers can compare it while other threads might
    // still append.
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// One of each kind of line, two levels deep.
void WriteSample(int level) {
    Dbg_In(level, "Outer");
    Dbg_Msg(level, "x=%d", 5);
    Dbg_In(level, "Inner");
    // Fixed at level 4 whatever level is passed. At DebugLevel 4 this is the only untagged line
    // that gets through.
    Dbg_Msg(4, "open fail! (%s)", "a.ini");
    // Each Dbg_Out line is followed by a lone " " line, which is why the expected lists interleave
    // " " entries.
    Dbg_Out(level);
    Dbg_Out(level);
    Dbg_MsgTag("Tag", "t %s", "a");
    Dbg_ErrTag("Tag", "e");
}

// The indent grows by two characters for each Dbg_In. The "in, N" number equals the indent width
// after entering: Outer gives 2 and Inner gives 4. Messages name the current function, and tagged
// lines use their tag at depth 0.
TEST_F(TraceTest, LineFormatForEachModule) {
    struct Case {
        int module;
        std::string p;  // prefix
        char c;         // indent character
    };
    const Case cases[] = {{kModuleLM, "LM::", '@'},
                          {kModuleSM, "SM::", '='},
                          {kModuleUI, "UI::", '+'},
                          {kModuleDrv, "Drv::", '-'},
                          {kModuleT32, "T32::", '#'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        Clear();
        Dbg_Configure(c.module, AllOn(1));
        WriteSample(1);
        const std::string i2(2, c.c), i4(4, c.c);
        const std::vector<std::string> expected = {
            c.p + "Outer in, 2",
            i2 + c.p + "Outer::x=5",
            i2 + c.p + "Inner in, 4",
            i4 + c.p + "Inner::open fail! (a.ini)" + kErr,
            i2 + c.p + "Inner out",
            " ",
            c.p + "Outer out",
            " ",
            c.p + "Tag::t a",
            c.p + "Tag::e" + kErr,
        };
        EXPECT_EQ(Lines(), expected);
        EXPECT_EQ(Dbg_Depth(), 0);
    }
}

// A line is written when its level is at least DebugLevel, and DebugLevel 0 means off. With
// WriteSample(3), DebugLevel 3 passes everything. DebugLevel 4 drops the level-3 lines but keeps
// the level-4 error and the tagged lines.
TEST_F(TraceTest, SwitchesAndLevelsDecideWhatIsWritten) {
    struct Case {
        const char* what;
        int module;
        DbgSettings settings;
        std::vector<std::string> expected;
    };
    DbgSettings drvOff = AllOn(1);
    drvOff.moduleSwitch[kModuleDrv] = 0;
    // In the DebugLevel 4 case the error line still gets a four-character indent. Depth is tracked
    // even when the Dbg_In lines themselves are not written.
    const Case cases[] = {
        {"DebugLevel 0 writes nothing", kModuleDrv, AllOn(0), {}},
        {"module switch off writes nothing", kModuleDrv, drvOff, {}},
        {"no module writes nothing", 0, AllOn(1), {}},
        {"DebugLevel 4: errors and tagged lines only",
         kModuleDrv,
         AllOn(4),
         {"----Drv::Inner::open fail! (a.ini)" + kErr, "Drv::Tag::t a", "Drv::Tag::e" + kErr}},
        {"DebugLevel 3 lets level 3 through",
         kModuleDrv,
         AllOn(3),
         {"Drv::Outer in, 2", "--Drv::Outer::x=5", "--Drv::Inner in, 4",
          "----Drv::Inner::open fail! (a.ini)" + kErr, "--Drv::Inner out", " ", "Drv::Outer out", " ",
          "Drv::Tag::t a", "Drv::Tag::e" + kErr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        Dbg_Configure(c.module, c.settings);
        WriteSample(3);
        EXPECT_EQ(Lines(), c.expected);
        EXPECT_EQ(Dbg_Depth(), 0);
    }
}

// A nests three levels and B one. Each Dbg_In is followed by a two-party barrier, so both threads
// are nested at the same moment. Each thread must see only its own depth, and the main thread must
// stay at 0.
TEST_F(TraceTest, NestingIsPerThread) {
    Dbg_Configure(kModuleUI, AllOn(1));
    std::barrier sync(2);
    std::map<std::string, int> depthSeen;
    std::mutex depthMutex;
    auto worker = [&](const std::string& tag, int levels) {
        for (int i = 1; i <= levels; ++i) {
            Dbg_In(1, (tag + std::to_string(i)).c_str());
            sync.arrive_and_wait();  // both threads are nested at once
        }
        Dbg_Msg(1, "deepest");
        {
            std::lock_guard lock(depthMutex);
            depthSeen[tag] = Dbg_Depth();
        }
        for (int i = 0; i < levels; ++i) Dbg_Out(1);
        // B arrives at the barrier twice more so both threads arrive three times. Without this, A
        // would block forever at its second wait.
        for (int i = levels; i < 3; ++i) sync.arrive_and_wait();
    };
    std::thread a(worker, "A", 3);
    std::thread b(worker, "B", 1);
    a.join();
    b.join();
    EXPECT_EQ(depthSeen["A"], 3);
    EXPECT_EQ(depthSeen["B"], 1);
    EXPECT_EQ(Dbg_Depth(), 0);
    std::vector<std::string> lines = Lines();
    // Lines from the two threads interleave in any order, so only their presence is checked.
    for (const char* expected : {"UI::A1 in, 2", "++UI::A2 in, 4", "++++UI::A3 in, 6", "++++++UI::A3::deepest",
                                 "++++UI::A3 out", "UI::A1 out", "UI::B1 in, 2", "++UI::B1::deepest",
                                 "UI::B1 out"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
}

// Depth keeps counting to 1000, while the indent stops at kDbgMaxIndent and the "in" number stops
// at 512. Names are cut to kDbgNameUnits - 1 units.
TEST_F(TraceTest, NestingIsBoundedAndStillPairsUp) {
    Dbg_Configure(kModuleSM, AllOn(1));
    const std::string longName(80, 'n');
    Dbg_In(1, longName.c_str());
    for (int i = 0; i < 999; ++i) Dbg_In(1, "Deep");
    EXPECT_EQ(Dbg_Depth(), 1000);
    Dbg_Msg(1, "bottom");
    std::vector<std::string> lines = Lines();
    EXPECT_EQ(lines.front(), "SM::" + longName.substr(0, kDbgNameUnits - 1) + " in, 2");
    // The last line is "bottom", so size()-2 is the final Deep entry line.
    EXPECT_EQ(lines[lines.size() - 2], std::string(kDbgMaxIndent, '=') + "SM::Deep in, 512");
    // Past the name stack the current name is unknown; the indent stays capped.
    EXPECT_EQ(lines.back(), std::string(kDbgMaxIndent, '=') + "SM::::bottom");
    Clear();
    // The extra Dbg_Out is dropped, so depth ends at 0, not -1.
    for (int i = 0; i < 1001; ++i) Dbg_Out(1);  // one more than entered: ignored
    EXPECT_EQ(Dbg_Depth(), 0);
    lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    // Every out line is followed by " ". So size()-2 is the outermost exit and size()-4 is the
    // Deep exit at depth 1.
    EXPECT_EQ(lines[lines.size() - 2], "SM::" + longName.substr(0, kDbgNameUnits - 1) + " out");
    EXPECT_EQ(lines[lines.size() - 4], "==SM::Deep out");
}

// Writes the "Debug" section of the shared data file.
void WriteDebugSection(const std::map<std::string, std::string>& keys) {
    fs::path file = Locate(Location::SharedDocuments) / kSharedDataFileName;
    std::error_code ec;
    fs::remove(file, ec);
    for (const auto& [k, v] : keys) ASSERT_TRUE(tq482::platform::WriteProfileString(file, "Debug", k, v));
}

// "UI" sets kModuleUI's switch and "DLL32" sets kModuleT32's, while Drv, absent, stays 0. A
// message with no Dbg_In has an empty function name, giving "UI::::on".
TEST_F(TraceTest, InitReadsTheDebugSection) {
    WriteDebugSection({{"DebugLevel", "3"}, {"WMsg2File", "0"}, {"UI", "1"}, {"DLL32", "1"}, {"PageMargin", "40"}});
    Dbg_Init(kModuleUI);
    DbgSettings s = Dbg_GetSettings();
    EXPECT_EQ(Dbg_ModuleId(), kModuleUI);
    EXPECT_EQ(s.debugLevel, 3);
    EXPECT_EQ(s.moduleSwitch[kModuleUI], 1);
    EXPECT_EQ(s.moduleSwitch[kModuleT32], 1);
    EXPECT_EQ(s.moduleSwitch[kModuleDrv], 0);
    EXPECT_EQ(s.pageMargin, 40);
    EXPECT_TRUE(Dbg_IsModuleDebugOn());
    Dbg_Msg(3, "on");
    EXPECT_EQ(Lines(), std::vector<std::string>{"UI::::on"});

    // No file: everything off, default margin.
    fs::remove(Locate(Location::SharedDocuments) / kSharedDataFileName);
    Dbg_Init(kModuleDrv);
    s = Dbg_GetSettings();
    EXPECT_EQ(s.debugLevel, 0);
    EXPECT_EQ(s.pageMargin, 55);
    EXPECT_FALSE(Dbg_IsModuleDebugOn());
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The log gets mode 0600, CRLF line ends, and no lone-space lines. It is written only while
// msgToFile is set.
TEST_F(TraceTest, LogFileIsPrivateAppendedAndNeverFollowsALink) {
    const fs::path log = Locate(Location::LogDir) / kDebugLogFileName;
    std::error_code ec;
    fs::remove(log, ec);
    DbgSettings s = AllOn(1);
    s.msgToFile = 1;
    Dbg_Configure(kModuleDrv, s);
    Dbg_In(1, "F");
    Dbg_Out(1);
    Dbg_ErrTag("T", "x");
    ASSERT_TRUE(fs::exists(log));
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The lone space goes to the debugger output only.
    EXPECT_EQ(ReadFile(log), "Drv::F in, 2\r\nDrv::F out\r\nDrv::T::x" + kErr + "\r\n");

    // A link planted in place of the log: nothing is written through it.
    fs::remove(log);
    const fs::path victim = Locate(Location::Root) / "victim.txt";
    std::ofstream(victim) << "keep";
    // A symlink at the log path leads to the victim file. The write must leave the victim
    // unchanged and the link in place, while the sink still gets the line.
    fs::create_symlink(victim, log);
    Dbg_MsgTag("T", "through the link?");
    EXPECT_EQ(ReadFile(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(log)));
    EXPECT_EQ(Lines().back(), "Drv::T::through the link?");  // the debugger output still gets it
    fs::remove(log);
    fs::remove(victim);

    // WMsg2File 0: no file.
    Dbg_Configure(kModuleDrv, AllOn(1));
    Dbg_MsgTag("T", "x");
    EXPECT_FALSE(fs::exists(log));
}

}  // namespace
