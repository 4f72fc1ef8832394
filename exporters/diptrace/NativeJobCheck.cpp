/*
 * Validates an ODB++ job folder and then copies it without its empty placeholder files. Validate
 * walks the whole tree for limits and links before it reads any content, parses the matrix, and
 * uses the step and layer names found there to locate the other files. The paths of the
 * placeholders met on the way are kept in the ValidatedJob, which is the only link between the two
 * phases, so PrepareCompatibleJob has to run after ValidateNativeJob and on the same folder. Both
 * phases form these paths with RelativeTo, which lets them be compared as plain text. Failed
 * checks are thrown as BridgeError, while std::filesystem may also throw its own errors.
 */
#include "exporters/diptrace/NativeJobCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "bridgecommon/OdbJobCheck.h"
#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "platform/AsciiText.h"
#include "platform/AtomicFileWrite.h"

namespace odb_check {
namespace fs = std::filesystem;
using diptrace_bridge::BridgeError;

namespace {

// A missing key reads as an empty text. A layer without TYPE is therefore counted as no copper
// layer and treated as neither a drill nor a component layer.
struct MatrixRecord {
    std::map<std::string, std::string> fields;
    std::string Get(const char* key) const {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
};

struct Matrix {
    std::vector<MatrixRecord> steps;
    std::vector<MatrixRecord> layers;
};

// The shared check's child lookup: as written, else the one case-blind
// sibling.
fs::path ChildOf(const fs::path& folder, const std::string& name) {
    return fs::path(ChildPath(folder.string(), name));
}

// Both paths are made canonical first, so a job folder given through a link or with dots still
// yields the same text. For the job /a/b and the path /a/b/steps/pcb the result is "steps/pcb".
std::string RelativeTo(const fs::path& root, const fs::path& path) {
    return fs::weakly_canonical(path).lexically_relative(fs::weakly_canonical(root)).generic_string();
}

// The limits are inclusive: the 100,000th file and a total of exactly 2,147,483,648 bytes pass,
// one more of either throws. Directories add to neither count.
void WalkWithinLimits(const fs::path& job) {
    std::uintmax_t files = 0, bytes = 0;
    for (auto it = fs::recursive_directory_iterator(job); it != fs::recursive_directory_iterator(); ++it) {
        std::error_code error;
        // symlink_status looks at the entry itself. A plain status would follow the link and
        // report its target, so the test below would not see links.
        fs::file_status status = it->symlink_status(error);
        if (error || fs::is_symlink(status)) throw BridgeError("Symbolic links are not allowed in native output.");
        if (!fs::is_regular_file(status)) continue;
        if (++files > kMaxNativeFiles) throw BridgeError("Too many native output files.");
        bytes += it->file_size();
        if (bytes > kMaxNativeBytes) throw BridgeError("Native output exceeds 2 GiB.");
    }
}

// A line-by-line reader with one piece of state, whether a block is open. "LAYER {", "NAME=TOP",
// "}" gives one layer record that maps NAME to TOP. A block header of another kind has no equals
// sign and ends in "Invalid native matrix record."
Matrix ParseMatrix(const std::string& text) {
    Matrix matrix;
    bool open = false;
    std::string kind;
    MatrixRecord record;
    size_t start = 0;
    // Equality is allowed, so a text that ends in a newline gives one last empty line, which is
    // skipped. Without a final newline the last line ends at size(), and start becomes size() + 1,
    // which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line == "STEP {" || line == "LAYER {") {
            if (open) throw BridgeError("Nested matrix block.");
            open = true;
            kind = line.substr(0, line.find(' '));
            record = MatrixRecord{};
        } else if (line == "}") {
            if (!open) throw BridgeError("Unexpected matrix block end.");
            // The name is checked before the record is kept, because Validate builds folder paths
            // from it.
            CheckDipTraceMatrixName(record.Get("NAME"));
            (kind == "STEP" ? matrix.steps : matrix.layers).push_back(record);
            open = false;
        } else {
            // The split is at the first equals sign, so "A=B=C" stores "B=C" under A. A key
            // repeated within a block keeps its last value.
            size_t equals = line.find('=');
            if (!open || equals == std::string::npos) throw BridgeError("Invalid native matrix record.");
            record.fields[Trim(std::string_view(line).substr(0, equals))] =
                Trim(std::string_view(line).substr(equals + 1));
        }
    }
    // A block still open here means that the text stopped before its closing brace.
    if (open || matrix.steps.empty() || matrix.layers.empty()) throw BridgeError("Incomplete native matrix.");
    if (matrix.steps.size() > 1) throw BridgeError("This prototype requires exactly one native PCB step.");
    return matrix;
}

// Returns false for a missing path or one that is no regular file, and sets the size only when it
// returns true. Other status failures, such as a denied access, are thrown so that they do not
// pass for a missing file.
bool IsRegularFileOrThrow(const fs::path& path, std::uintmax_t& size) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error && status.type() != fs::file_type::not_found) throw fs::filesystem_error("status", path, error);
    if (!fs::is_regular_file(status)) return false;
    size = fs::file_size(path);
    return true;
}

