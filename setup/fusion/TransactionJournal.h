#pragma once
// The record of a running add-in transaction,
// "<LocalAppData>/FusionOdbExport/Transaction.pending": written whole before
// the first staging folder is made, removed after the inventory is saved.
// A run killed in between leaves it; the next run (also the one that finds
// the run lock abandoned) reads it and puts every profile back as it was
// before the killed run: the old add-in renamed back from "before", a newly
// placed one renamed back to "prepared", and the killed run's backup folder
// removed with everything staged in it, and the empty folders the run made
// for them.

#include <ostream>
#include <string>
#include <vector>

namespace fusion_setup {

struct JournalProfile {
    bool HadAddIn = false;  // the profile had an add-in before the run
    std::string AddInPath;
    std::string BeforePath;
    std::string PreparedPath;
    // The nearest folder above the add-in that existed before the run; the
    // folders between it and the add-in are removed again when empty.
    std::string ExistingAncestor;
};

std::string JournalPath(const std::string& localAppData);

// False when the record cannot be written or a path holds a tab or a line
// end.
bool WriteJournal(const std::string& localAppData, const std::string& id, bool install,
                  const std::vector<JournalProfile>& profiles);
void RemoveJournal(const std::string& localAppData);

// Puts back the transaction a killed run left, if any: "Interrupted
// transaction <id> rolled back." on `out` and in the log.  Throws
// std::runtime_error (the record kept) when a profile cannot be put back or
// the record is not one this program wrote.
void RecoverInterruptedTransaction(const std::string& localAppData, const std::string& logFolder, std::ostream& out);

}  // namespace fusion_setup
