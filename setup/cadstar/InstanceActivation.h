#pragma once
// One CADSTAR instance: the plan of its registry change, its status, and the
// install or removal as one guarded transaction (plan, publish the package,
// back up, commit, replace the marker, verify; on a failure after the backup,
// roll back).  Report lines are appended to the report text (UTF-8, CR LF).

#include <string>

#include "setup/cadstar/HostDiscovery.h"
#include "setup/cadstar/UserTools.h"

namespace cadstar_setup {

// 0 installed, 10 removed, 20 install registration skipped, 21 removal
// registration skipped; other failures throw.
int ActivateInstance(const cadstar::HostInstance& instance, bool removal, std::string& report);
cadstar::NativePlan BuildInstancePlan(const cadstar::HostInstance& instance, bool removal);
// 0 installed and current, 10 not.
int QueryInstanceStatus(const cadstar::HostInstance& instance);

}  // namespace cadstar_setup
