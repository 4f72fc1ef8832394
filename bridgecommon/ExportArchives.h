#pragma once
// The names of the archives the exporters leave for Mivra in their export
// folders.  Each export gets a name of its own, so that no export writes over
// another's archive before Mivra has read it, however many are waiting:
// "<stem>-<board>-<run>.<extension>", with the board file's name stem, 8 hex
// digits of a digest of the board's whole path (boards of one stem in other
// folders get other names) and 8 hex digits drawn for the run.

#include <string>

namespace bridge_files {

// The name for one export of the board at `boardPath` ("zip", "tgz", ...);
// a name that already lies in `folder` is never given.
std::string ExportArchiveName(const std::string& folder, const std::string& boardPath, const std::string& extension);

// Once Mivra imported the archive `archiveName` of `folder`: the earlier
// archives of the same board there are removed, but for those written
// within the longest wait of a hand-off for Mivra's answer, whose exports
// may still wait for it.
void RemoveEarlierExportArchives(const std::string& folder, const std::string& archiveName);

}  // namespace bridge_files