// An absent file is no matter, an empty one is recorded for omission, and one with data throws,
// since leaving it out would lose content. The checksum companion, ".tools.sum" for "tools", is
// recorded only along with its file and whatever its own size.
void DetectPlaceholder(const fs::path& job, const fs::path& layerFolder, const char* name,
                       std::vector<std::string>& omitted) {
    std::uintmax_t size = 0;
    const fs::path candidate = layerFolder / name;
    if (!IsRegularFileOrThrow(candidate, size)) return;
    if (size > 0)
        throw BridgeError(
            "Native layer has non-empty conflicting tools/components data; no compatibility omission is safe.");
    omitted.push_back(RelativeTo(job, candidate));
    const fs::path companion = layerFolder / ("." + std::string(name) + ".sum");
    if (IsRegularFileOrThrow(companion, size)) omitted.push_back(RelativeTo(job, companion));
}

// The records of one layer file, counted in one pass: lines beginning
// "S ", "A ", "L " or "P " (geometry), "CMP " and "TOP ".
struct LayerRecordCounts {
    std::int64_t geometry = 0;
    std::int32_t components = 0;
    std::int32_t toeprints = 0;
};

LayerRecordCounts CountLayerRecords(std::string_view text) {
    LayerRecordCounts counts;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        // Layer files can reach 128 MiB, so the lines are examined in place instead of being
        // copied out one by one.
        const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (!lineEnd) lineEnd = end;
        const size_t length = static_cast<size_t>(lineEnd - at);
        // The blank in second place separates record types from longer words: "P 1 2 0" counts as
        // geometry, while "TOP 0" falls through to the toeprint test. The length tests come first,
        // so that no comparison reads beyond the line.
        if (length >= 2 && at[1] == ' ' && (at[0] == 'S' || at[0] == 'A' || at[0] == 'L' || at[0] == 'P'))
            ++counts.geometry;
        else if (length >= 4 && std::memcmp(at, "CMP ", 4) == 0)
            ++counts.components;
        else if (length >= 4 && std::memcmp(at, "TOP ", 4) == 0)
            ++counts.toeprints;
        at = lineEnd + 1;
    }
    return counts;
}

// An expectation of 0 is a real one: with 3 exported it throws. Only a negative value, such as the
// -1 that SnapshotSummary starts with, switches the comparison off.
void RequireExpected(const char* what, std::int32_t expected, std::int32_t exported) {
    if (expected >= 0 && exported != expected)
        throw BridgeError(std::string(what) + " count does not match the live plugin snapshot: expected=" +
                          std::to_string(expected) + ", exported=" + std::to_string(exported) + ".");
}

