#pragma once
// The job-level files of an ODB++ job besides its layer files: the steps
// found in the job, each step's units (from its profile), the job name
// (from misc/info), jobs written by EasyEDA Pro, and the per-step listing of
// the layers in the debug log.  A missing file is no error: the units are
// then inches and the job name is the job folder's name.

#include <string>
#include <vector>

class TODBpp;

constexpr int kMaxStepNameLength = 127;
constexpr int kMaxJobSteps = 1023;

// What this subsystem keeps of one step: its folder's name and its units.
struct OdbStep {
    std::string name;
    std::string units = "INCH";  // "INCH", "MM", "MIL" or "UM"
    double millimetresPerUnit = 25.4;
};

// The job root below an import root: the parent of the first folder named
// "steps" (ASCII case ignored) that a depth-first search meets; empty when
// there is none.
std::string FindJobRoot(const std::string& importRoot);

// The steps of a job in listing order: the folders of its "steps" folder
// whose names do not begin with "." and that hold a "stephdr" or a
// "step.rsp", with the units of each.  At most kMaxJobSteps; false when the
// steps folder cannot be listed or a step's name is longer than
// kMaxStepNameLength (the steps found until then are kept).
bool ListJobSteps(const std::string& jobRoot, std::vector<OdbStep>& steps);

// Units from jobRoot/steps/<step>/profile: "UNITS=" lines (exact case), the
// last that names known units winning; inches without a profile.
void ReadStepUnits(const char* jobRoot, OdbStep& step);

// Sets the converter's stepName (the folder above layersFolder) and jobName
// (the folder above matrixFolder, else two above the step folder; replaced
// by a JOB_NAME line of the job's misc/info), and empties its layerName.
void ReadJobInfo(TODBpp& converter, const char* matrixFolder, const char* layersFolder);

// The components file lies at steps/<step>/layers/<layer>/components of a
// job whose misc/info names EasyEDA Pro as its ODB_SOURCE.
bool IsEasyEdaProJob(const char* componentsPath);

// Logs the layers of one step with the output file extensions the
// conversion gives them (debug log only).
void ListStepLayers(const char* jobRoot, const OdbStep& step);
