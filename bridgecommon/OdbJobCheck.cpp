/*
 * Checks an exported ODB++ job folder on disk and counts its records, throwing at the first thing
 * that does not hold. ValidatePadsJob drives the order: the whole tree is walked for links and
 * size first, then the matrix is parsed, and its names lead through ChildPath to the files of the
 * step and its layers. File texts come in through ReadRequiredFile with a byte limit and are
 * counted by line prefix. Failed checks throw JobError, while a file system that fails for another
 * reason mostly surfaces as filesystem_error.
 */
#include "bridgecommon/OdbJobCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace odb_check {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Refuse(const std::string& message) {
    throw JobError(message);
}

void Require(bool condition, const char* message) {
    if (!condition) Refuse(message);
}

// Errors that mean the path leads to nothing. ReadRequiredFile reports these as a missing file,
// whereas others, such as denied permission, go out as filesystem_error. A name too long for the
// file system counts as missing, since no file can bear it.
bool IsMissing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
           error == std::errc::filename_too_long;
}

using mivra::platform::AsciiLower;

using Record = std::map<std::string, std::string>;

// The parsed blocks in file order. blockOpen stays true when the text ended before the closing
// brace, which ValidatePadsJob refuses.
struct Matrix {
    std::vector<Record> steps;
    std::vector<Record> layers;
    bool blockOpen = false;
};

// An absent field reads as empty text. A block without NAME is thus refused by CheckMatrixName,
// and a layer without TYPE counts as neither copper nor dielectric.
std::string Field(const Record& record, const char* key) {
    auto found = record.find(key);
    return found == record.end() ? std::string() : found->second;
}

// Line-based parser that holds one block at a time in `record`. A line other than a blank, a
// comment or a brace line must be KEY=VALUE inside an open block; an unknown block header has no
// '=' and is refused by that same rule.
Matrix ParseMatrix(std::string_view text) {
    Matrix matrix;
    std::string kind;
    Record record;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') {
            if (end == text.size()) break;
            continue;
        }
        if (line == "STEP {" || line == "LAYER {") {
            Require(!matrix.blockOpen, "Nested matrix block.");
            matrix.blockOpen = true;
            kind = line.substr(0, line.find(' '));
            record.clear();
        } else if (line == "}") {
            Require(matrix.blockOpen, "Unexpected matrix block end.");
            // Names are checked here, before a caller can join them to a path. ChildPath does no
            // such check, so a name like ".." has to be stopped at this point.
            CheckMatrixName(Field(record, "NAME"));
            (kind == "STEP" ? matrix.steps : matrix.layers).push_back(record);
            matrix.blockOpen = false;
        } else {
            const size_t equals = line.find('=');
            Require(matrix.blockOpen && equals != std::string::npos, "Invalid matrix record.");
            std::string key = Trim(std::string_view(line).substr(0, equals));
            // Splits at the first '=', so a value may hold more of them: "A=B=C" gives key "A" and
            // value "B=C". emplace keeps an existing entry and reports false, which turns a
            // repeated key into a refusal.
            Require(record.emplace(std::move(key), Trim(std::string_view(line).substr(equals + 1))).second,
                    "Duplicate matrix field.");
        }
        if (end == text.size()) break;
    }
    return matrix;
}

// Runs before any file of the job is opened, so links and excessive sizes are refused first.
// Entries that are neither links, directories nor regular files are passed over and not counted.
void WalkJob(const std::string& job, const JobLimits& limits) {
    std::error_code error;
    fs::recursive_directory_iterator it(job, fs::directory_options::none, error);
    if (error) throw fs::filesystem_error("directory_iterator", job, error);
    int64_t files = 0;
    int64_t total = 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) throw fs::filesystem_error("directory_iterator", job, error);
        // symlink_status looks at the entry itself; status would follow the link and hide it.
        const fs::file_status status = it->symlink_status(error);
        Require(!error && status.type() != fs::file_type::symlink, "Symbolic link in native output.");
        if (status.type() != fs::file_type::regular) continue;
        // The limits are inclusive: with maxFiles at 100000, file number 100000 passes and the
        // next one is refused.
        Require(++files <= limits.maxFiles, "Too many output files.");
        const uintmax_t size = it->file_size(error);
        if (error) throw fs::filesystem_error("file_size", it->path(), error);
        total += static_cast<int64_t>(size);
        Require(total <= limits.maxTotalBytes, "Output exceeds 2 GiB.");
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if the
    // walk were complete. This check tells the two apart.
    if (error) throw fs::filesystem_error("directory_iterator", job, error);
}

}  // namespace