ValidatedJob Validate(const std::string& jobText, std::int32_t expectedComponents, std::int32_t expectedCopperLayers) {
    const fs::path job(jobText);
    if (!fs::is_directory(job)) throw BridgeError("ODB++ job root does not exist.");
    WalkWithinLimits(job);
    Matrix matrix = ParseMatrix(ReadNativeFile((ChildOf(ChildOf(job, "matrix"), "matrix")).string(), kMaxMatrixBytes));
    ValidatedJob result;
    result.job = jobText;
    std::set<std::string> names;
    for (const auto& layer : matrix.layers) {
        // Layer folders are looked up by the lower-case name, so "Top" and "TOP" would lead to the
        // same folder and have its records counted twice.
        if (!names.insert(mivra::platform::AsciiLower(layer.Get("NAME"))).second)
            throw BridgeError("Duplicate native matrix layer.");
        std::string type = layer.Get("TYPE");
        if (type == "SIGNAL" || type == "POWER_GROUND") ++result.copperLayers;
    }
    if (result.copperLayers < 1) throw BridgeError("No copper layers declared.");

    // ParseMatrix has made sure that there is exactly one step, so index 0 exists.
    const fs::path step = ChildOf(ChildOf(job, "steps"), mivra::platform::AsciiLower(matrix.steps[0].Get("NAME")));
    std::string profile = ReadNativeFile(ChildOf(step, "profile").string(), kMaxNativeFileBytes);
    // The smallest outline accepted has one start, three edges and one end. Straight and curved
    // edges count together, so two OS lines and one OC line are enough.
    if (CountPrefixedLines(profile, "OB ") < 1 ||
        CountPrefixedLines(profile, "OC ") + CountPrefixedLines(profile, "OS ") < 3 ||
        CountPrefixedLines(profile, "OE") < 1)
        throw BridgeError("Missing or incomplete board profile.");
    // The content is not used. The read makes the job fail when the file is missing, too large or
    // unreadable.
    ReadNativeFile(ChildOf(step, "stephdr").string(), kMaxNativeFileBytes);

    std::int64_t geometry = 0;
    const fs::path layersFolder = ChildOf(step, "layers");
    for (const auto& layer : matrix.layers) {
        const std::string type = layer.Get("TYPE");
        const fs::path folder = ChildOf(layersFolder, mivra::platform::AsciiLower(layer.Get("NAME")));
        // A SIGNAL layer goes through both tests, a DRILL layer only through the one for
        // "components" and a COMPONENT layer only through the one for "tools".
        if (type != "DRILL") DetectPlaceholder(job, folder, "tools", result.omittedPlaceholders);
        if (type != "COMPONENT") DetectPlaceholder(job, folder, "components", result.omittedPlaceholders);
        const std::string mainPath = ChildOf(folder, type == "COMPONENT" ? "components" : "features").string();
        const std::string main = ReadNativeFile(mainPath, kMaxNativeFileBytes);
        if (!odb_check::EndsOnWholeRecord(main)) throw BridgeError("Native layer file is cut short: " + mainPath);
        const LayerRecordCounts counts = CountLayerRecords(main);
        // Geometry is summed over the job, so a single layer without any is accepted as long as
        // another one has some.
        geometry += counts.geometry;
        result.components += counts.components;
        result.toeprints += counts.toeprints;
    }
    if (geometry <= 0) throw BridgeError("Native output contains no geometry.");
    // A board without components needs no EDA data, so that file is only required once a CMP
    // record was found.
    if (result.components > 0) {
        std::string eda = ReadNativeFile(ChildOf(ChildOf(step, "eda"), "data").string(), kMaxNativeFileBytes);
        result.packages += CountPrefixedLines(eda, "PKG ");
        if (result.packages <= 0) throw BridgeError("Component output lacks EDA packages.");
        if (result.toeprints <= 0) throw BridgeError("Component output lacks pin records.");
    }
    RequireExpected("Native CMP", expectedComponents, result.components);
    RequireExpected("Native copper", expectedCopperLayers, result.copperLayers);
    return result;
}

}  // namespace

// Turns the shared check's JobError into the BridgeError that the rest of this validation throws.
// Other exceptions pass through unchanged.
void CheckDipTraceMatrixName(const std::string& name) {
    try {
        CheckMatrixName(name);
    } catch (const JobError&) {
        throw BridgeError("Unsafe matrix name.");
    }
}

