#pragma once

namespace tq482::tools {

void CopyUsage();
// taskloom-job copy [options]: exit status 0 printed, 1 failed, 2 bad usage.
int CopyJob(int argc, char** argv);

}  // namespace tq482::tools
