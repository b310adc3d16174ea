#pragma once

namespace tq482::tools {

void ScanUsage();
// taskloom-job scan ARGS (argv[0] is "scan"); the exit status.
int ScanJob(int argc, char** argv);

}  // namespace tq482::tools
