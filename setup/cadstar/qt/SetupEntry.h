#pragma once
// The set-up program's entry: the command line, the Manage question, the
// report file and window, the failure text and the exit code.

#include <string>
#include <vector>

namespace cadstar_setup {

// words: the command line after the program's path.  Returns the exit code.
// With "-Unattended" among them no window is shown and no question asked:
// the report goes to the "-Report" file only.
int RunSetupProgram(const std::vector<std::string>& words);

}  // namespace cadstar_setup
