// The verb table of tq482asm. A verb is one row here and one function; add
// new verbs the same way.
#include "statusmon/tq482asm/verbs.h"

#include <cstdio>

#include "common/misc/misc.h"
#include "platform/window/window.h"
#include "statusmon/monitor/monitor_app.h"
#include "statusmon/monitor/registration.h"
#include "statusmon/monitor/shared_data.h"
#include "statusmon/textbmp/textbmp.h"
#include "statusmon/tq482asm/queue_select.h"

namespace tq482::statusmon {
namespace {

// When no backend can be chosen, this exits 0 without running the monitor.
int RunNormal(const std::vector<std::string>&) {
    auto queues = SelectQueueControl();
    return queues ? SM_RunNormalMode(*queues) : 0;
}

int RunInstall(const std::vector<std::string>& args) {
    // A failed registration is reported, but the monitor still runs.
    if (!SM_Register()) std::fprintf(stderr, "tq482asm: the start-up registration could not be written\n");
    return RunNormal(args);
}

int RunUninstall(const std::vector<std::string>&) {
    // A quit is posted only when a window of kWindowClass exists. The exit code is 1 whatever
    // happens.
    if (platform::FindWindow(kWindowClass)) platform::PostMessage(kWindowClass, platform::kWmQuit, 0, 0);
    if (!SM_Unregister()) std::fprintf(stderr, "tq482asm: the start-up registration could not be removed\n");
    return 1;
}

int RunContinue(const std::vector<std::string>& args) {
    // More than one printer name exits 2 with the usage text.
    if (args.size() > 1) {
        std::fprintf(stderr, "tq482asm: continue takes at most one printer name\n%s", UsageText().c_str());
        return 2;
    }
    const std::string printer = args.empty() ? std::string() : args[0];
    std::filesystem::path dataFile;
    // If the data file path cannot be had, this exits 1 before anything is written.
    if (!MISC_GetPathName(&dataFile, kPathShared | kPathFileSharedData)) {
        std::fprintf(stderr, "tq482asm: the shared data file cannot be found or made\n");
        return 1;
    }
    const ContinueResult r = RequestContinue(dataFile, printer);
    // The exit code is 0 only for Requested. NoJob, OtherPrinter and Failed all give 1, and Failed
    // falls through to the write-error message.
    switch (r.kind) {
        case ContinueResult::Requested:
            std::printf("tq482asm: continue requested for printer \"%s\" (job %u)\n", r.printer.c_str(), r.jobId);
            return 0;
        case ContinueResult::NoJob:
            std::fprintf(stderr, "tq482asm: no print job is in progress; nothing to continue\n");
            return 1;
        case ContinueResult::OtherPrinter:
            std::fprintf(stderr, "tq482asm: the job in progress is printer \"%s\"'s, not \"%s\"'s; nothing done\n",
                         r.printer.c_str(), printer.c_str());
            return 1;
        case ContinueResult::Failed:
            break;
    }
    std::fprintf(stderr, "tq482asm: %s cannot be written\n", dataFile.c_str());
    return 1;
}

int RunHelp(const std::vector<std::string>&) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
}

}  // namespace

const std::vector<Verb>& Verbs() {
    // The empty name is matched when no verb is given. The "-h" row has no help text, so it can be
    // run but is left out of the usage list.
    static const std::vector<Verb> verbs = {
        {"", "", "run the status monitor (one hidden instance per user state)", RunNormal},
        {"JD4071", "", "the same (how the language monitor starts it)", RunNormal},
        {"install", "", "register for start-up, then run the status monitor", RunInstall},
        {"uninstall", "", "end the running instance and remove the start-up registration (exit 1)",
         RunUninstall},
        {"CreateTextBMP", "PATH", "draw the text-watermark bitmap the request file PATH describes (exit 1)",
         SM_RunCreateTextBMP},
        {"continue", "[PRINTER]", "let the printer go on with the waiting job (manual feed and the like)",
         RunContinue},
        {"--help", "", "this text", RunHelp},
        {"-h", "", nullptr, RunHelp},
    };
    return verbs;
}

const Verb* FindVerb(const std::string& name) {
    // Matching is exact and case-sensitive, and the first matching row is returned.
    for (const auto& v : Verbs())
        if (name == v.name) return &v;
    return nullptr;
}

std::string UsageText() {
    std::string text = "Usage: tq482asm [VERB [ARGUMENTS]]\n";
    for (const auto& v : Verbs()) {
        if (!v.help) continue;
        // The call is padded to 34 columns so help texts line up, for example "  tq482asm continue
        // [PRINTER]" at 29 characters. Longer calls are not padded, and one space still separates
        // them from their help text.
        std::string call = std::string("  tq482asm ") + v.name + (*v.usage ? " " : "") + v.usage;
        if (call.size() < 34) call.resize(34, ' ');
        text += call + " " + v.help + "\n";
    }
    text +=
        "Environment: TQ482_ROOT (state root), TQ482_QUEUE (\"cups\" default; \"stand-in[:DUMPFILE]\" sets the\n"
        "status of an in-process stand-in queue and writes it to DUMPFILE, default RUN/queue-status.ini).\n";
    return text;
}

}  // namespace tq482::statusmon
