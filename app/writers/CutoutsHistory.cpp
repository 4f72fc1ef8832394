/*
 * Keeps the union of cut-out areas in memory and mirrors it with one file per set in a folder.
 * Reload lists the folder, reads the sets that are not switched off and unites them into paths_;
 * AddCurrent unites freshly gathered areas with that union and may store them as a new set.
 * Switching a set on or off changes only the name lists, so the union follows at the next Reload.
 * Files are deleted only in Clear and DeleteUncheckedFiles. The one shared instance sits in a
 * file-local pointer, beside a counter of saved sets.
 */
#include "app/writers/CutoutsHistory.h"

#include <strings.h>

#include <algorithm>
#include <memory>

#include "app/core/AsciiText.h"
#include "app/core/DataFolders.h"
#include "app/core/DateTimeTexts.h"
#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/PathParts.h"
#include "app/core/Utf8Files.h"
#include "app/writers/CutoutsFile.h"

namespace {

// Owns the shared instance; pointers handed out by CutoutsHistory() dangle once FreeCutoutsHistory
// has run.
std::unique_ptr<TCutoutsHistory> history;
// Lives apart from the history: creating or freeing the history does not reset it.
int savedSets = 0;

bool NameBefore(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::vector<std::string>::iterator FindName(std::vector<std::string>& list, const std::string& name) {
    return std::find_if(list.begin(), list.end(), [&](const std::string& entry) { return EqualsNoCase(entry, name); });
}

// The names of the ".PCO" files of the folder, in folder-listing order.
std::vector<std::string> ListSetFiles(const std::string& folder) {
    std::vector<std::string> files;
    if (folder.empty()) return files;
    const std::string pattern = folder + "/*.PCO";
    FindDataUtf8 record{};
    Utf8FindHandle search = Utf8FindFirst(pattern.c_str(), &record);
    if (!search) return files;
    // Utf8FindFirst has already filled the record with the first match, so the body runs before
    // the next one is fetched.
    do {
        if (!(record.fileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.emplace_back(record.fileName);
    } while (Utf8FindNext(search, &record));
    Utf8FindClose(search);
    return files;
}

// Unites every path handed in (subject paths, positive fill) into `out`.
void UnitePositive(const MvVCalcBIB::Paths& paths, MvVCalcBIB::Paths& out) {
    // Positive fill keeps regions whose winding number is above 0: two overlapping outlines of the
    // same turn count 2 and merge, while a hole wound the other way gives 1 - 1 = 0 and stays
    // open.
    MvVCalcBIB::MvVCalc clipper(0);
    clipper.AddPaths(paths, MvVCalcBIB::RoleSubject, true);
    clipper.Execute(MvVCalcBIB::ClipUnion, out, MvVCalcBIB::FillPositive, MvVCalcBIB::FillPositive);
}

}  // namespace

TCutoutsHistory::TCutoutsHistory(std::string folder) : folder_(std::move(folder)) {
    // Reads the member, since the parameter has already been moved from.
    if (!folder_.empty()) EnsureFolder(folder_.c_str());
    Reload();
}

TCutoutsHistory::~TCutoutsHistory() = default;

std::string TCutoutsHistory::SetFile(const std::string& name) const {
    return folder_ + "/" + name + ".PCO";
}

bool TCutoutsHistory::AddCurrent(bool save, const CutoutGatherer& gather) {
    MvVCalcBIB::Paths current;
    // Calling an empty std::function would throw, so the gatherer itself is tested first.
    if (!gather || !gather(current) || current.empty()) return false;
    if (save && !folder_.empty()) {
        const std::string name = CutoutSetName();
        // Listing and counting wait for the write, so a failed save leaves names_ and the counter
        // as they were.
        if (SavePco(SetFile(name).c_str(), current)) {
            AddName(name);
            NoteCutoutsSaved();
        } else {
            DebugPrintf("Cut-outs set '%s' could not be written\r\n", SetFile(name).c_str());
        }
    }
    // The old union is copied because paths_ is also where the new union is written.
    MvVCalcBIB::Paths both = paths_;
    both.insert(both.end(), current.begin(), current.end());
    UnitePositive(both, paths_);
    return !paths_.empty();
}

bool TCutoutsHistory::Reload() {
    paths_.clear();
    const std::vector<std::string> files = ListSetFiles(folder_);
    if (files.empty()) return false;
    MvVCalcBIB::Paths all;
    int counted = 0;
    for (const std::string& file : files) {
        char base[260] = "";
        // The longest file name taken has 259 bytes, which leaves room for the terminator in base.
        if (file.size() >= sizeof base) continue;
        ExtractFileBaseName(file.c_str(), base, sizeof base);
        const std::string name = base;
        // Must come before AddName, which would switch the set on again.
        if (IsUnchecked(name)) continue;
        // A fresh list for each file, so that whatever a damaged one left behind never reaches the
        // union.
        MvVCalcBIB::Paths read;
        std::string error;
        const std::string path = folder_ + "/" + file;
        if (!LoadPco(path.c_str(), read, &error)) {
            DebugPrintf("Cut-outs set '%s' skipped: %s\r\n", path.c_str(), error.c_str());
            continue;
        }
        AddName(name);
        all.insert(all.end(), read.begin(), read.end());
        ++counted;
    }
    if (counted > 0) UnitePositive(all, paths_);
    return !paths_.empty();
}

bool TCutoutsHistory::Clear() {
    const bool held = !paths_.empty();
    paths_.clear();
    // Goes by the folder's listing and not by names_, so switched-off and unreadable sets are
    // deleted too.
    for (const std::string& file : ListSetFiles(folder_)) RemoveFile((folder_ + "/" + file).c_str());
    names_.clear();
    unchecked_.clear();
    return held;
}

// Leaves paths_ alone: the areas of a set switched off since the last Reload stay in the union.
void TCutoutsHistory::DeleteUncheckedFiles() {
    for (auto it = unchecked_.rbegin(); it != unchecked_.rend(); ++it) {
        if (!folder_.empty()) RemoveFile(SetFile(*it).c_str());
        const auto listed = FindName(names_, *it);
        if (listed != names_.end()) names_.erase(listed);
    }
    unchecked_.clear();
}

bool TCutoutsHistory::AddName(const std::string& name) {
    // Runs before the duplicate test, so a name that is already listed is switched on as well.
    Check(name);
    if (FindName(names_, name) != names_.end()) return false;
    names_.insert(std::upper_bound(names_.begin(), names_.end(), name, NameBefore), name);
    return true;
}

void TCutoutsHistory::Uncheck(const std::string& name) {
    // Keeping the list free of duplicates lets Check switch a set on by erasing a single entry.
    if (!IsUnchecked(name)) unchecked_.push_back(name);
}

void TCutoutsHistory::Check(const std::string& name) {
    const auto found = FindName(unchecked_, name);
    if (found != unchecked_.end()) unchecked_.erase(found);
}

bool TCutoutsHistory::IsUnchecked(const std::string& name) const {
    return std::any_of(unchecked_.begin(), unchecked_.end(),
                       [&](const std::string& entry) { return EqualsNoCase(entry, name); });
}

std::string CutoutSetName() {
    char date[kDateTextIsoSize] = "";
    char time[kTimeTextSize] = "";
    std::string name = std::string(DateTextISO(date)) + " " + TimeText(time);
    // Windows file names cannot hold colons, so "14:05:09" becomes "14-05-09".
    std::replace(name.begin(), name.end(), ':', '-');
    return name;
}

// ---- the process-wide history --------------------------------------------------

TCutoutsHistory* CutoutsHistory() {
    return history.get();
}

bool CreateCutoutsHistory(bool cohOn) {
    if (!cohOn) return FreeCutoutsHistory();
    if (history) return false;
    char folder[kDataPathSize] = "";
    // An empty folder name gives a history held in memory only: areas are still united but no set
    // is stored.
    if (!GetWorkPath(folder, sizeof folder, "Cutouts")) folder[0] = '\0';
    history = std::make_unique<TCutoutsHistory>(folder);
    return true;
}

bool FreeCutoutsHistory() {
    if (!history) return false;
    // Must precede reset, because the destructor deletes no files.
    history->DeleteUncheckedFiles();
    history.reset();
    return true;
}

bool IsPathListEmpty(const TCutoutsHistory* of) {
    return !of || of->Paths().empty();
}

bool CutoutsHistoryHasNames() {
    return history && !history->Names().empty();
}

int CutoutsChanged() {
    return savedSets;
}

void ClearCutoutsChanged() {
    savedSets = 0;
}

void NoteCutoutsSaved() {
    ++savedSets;
}