std::string ReadNativeFile(const std::string& path, std::uintmax_t limit) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw BridgeError("Required native file is missing: " + path);
    // The size is tested before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uintmax_t>(info.st_size) > limit)
        throw BridgeError("Native file exceeds the safety limit: " + path);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw BridgeError("Cannot read native file: " + path);
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    // One read may deliver less than was asked for, so the loop goes on until the size taken from
    // stat is reached. A read error or an early end leaves the count short, which throws after the
    // descriptor is closed.
    while (done < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (done != bytes.size()) throw BridgeError("Short native file read.");
    return bytes;
}

ValidatedJob ValidateNativeJob(const std::string& job, std::int32_t expectedComponents,
                               std::int32_t expectedCopperLayers) {
    try {
        ValidatedJob result = Validate(job, expectedComponents, expectedCopperLayers);
        diptrace_bridge::AppendBridgeLog("VALIDATED job=" + job + " copper=" + std::to_string(result.copperLayers) +
                                         " CMP=" + std::to_string(result.components) + " TOP=" +
                                         std::to_string(result.toeprints) + " PKG=" + std::to_string(result.packages));
        return result;
    } catch (...) {
        // The failure is logged here and the same exception goes on to the caller with its type
        // and message.
        diptrace_bridge::AppendBridgeLog("VALIDATION FAILED job=" + job);
        throw;
    }
}

std::string PrepareCompatibleJob(const ValidatedJob& validated, const std::string& destinationText) {
    const fs::path destination(destinationText);
    const fs::path job(validated.job);
    // Looking at the path itself makes even a link with no target count as existing.
    if (fs::exists(fs::symlink_status(destination)))
        throw BridgeError("Handoff directory already exists; refusing to reuse it.");
    fs::create_directories(destination);
    const std::set<std::string> omitted(validated.omittedPlaceholders.begin(), validated.omittedPlaceholders.end());
    const char* const changed = "Native file changed during preparation or copied bytes differ.";
    std::string receipt;
    for (auto it = fs::recursive_directory_iterator(job); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = RelativeTo(job, it->path());
        std::error_code error;
        fs::file_status status = it->symlink_status(error);
        if (error || fs::is_symlink(status)) throw BridgeError("Native output changed into a symbolic link.");
        if (omitted.count(relative)) {
            receipt += relative + "\n";
            continue;
        }
        const fs::path target = destination / relative;
        if (fs::is_directory(status)) {
            // The iterator yields a folder before its contents, so the target folder exists by the
            // time its files are copied.
            fs::create_directories(target);
        } else if (fs::is_regular_file(status)) {
            // The source is read before and after the copy, and both readings and the copy must
            // agree. This catches a faulty copy as well as a source that is still being written.
            const std::string first = ReadNativeFile(it->path().string(), kMaxNativeFileBytes);
            fs::copy_file(it->path(), target);
            if (ReadNativeFile(target.string(), kMaxNativeFileBytes) != first) throw BridgeError(changed);
            if (ReadNativeFile(it->path().string(), kMaxNativeFileBytes) != first) throw BridgeError(changed);
        } else {
            throw BridgeError("Unexpected native output object.");
        }
    }
    // The receipt goes beside the copy, not into it, so the job folder gains no foreign file. It
    // is written after the copying has succeeded, and is empty when nothing was omitted.
    const std::string receiptPath = (destination.parent_path() / "omitted-placeholders.txt").string();
    if (mivra::platform::ReplaceFileContents(receiptPath, receipt.data(), receipt.size(),
                                             mivra::platform::TargetLink::Follow) !=
        mivra::platform::ReplaceResult::Replaced)
        throw BridgeError("Cannot write the compatibility preparation receipt.");
    diptrace_bridge::AppendBridgeLog(
        "PREPARED byte-identical retained files; omitted empty logical placeholders and their sums=" +
        std::to_string(omitted.size()) + "; raw native export retained.");
    return destinationText;
}

}  // namespace odb_check