std::string ReadRequiredFile(const std::string& path, int64_t limit) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && !IsMissing(error)) throw fs::filesystem_error("status", path, error);
    // Requiring a regular file also keeps open() off a FIFO, where it could block waiting for a
    // writer.
    if (error || !fs::is_regular_file(status)) Refuse("Required file missing: " + path);
    const uintmax_t size = fs::file_size(path, error);
    if (error) throw fs::filesystem_error("file_size", path, error);
    // Compared before the buffer is allocated, so an oversized file costs no memory.
    if (size > static_cast<uintmax_t>(limit)) Refuse("File exceeds read limit: " + path);
    std::string bytes(size, '\0');
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Refuse("Cannot read file: " + path);
    size_t done = 0;
    // read may return fewer bytes than asked, so it is repeated until the measured size is
    // reached. A signal (EINTR) just retries; end of file or another error leaves `done` short,
    // and the call refuses after closing the descriptor.
    while (done < size) {
        const ssize_t got = read(fd, bytes.data() + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    if (done != size) Refuse("Cannot read file: " + path);
    return bytes;
}

int32_t CountPrefixedLines(std::string_view text, std::string_view prefix) {
    int32_t count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Matches the raw line, with case and leading blanks significant. The blank in a prefix
        // matters: "S " counts a surface's opening line but not its "SE".
        if (text.substr(start, end - start).starts_with(prefix)) ++count;
        start = end + 1;
    }
    return count;
}

// Tracks one flag across the lines: "S " or "S" with a tab opens a surface, "SE" closes it. "S P
// 0\nSE\n" passes, while "S P 0\n" ends on a full line but is refused with the surface still open.
bool EndsOnWholeRecord(std::string_view text) {
    if (text.empty()) return true;
    if (text.back() != '\n') return false;
    bool surface = false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (line.size() >= 2 && (line[0] == 'S' || line[0] == 's') && (line[1] == 'E' || line[1] == 'e'))
            surface = false;
        else if (line.size() >= 2 && (line[0] == 'S' || line[0] == 's') && (line[1] == ' ' || line[1] == '\t'))
            surface = true;
        start = end + 1;
    }
    return !surface;
}

bool IsLayerRecordFileName(std::string_view name) {
    const std::string lower = AsciiLower(std::string(name));
    return lower == "features" || lower == "components";
}

void CheckMatrixName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\:\r\n\0", 7)) != std::string_view::npos)
        Refuse("Unsafe native matrix name.");
}

std::string ChildPath(const std::string& folder, const std::string& name) {
    const std::string written = folder + "/" + name;
    std::error_code error;
    // An exact match wins at once, so two siblings that differ in case are ambiguous only when
    // neither has the written spelling.
    if (fs::exists(fs::symlink_status(written, error))) return written;
    const std::string lower = AsciiLower(name);
    std::string found;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string candidate = it->path().filename().string();
        if (AsciiLower(candidate) != lower) continue;
        if (!found.empty()) Refuse("Ambiguous letter case of native entry: " + written);
        found = folder + "/" + candidate;
    }
    return found.empty() ? written : found;
}

