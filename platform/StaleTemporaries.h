#pragma once
// Temporary files that a killed replacement leaves: ReplaceFileContents,
// FileReplacement and bridge_files::InstallFileLocked write beside the
// target under TemporarySiblingName ("<name>.~<pid>-<n>.tmp") and remove the
// file again on every road but a kill.

#include <string>
#include <vector>

namespace mivra::platform {

// Removes the temporary files of `path` whose process no longer runs; the
// paths removed, in no particular order.  A temporary file of a running
// process (another run at work) stays.
std::vector<std::string> RemoveStaleTemporaries(const std::string& path);
// The same for the temporary files of every name in `folder`: a run
// settles what killed runs left in each folder it writes.
std::vector<std::string> RemoveStaleTemporariesIn(const std::string& folder);

}  // namespace mivra::platform
