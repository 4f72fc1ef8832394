#pragma once
// The check of an ODB++ job that a design tool's own exporter wrote, before a
// bridge program hands it to Mivra: the tree walked within limits, the matrix
// parsed, the step's profile, header, layer files, drill tools and package
// data read within limits, records counted and compared with what the caller
// knows of the live board.  It only reads; the first failed check throws a
// `JobError` with a fixed sentence.
//
// Names in the matrix are looked up below the job as written first; a writer
// that lists "PCB" and writes the folder "pcb" is found through the one
// sibling whose name differs only in ASCII letter case (two such siblings
// are refused rather than guessed).
//
// Texts and paths are UTF-8 byte strings.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/AsciiText.h"

namespace odb_check {

// A refusal of the check or of a bounded read; what() is the sentence.
class JobError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JobCounts {
    int32_t copperLayers = 0;  // matrix layers of TYPE SIGNAL or POWER_GROUND
    int32_t components = 0;    // "CMP " lines of the component layers
    int32_t toeprints = 0;     // "TOP " lines of the component layers
    int32_t packages = 0;      // "PKG " lines of the step's eda/data
};

struct JobLimits {
    int64_t maxFiles = 100000;
    int64_t maxTotalBytes = 2147483648LL;
    int64_t matrixBytes = 4194304;
    int64_t fileBytes = 134217728;
};

// The whole file, at most `limit` bytes.  "Required file missing: ",
// "File exceeds read limit: " or "Cannot read file: " + path.
std::string ReadRequiredFile(const std::string& path, int64_t limit);

// Without leading and trailing blanks, tabs, CR and LF.
inline std::string Trim(std::string_view text) {
    return std::string(mivra::platform::TrimAscii(text, mivra::platform::kBlankTabLineEnd));
}

// Lines (split at LF; a last line without LF counts) that begin with prefix.
int32_t CountPrefixedLines(std::string_view text, std::string_view prefix);

// True when the text of a layer's record file (features, components) ends
// on a whole record: empty, or ending in a line end with no surface open (an
// "S" record without its "SE").  A file cut short by its writer ends
// otherwise almost always.
bool EndsOnWholeRecord(std::string_view text);

// True for the record files of a layer ("features", "components"; ASCII case
// ignored) that EndsOnWholeRecord applies to.
bool IsLayerRecordFileName(std::string_view name);

// "Unsafe native matrix name." for "", ".", "..", and names holding '/',
// '\', ':', CR, LF or NUL (a NUL would cut the name the file system sees).
void CheckMatrixName(std::string_view name);

// The child `name` of `folder`: as written when it exists, else the single
// sibling equal to it ignoring ASCII case; `folder + "/" + name` when there
// is none (the read that follows reports it missing).  Two case-blind
// matches: "Ambiguous letter case of native entry: " + path.
std::string ChildPath(const std::string& folder, const std::string& name);

// The PADS variant: `expectedCopperLayers` < 0 expects nothing;
// `pcbComponents` > 0 claims that the live board has components.  `log`
// receives the summary line "VALIDATED copper=... CMP=... TOP=... PKG=...".
JobCounts ValidatePadsJob(const std::string& job, int32_t expectedCopperLayers, int32_t pcbComponents,
                          const std::function<void(const std::string&)>& log, const JobLimits& limits = JobLimits{});

}  // namespace odb_check