JobCounts ValidatePadsJob(const std::string& job, int32_t expectedCopperLayers, int32_t pcbComponents,
                          const std::function<void(const std::string&)>& log, const JobLimits& limits) {
    std::error_code error;
    Require(fs::is_directory(job, error), "Native ODB++ job directory is missing.");
    const fs::file_status rootStatus = fs::symlink_status(job, error);
    // is_directory follows links, so a linked root passes the first test and needs this one.
    Require(!error && rootStatus.type() != fs::file_type::symlink, "Symbolic link job root refused.");
    WalkJob(job, limits);

    const std::string matrixFolder = ChildPath(job, "matrix");
    const Matrix matrix = ParseMatrix(ReadRequiredFile(ChildPath(matrixFolder, "matrix"), limits.matrixBytes));
    // A block still open means a truncated matrix; more than one step means a panel.
    Require(!matrix.blockOpen && matrix.steps.size() == 1 && !matrix.layers.empty(),
            "This Bridge requires one complete native PCB step, not a panel.");

    JobCounts counts;
    std::set<std::string> names;
    for (const Record& layer : matrix.layers) {
        // Compared in lower case because ChildPath may resolve "TOP" and "top" to the same folder.
        Require(names.insert(AsciiLower(Field(layer, "NAME"))).second, "Duplicate layer.");
        const std::string type = Field(layer, "TYPE");
        if (type == "SIGNAL" || type == "POWER_GROUND") ++counts.copperLayers;
    }
    // A negative expectation drops the comparison, but at least one copper layer is still
    // required.
    Require(counts.copperLayers >= 1 && (expectedCopperLayers < 0 || counts.copperLayers == expectedCopperLayers),
            "Native copper count differs from active PCB.");

    const std::string step = ChildPath(ChildPath(job, "steps"), Field(matrix.steps.front(), "NAME"));
    const std::string profile = ReadRequiredFile(ChildPath(step, "profile"), limits.fileBytes);
    // Asks for an opened and closed outline with three or more edges, arcs (OC) and segments (OS)
    // together. One OB, four OS and one OE pass; two OS with no OC do not.
    Require(CountPrefixedLines(profile, "OB ") >= 1 &&
                CountPrefixedLines(profile, "OC ") + CountPrefixedLines(profile, "OS ") >= 3 &&
                CountPrefixedLines(profile, "OE") >= 1,
            "Incomplete board profile.");
    // Read for its presence and size limit; the text is not used.
    ReadRequiredFile(ChildPath(step, "stephdr"), limits.fileBytes);

    int64_t geometry = 0;
    const std::string layersFolder = ChildPath(step, "layers");
    for (const Record& layer : matrix.layers) {
        const std::string type = Field(layer, "TYPE");
        if (type == "DIELECTRIC") continue;
        const std::string folder = ChildPath(layersFolder, Field(layer, "NAME"));
        const std::string path = ChildPath(folder, type == "COMPONENT" ? "components" : "features");
        const std::string text = ReadRequiredFile(path, limits.fileBytes);
        if (!EndsOnWholeRecord(text)) Refuse("Native layer file is cut short: " + path);
        if (type == "COMPONENT") {
            counts.components += CountPrefixedLines(text, "CMP ");
            counts.toeprints += CountPrefixedLines(text, "TOP ");
        } else {
            // Adds up surfaces, arcs, lines and pads over the layers that are neither component
            // nor dielectric. A single empty layer is fine, but a sum of zero is refused below.
            for (const char* prefix : {"S ", "A ", "L ", "P "}) geometry += CountPrefixedLines(text, prefix);
        }
        if (type == "DRILL") ReadRequiredFile(ChildPath(folder, "tools"), limits.fileBytes);
    }
    // The package data is demanded only once components were found, so a bare board passes without
    // an eda/data file.
    if (counts.components > 0) {
        const std::string eda = ReadRequiredFile(ChildPath(ChildPath(step, "eda"), "data"), limits.fileBytes);
        counts.packages += CountPrefixedLines(eda, "PKG ");
        Require(counts.packages > 0 && counts.toeprints > 0, "Component export lacks packages or pin records.");
    }
    Require(geometry > 0, "Native output has no geometry.");
    Require(pcbComponents <= 0 || counts.components > 0, "PCB has components but native ODB++ contains none.");

    if (log) {
        log("VALIDATED copper=" + std::to_string(counts.copperLayers) + " CMP=" + std::to_string(counts.components) +
            " TOP=" + std::to_string(counts.toeprints) + " PKG=" + std::to_string(counts.packages));
    }
    return counts;
}

}  // namespace odb_check
