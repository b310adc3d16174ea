/*
 * Runs the status monitor's normal mode as a single hidden message window. Start refuses to run
 * when a window of its class already exists, then builds the window and a StatusMonitor over the
 * shared data file and arms the periodic timer. Run or Pump feed every window message to Handle.
 * Timer ticks drive StatusMonitor::Tick until it asks to be destroyed or a stop message arrives;
 * Destroy then stops the timer, lets the monitor clean up and ends the loop.
 */
#include "statusmon/monitor/monitor_app.h"

#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "platform/clock/clock.h"
#include "statusmon/monitor/shared_data.h"

namespace tq482::statusmon {

std::unique_ptr<MonitorApp> MonitorApp::Start(platform::QueueControl& queues, StartResult* result) {
    *result = StartResult::Failed;
    Dbg_Init(kModuleSM);
    std::filesystem::path dataFile;
    // A missing data path is only logged; the monitor is still built, with the empty path.
    if (!MISC_GetPathName(&dataFile, kPathShared | kPathFileSharedData)) Dbg_Msg(4, "data file fail!");
    const int osFamily = MISC_GetOSFamily();

    // A window of this class already open means another instance runs.
    if (platform::FindWindow(kWindowClass)) {
        Dbg_Msg(3, "SM executed");
        *result = StartResult::AlreadyRunning;
        return nullptr;
    }
    Dbg_Msg(3, "not found SM");
    platform::SleepMs(200);
    platform::WindowCreate created;
    auto window = platform::MessageWindow::Create(kWindowClass, &created);
    if (created == platform::WindowCreate::AlreadyExists) {
        // Started at the same moment as another instance, which won.
        Dbg_Msg(3, "SM executed");
        *result = StartResult::AlreadyRunning;
        return nullptr;
    }
    if (!window) {
        Dbg_Msg(4, "create window fail!");
        return nullptr;
    }
    Dbg_Msg(1, "HIDE window");
    std::unique_ptr<MonitorApp> app(new MonitorApp);
    app->window_ = std::move(window);
    app->monitor_ = std::make_unique<StatusMonitor>(queues, dataFile, osFamily);
    // Ticks arrive every kTimerPeriodMs (250 ms) with id kTimerId.
    app->window_->SetTimer(kTimerId, kTimerPeriodMs);
    *result = StartResult::Running;
    return app;
}

void MonitorApp::Handle(const platform::WindowMessage& m) {
    switch (m.message) {
        case platform::kWmTimer:
            // Timer messages with another id are ignored.
            if (m.wParam != kTimerId) return;
            monitor_->Tick();
            // Checked after each Tick, so a request made during the tick ends the loop on the same
            // message.
            if (monitor_->destroyRequested()) Destroy();
            return;
        case kMsgStop:
            Dbg_Msg(3, "WndProc: WM_SM_EXIT");
            Destroy();
            return;
        case kMsgStatus:
            // Status messages are only logged here.
            Dbg_Msg(1, "WndProc: WM_SM_PSTATUS, wParam %llu lParam %lld",
                    static_cast<unsigned long long>(m.wParam), static_cast<long long>(m.lParam));
            return;
        case kMsgAlive:
            Dbg_Msg(1, "WndProc: WM_LM_ALIVE");
            return;
        default:
            return;
    }
}

void MonitorApp::Destroy() {
    // The timer is killed first so no further Tick runs once OnDestroy has begun; PostQuit then
    // makes Run return and Pump report false.
    window_->KillTimer(kTimerId);
    monitor_->OnDestroy();
    window_->PostQuit(0);
}

bool MonitorApp::Pump(int waitMs) {
    return window_->Pump([this](const platform::WindowMessage& m) { Handle(m); }, waitMs);
}

int MonitorApp::Run() {
    return window_->Run([this](const platform::WindowMessage& m) { Handle(m); });
}

int SM_RunNormalMode(platform::QueueControl& queues) {
    MonitorApp::StartResult result;
    auto app = MonitorApp::Start(queues, &result);
    // When another instance runs or start fails, normal mode ends at once with exit code 0.
    return app ? app->Run() : 0;
}

}  // namespace tq482::statusmon
