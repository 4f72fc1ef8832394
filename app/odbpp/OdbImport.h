#pragma once
// The ODB++ import: one job folder to board items.  The job is prepared in
// a private working copy, its steps and their step-and-repeat entries are
// read, the top step (the first that no entry names) is converted and
// imported, and every step it places is converted once per entry and
// imported as a template that is copied to each of its positions and then
// removed.  What the board does (layer import, copies, grouping) goes
// through OdbImportHost, so the same road serves the main window, mvtool
// and the tests.
//
// Copies: the entry's positions (X + i·DX, Y + j·DY) in its step's frame
// are carried into the top step's frame by the placements around it; the
// placed step's content is mirrored in X about its datum (MIRROR=YES) and
// turned clockwise by ANGLE through the step placement when it is
// converted.  The board's Y axis runs down: a copy moves by (x, -y) times
// the board raster resolution.

#include <array>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "app/odbpp/OdbJobInfo.h"
#include "app/odbpp/OdbStepConversion.h"

constexpr int kMaxStepRepeats = 512;
constexpr int kMaxRepeatDepth = 16;

// One STEP-REPEAT block of a step header; lengths in the header's units.
struct OdbRepeatEntry {
    std::string name;
    int step = -1;  // index in the step table; -1 when no step has the name
    double x = 0, y = 0, dx = 0, dy = 0;
    int nx = 1, ny = 1;
    double angle = 0;  // degrees, clockwise
    bool mirror = false;
};

// A step of the job with what its header says.
struct OdbStepRecord {
    OdbStep step;
    std::vector<OdbRepeatEntry> repeats;  // at most kMaxStepRepeats
    bool referenced = false;
    double datumX = 0, datumY = 0;        // the header's units
    double headerMillimetresPerUnit = 0;  // 0: the step's own units
    double MillimetresPerHeaderUnit() const {
        return headerMillimetresPerUnit > 0 ? headerMillimetresPerUnit : step.millimetresPerUnit;
    }
};

// Reads a step header ("stephdr" or "step.rsp"): the datum and the
// STEP-REPEAT blocks (keywords ignoring case); false when it cannot be
// read.  Blocks beyond kMaxStepRepeats and a block open at the end are
// dropped.
bool ReadStepHeader(const std::string& path, OdbStepRecord& record);
bool ReadStepHeaderText(std::string_view text, OdbStepRecord& record);

// Names every entry's step (ASCII case ignored) and marks the steps named.
void ResolveStepRepeats(std::vector<OdbStepRecord>& steps);
// The first step no entry names; -1 when there is none.
int FindTopStep(const std::vector<OdbStepRecord>& steps);

// The steps of the job below jobRoot in listing order with their headers,
// the entries resolved; false when the steps cannot be listed.
bool ReadJobSteps(const std::string& jobRoot, std::vector<OdbStepRecord>& records);

// The 28 path slots of one converted step's output folder: each takes the
// first file whose extension equals the slot's (ignoring case); slots 4 to
// 11 the first eight ".TXT" files in listing order.
constexpr int kOdbOutputSlots = 28;
constexpr int kOdbFirstDrillSlot = 4;
constexpr int kOdbDrillSlots = 8;
constexpr int kOdbFirstExtraSlot = 14;
constexpr int kOdbExtraSlots = 13;
constexpr int kOdbPickAndPlaceSlot = 27;
struct OdbOutputSet {
    std::array<std::string, kOdbOutputSlots> slots;
};
bool FillOdbOutputSet(const std::string& folder, OdbOutputSet& set);
// A file of this extension takes a slot of the output set (ASCII case
// ignored).
bool TakesAnOutputSlot(std::string_view extension);

// A converted step on the board, as its host knows it.
struct OdbTemplate {
    int id = -1;
    int items = 0;  // items of the object table it holds
};

// One copy of a placed step.
struct OdbCopy {
    std::string step;
    double xInch = 0, yInch = 0;  // in the top step's frame
    double angle = 0;             // degrees, clockwise
    bool mirror = false;
    double dxDots = 0, dyDots = 0;  // the move on the board (Y down)
};

class OdbImportHost {
public:
    virtual ~OdbImportHost() = default;
    // A new folder for a step's files; empty when none can be made.
    virtual std::string OutputFolder(const std::string& stepName);
    // Every step conversion's report, before its files are imported.
    virtual void StepConverted(const std::string& stepName, const std::string& folder,
                               const StepConversionReport& report) {
        (void)stepName, (void)folder, (void)report;
    }
    // Items from now on count as new.
    virtual void MarkObjectsAsOld() {}
    // The layer import of one output set; true when it made items.
    virtual bool ImportOutputSet(const OdbOutputSet& set, OdbTemplate& made) = 0;
    // How many more items the object table can take, and how many it takes
    // in all (named when copies are left out).
    virtual int FreeItemCapacity() { return INT_MAX; }
    virtual int ItemCapacity() { return INT_MAX; }
    // A copy of the template moved as the copy says; false when it was not
    // made (the table is full).
    virtual bool PlaceCopy(const OdbTemplate& source, const OdbCopy& copy) = 0;
    virtual void DeleteTemplate(const OdbTemplate& source) = 0;
    // Groups the new items; true when two or more were grouped.
    virtual bool GroupImportedObjects() = 0;
    // The items made since MarkObjectsAsOld.
    virtual int NewItemCount() = 0;
    virtual double Resolution() { return 1000.0; }
};

// What one import did, beyond its summary.
struct OdbImportResult {
    int count = 0;  // conversions and copies made; 0 on failure
    std::string topStep;
    std::vector<OdbCopy> copies;
    int64_t skippedFeatures = 0;
    int64_t skippedHoles = 0;
    int refusedEntries = 0;  // NX or NY below 1, cycles, too deep
    int missingCopies = 0;   // copies not placed (capacity, failed copy)
    bool grouped = false;
    std::string notes;  // the summary's lines of refusals, copies left out and layer problems
};

// The refusal of a job without its layer matrix.
inline constexpr const char* kNoLayerMatrix =
    "The ODB++ job has no layer matrix (matrix/matrix): without it the kind of no layer is known; nothing was "
    "imported.";

// The import of the job folder at `path`.  The summary (CR LF lines) tells
// the steps, the copies, what was skipped or refused; on failure it holds
// the reason, or is empty when there is nothing to tell.  Result: the
// number of conversions and copies made, 0 when nothing was imported.
int ImportOdbJob(const std::string& path, std::string& summary, OdbImportHost& host, OdbImportResult* result = nullptr);
