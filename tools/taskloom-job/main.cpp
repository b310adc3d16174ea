// taskloom-job: the utility's jobs without a window, for scripts and tests.
#include <cstdio>
#include <cstring>

#include "tools/taskloom-job/copy_job.h"
#include "tools/taskloom-job/phonebook_job.h"
#include "tools/taskloom-job/scan_job.h"

namespace {

void Usage(FILE* out) {
    std::fputs(
        "Usage: taskloom-job JOB [options]\n"
        "Runs one of the utility's jobs against the device TQ482_DEVICE names\n"
        "(sim:/path/to/socket for the simulator), else the device on USB.\n"
        "\n"
        "  phonebook VERB ...   the fax phone book (taskloom-job phonebook --help)\n"
        "  scan --to DEST ...   scan to files, mail or a program (taskloom-job scan --help)\n"
        "  copy ...             scan and print copies (taskloom-job copy --help)\n"
        "  --help               this text\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    // With no job name, usage goes to standard error and the exit is 2, the bad-usage status the
    // jobs use too.
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help")) {
        Usage(stdout);
        return 0;
    }
    // Each job gets argv shifted by one, so its argv[0] is the job name and its own options start
    // at index 1, where the jobs' option loops begin.
    if (!std::strcmp(argv[1], "phonebook")) return tq482::tools::PhoneBookJob(argc - 1, argv + 1);
    if (!std::strcmp(argv[1], "scan")) return tq482::tools::ScanJob(argc - 1, argv + 1);
    if (!std::strcmp(argv[1], "copy")) return tq482::tools::CopyJob(argc - 1, argv + 1);
    // Any other first word, including an option other than --help, is an unknown job.
    std::fprintf(stderr, "taskloom-job: unknown job '%s' (see --help)\n", argv[1]);
    return 2;
}
