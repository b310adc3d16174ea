// The utility's text table: every visible text is a number looked up in
// "rc.ini", section "String" (key = the number in decimal, default empty),
// in the program folder under the state root, else the copy installed with
// the program. The file is read on every lookup, so an edited table shows at
// once. Texts are UTF-8.
#pragma once
#include <filesystem>
#include <string>

namespace tq482::app {

std::string Text(int number);
std::filesystem::path TextTablePath();

// Where the utility finds one of its installed data files ("rc.ini",
// "table.ini"): the program folder under the state root when the file is
// there, else the copy beside these sources (a build tree), else the
// installed copy; the program folder's path when none exists.
std::filesystem::path DataFilePath(const char* name);

}  // namespace tq482::app
