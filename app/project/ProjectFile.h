#pragma once
// A project file (".MVJ"): a plain sequence of CNCProjectClass records
// holding the whole CAM job: the header (0x40000008: description, version,
// tool sizes, desk, machine profile, rub-out tools), the embedded source
// files (0x40000007), the items and groups of the object table (0x40000001,
// 0x40000002), the tool-table snapshots (0x4000000C to 0x4000000E), seven
// job settings (0x10000024 ... 0x10000037) and the checksum record
// (0x10000040: CRC-32 of every byte before it), which the header announces
// (0x10000041).  The writer emits them in that order; the reader takes them
// in any order.
//
// A file is taken only when it is whole: before anything is loaded, every
// record must lie whole in the file, an id the reader does not know may only
// follow the seven settings records, the file must end with those (files
// written before the checksum existed end there), and a file whose header
// announces the checksum must end with it, matching.  So a file cut anywhere,
// at a record boundary too, is refused, and so is one with a changed byte
// when it carries the checksum: that one is named as changed (code 18)
// wherever the byte lies, the checksum record's own bytes and bytes added
// behind it too.  A load that fails further on (a record that
// does not load) takes back what it added, so a failed load leaves the
// object table and the tool tables as they were.
//
// Neither the writer nor the reader needs a window: the main window, mvtool
// and the fuzz target share them.  What a load read comes back in a
// ProjectLoad; ApplyProjectSettings takes it into the job's settings by the
// open and import rules.  Files are written through a temporary file and a
// rename, so a save that dies leaves the previous file whole.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CNCProjectClass;
class ProjectToolHost;

constexpr uint32_t kProjectHeaderRecord = 0x40000008;
constexpr int32_t kProjectFileVersion = 1;
// The last record of a file: the CRC-32 of every byte before it.
constexpr uint32_t kProjectChecksumRecord = 0x10000040;
// In the header: 1 when the file ends with its checksum record.
constexpr uint32_t kProjectChecksumAnnounced = 0x10000041;
// A rub-out tool record of the header's list; older files hold 136 bytes of
// which only the leading double (the diameter, inches) is taken.
constexpr int kRuboutToolRecordSize = 376;
constexpr int kOldRuboutToolRecordSize = 136;
using RuboutToolRecord = std::array<uint8_t, kRuboutToolRecordSize>;
double RuboutToolDiameter(const RuboutToolRecord& record);
RuboutToolRecord MakeRuboutToolRecord(double diameterInch);

// The job settings a project carries.
struct ProjectSettings {
    // The header.
    double insulationToolMil = 8;
    double cutToolMil = 62.5;
    double stencilToolMil = 8;
    double stencilOffsetMil = 2;
    double resolutionDpi = 1000;
    double breakoutTabInch = 0.02;
    bool depthLimiter = false;
    double deskWidthInch = 24;
    double deskHeightInch = 16;
    bool finalCutFeedEnabled = false;
    double finalCutFeedRate = 0;
    bool forcedInsulation = false;
    int32_t insulationToolsOrder = 0;
    double cornerPrecision = 0;
    double ruboutOverlap = 0;
    int32_t hatchDirection = 1;
    std::string machineProfile = "Default.mpf";
    std::vector<RuboutToolRecord> ruboutTools;
    // The settings records.
    int32_t ruboutType = 1;               // 1 full, 2 insulation rub-out
    bool limitRuboutToMechanical = true;  // "MRO"
    bool excludeRuboutRegions = false;    // "ExRO"
    bool positiveRuboutRegions = true;    // "ROPOL"
    bool markingDrill = false;            // "SDE"
    bool drillEnabled = false;            // "DrillEnabled" of "CUT"
    int32_t cuttingDirection = 1;         // "CDM": 1 conventional, 2 climb
};

// ---- writing --------------------------------------------------------------------
enum class ProjectWriteResult {
    Written,       // the file holds at least one item or group record
    Empty,         // written, but without an item or group record
    NoWorkFolder,  // the work subfolder could not be made (no message)
    NotBuilt,      // a container or the header could not be made
    WriteFailed,   // the file could not be written; the previous one is whole
};

// Appends the header record 0x40000008; false only when its nested
// container cannot be made.  The machine profile's bytes are read from the
// data folder.
bool WriteProjectHeader(CNCProjectClass& container, const ProjectSettings& settings);
// The whole file (or the selected items only).  tools may be null (no tool
// tables are written then).
ProjectWriteResult WriteProjectFile(const std::string& path, bool selectedOnly, const ProjectSettings& settings,
                                    ProjectToolHost* tools);

