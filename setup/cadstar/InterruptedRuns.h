#pragma once
// What a run ended by a kill leaves, found and cleared by the next run: an
// install backup whose operation never finished (its "prepared.txt"
// written, but no "success.txt", "failure.txt" or rollback record) means the
// registry and the marker may hold part of a change; a backup folder without
// "prepared.txt", a staged "Packages/prepare-native-<id>" folder and the
// temporary files of the marker, the records and the installed package's
// files are left-overs of a run that changed nothing yet (or nothing they
// hold).  Failures throw std::runtime_error with a fixed sentence.

#include <string>
#include <vector>

namespace cadstar_setup {

// The backup folders of interrupted operations, by name.
std::vector<std::string> FindInterruptedOperations();

// Under the operation lock: removes the left-overs, then rolls every
// interrupted operation back from its records, naming each backup in the
// report ("Interrupted operation rolled back: <backup>"); a rollback that
// cannot be done fails the run with the backup named.
void RecoverInterruptedRuns(std::string& report);

}  // namespace cadstar_setup
