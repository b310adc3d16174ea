// The shell without a window: panel rows, the user rows' mapping, device
// button reports through the polling thread's step (the application list
// exchange and scan requests mapped through the panel's order), and the
// refusals while busy.
#include <gtest/gtest.h>

#include "app/core/polling.h"
#include "tests/taskloom/settings_fixture.h"
#include "tests/taskloom/shell_fakes.h"

using namespace tq482::app;
using namespace taskloom_test;

namespace {

const char* kSixEntries =
    "[ApInfo]\nApNumber=6\n"
    "[0]\nFName=To File|0\nDName=To File\n[1]\nFName=Email|1\n[2]\nFName=Paint|2\nPath=/usr/bin/pinta\n"
    "[3]\nFName=Filewharf|3\nPath=/opt/fw\n[4]\nFName=Word|4\n[5]\nFName=Mine|5\nPath=/usr/bin/eog\n";

struct Rig {
    Settings settings;
    AppState state;
    FakeDriver driver;
    FakeView view;
    std::vector<Message> messages;
    MessageReporter reporter{[this](const Message& m) { messages.push_back(m); }};
    std::vector<ScanOrder> scans;
    std::vector<int> copies;
    Shell shell;

    explicit Rig(const std::string& text, const std::string& name = "shell.ini")
        : settings(WriteSettings(name, text)),
          shell(state, settings, driver, reporter, view,
                JobHooks{[this](Shell& s, const ScanOrder& o) {
                             EXPECT_EQ(s.state().panelMode, o.fromButton ? PanelMode::ButtonScan : PanelMode::Idle);
                             scans.push_back(o);
                         },
                         nullptr, [this](Shell&, int layout) { copies.push_back(layout); }}) {}
};

std::vector<uint8_t> Report(uint8_t b1, uint8_t b2) { return {1, b1, b2}; }

}  // namespace

TEST(ShellPanel, RowsScanToTheirDestinations) {
    Rig r(std::string(kSixEntries) + "[BtnNo]\n4=4\n5=9\n");
    r.shell.FileRowClick();
    r.shell.MailRowClick();
    r.shell.UserRowClick(4);
    r.shell.UserRowClick(5);  // not a destination: the file destination
    ASSERT_EQ(r.scans.size(), 4u);
    EXPECT_EQ(r.scans[0].destination, 0);
    EXPECT_EQ(r.scans[1].destination, 1);
    EXPECT_EQ(r.scans[2].destination, 4);
    EXPECT_EQ(r.scans[3].destination, 0);
    EXPECT_EQ(r.scans[2].panelButton, 4);
    EXPECT_TRUE(r.scans[2].fromButton);
    EXPECT_EQ(r.state.panelMode, PanelMode::Idle);
    r.shell.CopyRowClick(4);
    EXPECT_EQ(r.copies, std::vector<int>{4});
    EXPECT_EQ(r.state.copyLayout, 4);
}

TEST(ShellPanel, MailRowDuringMailHandOffWarnsAndStartsNothing) {
    Rig r(kSixEntries);
    r.state.mailBusy = true;
    r.shell.MailRowClick();
    EXPECT_TRUE(r.scans.empty());
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].textNumber, 10246);
    EXPECT_EQ(r.messages[0].kind, MessageKind::Warning);
}

TEST(ShellPanel, UserRowsOutOfRangeShowTheFileDestinationAndAreRewritten) {
    Rig r(std::string(kSixEntries) + "[BtnNo]\n5=9\n");
    const auto rows = r.shell.RefreshUserRows();
    EXPECT_EQ(rows[0].destination, 3);  // default k - 1
    EXPECT_EQ(rows[0].name, "Filewharf");
    EXPECT_EQ(rows[1].destination, 0);
    EXPECT_EQ(rows[1].name, "To File");
    EXPECT_EQ(rows[2].destination, 5);
    EXPECT_EQ(rows[2].program, "/usr/bin/eog");
    EXPECT_EQ(r.settings.Get("BtnNo", "5"), "0");
    EXPECT_EQ(r.settings.Get("BtnNo", "4"), "3");
}

TEST(ShellPanel, PhoneBookOpensOnlyWhenConnected) {
    Rig r(kSixEntries);
    r.shell.FaxIconClick();
    EXPECT_EQ(r.view.phoneBooks, 0);
    r.state.connected = true;
    r.shell.FaxIconClick();
    EXPECT_EQ(r.view.phoneBooks, 1);
}

TEST(ShellPanel, ConfigurationMenusPrepareTheScanDialog) {
    Rig r(std::string(kSixEntries) + "[BtnNo]\n6=2\n");
    r.shell.ConfigurationMenuClick(ConfigMenu::Email);
    r.shell.ConfigurationMenuClick(ConfigMenu::User6);
    r.shell.ConfigurationMenuClick(ConfigMenu::Copy2);
    ASSERT_EQ(r.view.dialogs.size(), 3u);
    EXPECT_EQ(r.view.dialogs[0].title, 61042);
    EXPECT_EQ(r.view.dialogs[0].selectDestination, 1);
    EXPECT_FALSE(r.view.dialogs[0].listEnabled);
    EXPECT_FALSE(r.view.dialogs[0].settingsPagesVisible);
    EXPECT_EQ(r.view.dialogs[1].selectDestination, 2);
    EXPECT_EQ(r.view.dialogs[1].panelButton, 6);
    EXPECT_FALSE(r.view.dialogs[2].listVisible);
    EXPECT_TRUE(r.view.dialogs[2].copyPageShown);
    EXPECT_EQ(r.state.copyLayout, 2);
    EXPECT_EQ(r.state.panelButton, kButtonCopy);
}

