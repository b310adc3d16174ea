// "taskloom-job phonebook ...": the phone book exchanges without a window.
#pragma once

namespace tq482::tools {

int PhoneBookJob(int argc, char** argv);  // argv[0] is "phonebook"
void PhoneBookUsage();

}  // namespace tq482::tools