// ---- reading --------------------------------------------------------------------
// Failure kinds of a load and the codes of kind 1.
enum ProjectLoadKind : int { kLoadNone = 0, kLoadDamaged = 1, kLoadNotReadable = 2, kLoadNoFolder = 3 };
// Codes of kind 1 found before anything is loaded; 0 to 14 are the record
// loads' (0 nothing could be made, odd a record's payload, even its load).
enum ProjectDamage : int {
    kRecordCut = 15,              // a record runs past the end, or is shorter than its kind
    kUnknownRecord = 16,          // an id the reader does not know before the settings records
    kClosingRecordsMissing = 17,  // the file ends before its settings or its announced checksum
    kChecksumMismatch = 18,       // the checksum record does not match, or is not the last record
    kLastDamageCode = kChecksumMismatch,
};

struct ProjectHeader {
    std::string description;
    int32_t version = 0;
    ProjectSettings settings;  // the values read; the defaults given elsewhere
    bool deskPresent = false;
    bool placesOnTravel = false;  // the items keep their place on the travel
    bool profileContentsPresent = false;
    std::string profileContents;
    bool ruboutToolsPresent = false;  // a list that passed the length check
    int ruboutRecordSize = 0;
};

struct ProjectLoad {
    bool succeeded = false;
    int kind = kLoadDamaged;
    int code = 0;
    std::string problem;  // kind 1: the record and what is wrong with it
    int counted = 0;      // items, groups and embedded files
    int items = 0, groups = 0, embedded = 0;
    bool headerRead = false;
    ProjectHeader header;
    // The settings records read (−1 left the value where it was).
    std::optional<int32_t> ruboutType, limitRubout, excludeRegions, markingDrill, positiveRegions, drillEnabled,
        cuttingDirection;
    bool drillLayerSet = false;
    bool drillTableRead = false;  // the drill table record was restored
    bool toolSettingsRestored = false;  // the job's tools came from the file's own tool table
    std::string workFolder;       // where the embedded files were extracted
};

// The status of the last load (kind, code, problem), process-wide.
int LastProjectLoadKind();
int LastProjectLoadCode();
const std::string& LastProjectLoadProblem();

// Reads a header record's payload; false without a description or for a
// version above 1.  `current` gives the defaults of absent values.
bool ReadProjectHeader(CNCProjectClass& header, const ProjectSettings& current, ProjectHeader& out);
// Whether the file's records are whole and it ends as a project file ends
// (above); nothing is loaded.  kind 0 when it is, else kind 1 with its code
// and problem.
ProjectLoad CheckProjectRecords(const CNCProjectClass& container);
// The same for a file (kind 2 when it cannot be read), setting the status of
// the last load as a load it refuses would: so a caller can refuse a file
// before it starts any work.
ProjectLoad CheckProjectFile(const std::string& path);
// The record loop over the file's bytes, once CheckProjectRecords passed:
// items and groups go into the object table, embedded files into a new
// subfolder "~%X" of the work folder (or of extractBase when given); tools
// may be null (the tool tables are then skipped).  A failure takes back
// what the load added to the table and the tool tables.
ProjectLoad ReadProjectRecords(const std::string& path, bool import, const ProjectSettings& current,
                               ProjectToolHost* tools, const std::string& extractBase = {});
ProjectLoad ReadProjectBytes(CNCProjectClass& container, bool import, const ProjectSettings& current,
                             ProjectToolHost* tools, const std::string& extractBase = {});

// What applying a load asks of its caller.
struct AppliedProjectSettings {
    bool deskSizeChanged = false;  // more than 0.5 inch in either direction
    bool switchProfile = false;    // SwitchMachineProfile(profile)
    std::string profile;
    bool forcedInsulation = false;
    bool toolsChanged = false;  // re-render and recompute the tools
};
// Takes a load into the settings by the open (import false) or import rules.
// A machine profile named by an opened file is written into dataFolder when
// it carries the bytes and no file of that name exists there.
AppliedProjectSettings ApplyProjectSettings(ProjectSettings& settings, const ProjectLoad& load, bool import,
                                            const std::string& dataFolder);

// The last part of a stored machine-profile name; nothing for "", "." and ".."
// and for a name without ".mpf", so nothing lands outside the data folder.
std::optional<std::string> SafeProfileName(const std::string& stored);

// Kind 1: "Damaged or unsupported project file (#%04i)" with the problem on
// the next lines ("Out of memory (#0000)" when nothing could be made); kind 2
// "File '%s'\nNot Found!"; kind 3 "Create folder error!"; empty for kind 0.
std::string ProjectLoadMessage(int kind, int code, const std::string& path, const std::string& problem);