// One polling step against a device whose reports are queued: the list
// exchange happens on the polling thread, scan requests go through `post`
// (here run at once, as the UI thread would run them).
struct Polling : ::testing::Test {
    Rig rig{kSixEntries, "polling.ini"};
    std::shared_ptr<FakeHidBus> bus = std::make_shared<FakeHidBus>();
    std::unique_ptr<PollingThread> thread;
    int posts = 0;

    void SetUp() override {
        bus->interfaces = {{"other", 0x046D, 0xC077}, {"panel", 0x2E5A, 0x4820}};
        PollingThread::Seams seams;
        seams.bus = bus;
        seams.post = [this](std::function<void()> fn) {
            ++posts;
            fn();
        };
        seams.connect = [this] { return rig.shell.Connect(); };
        seams.caption = [this](int t) { rig.view.SetConnectionCaption(t); };
        seams.sleep = [](uint32_t) {};
        rig.state.runPolling = true;
        rig.state.connected = true;
        thread = std::make_unique<PollingThread>(rig.state, rig.settings, rig.driver, seams,
                                                 [this] { return &rig.shell; });
    }
    void Step() { thread->Step(); }
};

TEST_F(Polling, ListRequestedBeforeAnyChecksumStillGetsTheWholeBlock) {
    bus->reports = {Report(0x10, 0x00), Report(0x02, 0x00)};
    Step();
    EXPECT_EQ(bus->opened, std::vector<std::string>{"panel"});  // the unrelated device is never opened
    ASSERT_EQ(rig.driver.blocks.size(), 1u);
    const auto& block = rig.driver.blocks[0];
    ASSERT_EQ(block.size(), 8u + 4 * 8);  // four entries the panel shows, 8 bytes each
    const uint16_t crc = AppListCrc(std::span(block).subspan(4));
    EXPECT_EQ(block[2] << 8 | block[3], crc);  // never a stale or zero checksum
    EXPECT_NE(crc, 0);
    EXPECT_EQ(rig.driver.checksums, std::vector<uint16_t>{crc});
    // The device went away after its reports: searching again, shown offline.
    EXPECT_EQ(rig.view.captions, (std::vector<int>{61074, 61073}));
}

TEST_F(Polling, ScanButtonEntryMapsThroughTheOrderThePanelWasGiven) {
    // Panel order 3, 0, 1, 2: entry 0 is the document application, entry 1 the files.
    // (The second report comes from an interface without report ids: two bytes.)
    bus->reports = {Report(0x00, 0x20), {0x00, 0x21}, Report(0x00, 0x25)};
    Step();
    ASSERT_EQ(rig.scans.size(), 2u);
    EXPECT_EQ(rig.scans[0].destination, 3);
    EXPECT_EQ(rig.scans[1].destination, 0);
    EXPECT_TRUE(rig.scans[0].fromButton);
    // Entry 5 was not on the panel: nothing starts.
    EXPECT_EQ(rig.state.panelMode, PanelMode::Idle);
    EXPECT_EQ(rig.state.deviceEntry, 5);
}

TEST_F(Polling, RequestsRefusedWhileBusyOrMailing) {
    rig.view.busy = true;
    bus->reports = {Report(0x00, 0x21)};
    Step();
    EXPECT_TRUE(rig.scans.empty());
    EXPECT_EQ(rig.state.panelMode, PanelMode::Idle);

    rig.view.busy = false;
    rig.state.mailBusy = true;
    bus->reports = {Report(0x00, 0x21)};
    Step();
    EXPECT_TRUE(rig.scans.empty());
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_EQ(rig.messages[0].textNumber, 10246);
}

TEST_F(Polling, OpenAndCancelButtons) {
    bus->reports = {Report(0x00, 0x10), Report(0x04, 0x00), Report(0x07, 0x00)};
    Step();
    ASSERT_EQ(rig.view.dialogs.size(), 1u);
    EXPECT_EQ(rig.view.dialogs[0].selectDestination, 3);  // the document application is entry 3
    EXPECT_EQ(rig.view.dialogs[0].panelButton, kButtonMail);
    EXPECT_TRUE(rig.state.cancelRequested);
}

TEST_F(Polling, DisconnectedDeviceIsConnectedThroughTheUiThreadFirst) {
    rig.state.connected = false;
    rig.driver.connectResult = 129;
    bus->reports = {Report(0x02, 0x00)};
    Step();
    EXPECT_EQ(rig.driver.connects, 1);
    EXPECT_GE(posts, 1);
    EXPECT_FALSE(rig.state.connected);
    EXPECT_TRUE(rig.driver.checksums.empty());  // no reports read without a driver
    EXPECT_TRUE(rig.messages.empty());           // quiet unless a job asked for reports
}
