#pragma once
// Installs, updates or removes the add-in in every profile of an
// installation list as one unit.  An add-in is never written in place and
// never deleted: the new one is assembled in a staging folder ("prepared")
// of the run's backup folder and renamed into place, the old one renamed
// into "before".  A failure anywhere renames everything back and names the
// folders to inspect.  A profile whose complete add-in is at least as new as
// the package everywhere is left alone ("preserved").

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "setup/fusion/FusionSetupFiles.h"

namespace fusion_setup {

enum class TransactionMode { Install, Removal };

struct ProfileStep {
    std::string AddInPath;
    std::string BeforePath;
    std::string PreparedPath;
    bool MovedToBackup = false;
    bool Installed = false;
    bool Preserved = false;
};

// Where the run writes: the log folder, and the streams of its report
// (profile lines) and of its failure lines.
struct TransactionOutput {
    std::string LogFolder;
    std::ostream& Out;
    std::ostream& Err;
};

// The distinct profiles (AppData) of the list, in list order.
std::vector<std::string> UniqueProfiles(const std::vector<Installation>& list);

// "<milliseconds since boot>-<pid>".
std::string TransactionId();

// 0 on success, 6 after a failure (rolled back as far as possible).
int RunTransaction(const std::string& package, const std::string& localAppData, const std::vector<Installation>& list,
                   TransactionMode mode, const TransactionOutput& output);

// Test hook: called before each commit rename with the step's index and
// "before" or "install"; a true answer makes that rename fail.
using CommitFault = std::function<bool(size_t step, const std::string& what)>;
void SetCommitFaultForTesting(CommitFault fault);

}  // namespace fusion_setup
