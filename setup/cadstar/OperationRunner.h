#pragma once
// The set-up program's command line and its one action: checks the user and
// the package beside the program, picks the CADSTAR instances, holds the
// operation lock while anything changes, and runs the action on each
// instance in turn.  Failures throw std::runtime_error with a fixed sentence.

#include <string>
#include <vector>

namespace cadstar_setup {

constexpr const char* kManagerVersion = "0.1.1";

struct Arguments {
    std::string Action = "Manage";
    std::string HostExecutable;
    std::string Report;
    std::string Rollback;
    bool AllInstances = false;
    // No window and no question: the report goes to the -Report file only
    // (runs that nobody watches, as at Mivra's start).
    bool Unattended = false;
};

// The words after the program's path.
Arguments ParseArguments(const std::vector<std::string>& words);

// 0, 10, 20 or 21 (the exit code); appends to the report (UTF-8, CR LF).
int RunOperation(const Arguments& arguments, std::string& report);

}  // namespace cadstar_setup
