#pragma once
// The cut-outs history: where material of the raw panel was used by earlier
// jobs.  Each job's cut-out areas (the selected outline contours of its
// mechanical layers, united and grown by half the cut-out tool) are kept as
// one set, a ".PCO" file named after the local date and time in a folder of
// its own.  The history holds the union of every set that is switched on;
// switched-off sets are deleted when the history is freed.
//
// Paths are in inches x 25,400 with Y up from the desk's lower edge, as the
// programs count.  One process-wide history exists while the setting "COH"
// is on.  GUI thread only.

#include <functional>
#include <string>
#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"

// Fills the list with the current cut-out areas; false when there are none.
using CutoutGatherer = std::function<bool(MvVCalcBIB::Paths& out)>;

class TCutoutsHistory {
public:
    // Creates the folder (one level) and reads the sets stored there.  An
    // empty folder name stands for a folder that could not be decided:
    // nothing is then read, written or deleted.
    explicit TCutoutsHistory(std::string folder);
    // Files are left alone.
    ~TCutoutsHistory();
    TCutoutsHistory(const TCutoutsHistory&) = delete;
    TCutoutsHistory& operator=(const TCutoutsHistory&) = delete;

    // Unites the gathered areas into the history; with `save` they are
    // first stored as a new set (named by CutoutSetName) and counted by
    // NoteCutoutsSaved.  The areas join the union even when their file could
    // not be written.  False, changing nothing, when nothing was gathered;
    // else whether the union holds paths.
    bool AddCurrent(bool save, const CutoutGatherer& gather);
    // The union of the stored sets that are switched on, read anew.
    // Damaged files are skipped (and logged), their names not listed.  The
    // names list is not emptied.  Whether the union holds paths.
    bool Reload();
    // Forgets every set and deletes every ".PCO" file of the folder;
    // whether the union held paths.
    bool Clear();
    // Deletes the files of the switched-off sets, last to first, and drops
    // their names; the switched-off list is empty afterwards.
    void DeleteUncheckedFiles();

    // True when the name was not listed.  Switches the set on.
    bool AddName(const std::string& name);
    void Uncheck(const std::string& name);
    void Check(const std::string& name);
    bool IsUnchecked(const std::string& name) const;

    const MvVCalcBIB::Paths& Paths() const { return paths_; }
    // Sorted; in time order for names made by CutoutSetName.
    const std::vector<std::string>& Names() const { return names_; }
    const std::vector<std::string>& UncheckedNames() const { return unchecked_; }
    const std::string& Folder() const { return folder_; }
    // "<folder>/<name>.PCO".
    std::string SetFile(const std::string& name) const;

private:
    MvVCalcBIB::Paths paths_;
    std::string folder_;
    std::vector<std::string> names_;
    std::vector<std::string> unchecked_;
};

// "yyyy-mm-dd hh-mm-ss" of the local time now.
std::string CutoutSetName();

// ---- the process-wide history --------------------------------------------------

// The history, or null while "COH" is off.
TCutoutsHistory* CutoutsHistory();
// With `cohOn`: creates the history in the work folder's "Cutouts" when none
// exists (true), else false.  Without: frees it, returning whether one existed.
bool CreateCutoutsHistory(bool cohOn);
// Deletes the switched-off sets' files and the history; whether one existed.
bool FreeCutoutsHistory();
// True without a history or when its union holds no path.
bool IsPathListEmpty(const TCutoutsHistory* history);
// A history exists and lists at least one set.
bool CutoutsHistoryHasNames();

// How many sets were saved since the job last changed.
int CutoutsChanged();
void ClearCutoutsChanged();
void NoteCutoutsSaved();
