/*
 * Turns an exported ODB++ folder into plain files and checks that it agrees with its own matrix.
 * NormalizeNativeFolder has to run first when the export holds ".Z" members, because
 * CheckNativeJob looks for the plain names, such as "features". The first collects and sorts the
 * members, then locks, decodes, writes and reads back one at a time. The second reads steps and
 * layers through MatrixRecords, requires the files of every pair of them, and only then hashes the
 * tree for the manifest. The two share no state except the folder on disk, and both stop at the
 * first failure by throwing.
 */
#include "exporters/cadstar/runs/NativeJob.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/odbpp/UnixCompress.h"
#include "bridgecommon/OdbJobCheck.h"
#include "exporters/cadstar/CadstarUtil.h"

namespace cadstar {

namespace {

namespace fs = std::filesystem;

// The status of a path, following links; a missing path is not_found, any
// other failure throws the file-system error named `operation`.
fs::file_status StatusOf(const fs::path& path, const char* operation) {
    // The error code may also be set for a path that merely does not exist, so the type is tested
    // as well. Callers then see an ordinary not_found status and can refuse with their own
    // sentence.
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error && status.type() != fs::file_type::not_found) throw fs::filesystem_error(operation, path, error);
    return status;
}

// A fixed ASCII list, so the result depends neither on the locale nor on the sign of a char above
// 0x7F.
bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The entry of folder named `name` as Windows finds it: the exact name, else
// the one entry whose name differs only in ASCII letter case (ODB++ writers
// name STEP "PCB" in the matrix and its folder "pcb").  Several such entries
// find none, so that the check refuses rather than guesses.
fs::path CaseBlindEntry(const fs::path& folder, const std::string& name) {
    std::error_code error;
    // symlink_status does not follow links, so an exact name wins even if it is a link whose
    // target is gone.
    if (fs::exists(fs::symlink_status(folder / name, error))) return folder / name;
    const std::string wanted = AsciiLower(name);
    std::vector<fs::path> matches;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (AsciiLower(entry.path().filename().string()) == wanted) matches.push_back(entry.path());
    }
    return matches.size() == 1 ? matches.front() : folder / name;
}

// The order is taken on the converted text rather than on the UTF-8 bytes. It decides the line
// order of the report.
bool Utf16Less(const std::string& a, const std::string& b) {
    return FromUtf8(a) < FromUtf8(b);
}

// A member held open with a shared lock, so that our own writers keep off
// it while it is decoded.
class SharedHold {
public:
    explicit SharedHold(const std::string& path) {
        // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
        // hanging should the name belong to a FIFO. LOCK_NB makes a member that another process
        // has locked exclusively fail at once instead of waiting.
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd_ < 0 || flock(fd_, LOCK_SH | LOCK_NB) != 0) {
            // The destructor does not run when the constructor throws, so the descriptor is closed
            // here by hand.
            if (fd_ >= 0) close(fd_);
            Fail("Native .Z file is still in use");
        }
    }
    ~SharedHold() { close(fd_); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

std::string DecodeNativeZ(std::string_view compressed, std::uint64_t outputLimit) {
    unsigned char* output = nullptr;
    uint32_t outputSize = 0;
    // The decoder counts in 32 bits. Clamping first keeps a larger limit from wrapping to a small
    // one: 0x100000000 becomes 0xFFFFFFFF, not 0.
    const auto limit = static_cast<uint32_t>(std::min<std::uint64_t>(outputLimit, 0xFFFFFFFFu));
    int status = odb_prepare::DecodeUnixCompress(reinterpret_cast<const unsigned char*>(compressed.data()),
                                                 compressed.size(), &output, &outputSize, limit);
    // Takes ownership before the status is looked at, so the buffer is freed on the throwing paths
    // too.
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(output, &std::free);
    if (status == odb_prepare::kUnixCompressLimitExceeded) Fail("Native .Z decoded size exceeds safety limit");
    if (status != odb_prepare::kUnixCompressOk) Fail("Native .Z decoding failed (invalid, truncated or out of memory)");
    return std::string(reinterpret_cast<const char*>(output), outputSize);
}

std::string NormalizeNativeFolder(const std::string& root, std::uint64_t maxCompressed, std::uint64_t maxPlain,
                                  std::uint64_t budget) {
    AbsolutePathNoReparse(root);
    if (!fs::is_directory(StatusOf(root, "status"))) Fail("Normalization requires an export directory");
    // The whole tree is walked before anything is written. A refusal during the walk therefore
    // leaves the folder untouched, and the walk never meets the plain files created below.
    std::vector<std::string> members;
    std::error_code error;
    fs::recursive_directory_iterator walk(root, error);
    if (error) throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", root, error);
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (error) break;
        const fs::path path = walk->path();
        AbsolutePathNoReparse(path.string());
        std::string extension = path.extension().string();
        if (extension != ".Z" && extension != ".z") continue;
        if (!fs::is_regular_file(StatusOf(path, "directory_entry::status"))) {
            Fail("Native .Z entry is not a regular file");
        }
        fs::path target = path;
        // Without an argument this drops the extension: "features.Z" becomes "features".
        target.replace_extension();
        std::error_code existsError;
        bool exists = fs::exists(target, existsError);
        if (existsError) throw fs::filesystem_error("exists", target, existsError);
        // The compressed member stays in place after decoding, so a second run over a folder
        // already normalized ends here.
        if (exists) Fail("Both compressed and plain native data exist; refusing overwrite");
        std::uint64_t size = walk->file_size(error);
        if (error) throw fs::filesystem_error("directory_entry::file_size", path, error);
        if (size > maxCompressed) Fail("Native .Z input exceeds safety limit");
        members.push_back(path.string());
        // Tested after the push, so 10,000 members pass and the next one fails.
        if (members.size() > kMaxCompressedMembers) Fail("Too many compressed native files");
    }
    // A failed increment leaves the iterator at its end, which ends the loop like a finished walk.
    // This test tells the two apart.
    if (error) throw fs::filesystem_error("recursive_directory_iterator::operator++", root, error);
    std::sort(members.begin(), members.end(), Utf16Less);

    std::string report = "source\tcompressed_sha256\tplain_sha256\tplain_bytes\r\n";
    for (const std::string& member : members) {
        SharedHold hold(member);
        const std::string compressedDigest = Sha256File(member);
        // The tighter of the limit for one member and what is left for all of them. With the
        // header's constants, four members of 268,435,456 bytes use up the budget of 1,073,741,824
        // exactly.
        const std::uint64_t limit = std::min(maxPlain, budget);
        const std::string plain = DecodeNativeZ(ReadFileBounded(member, maxCompressed), limit);
        // A member cut short decodes to a shorter text: a layer's records
        // must end whole.
        if (odb_check::IsLayerRecordFileName(fs::path(member).stem().string()) && !odb_check::EndsOnWholeRecord(plain))
            Fail("Native .Z member does not end on a whole record");
        // Cannot wrap below zero, because the decoded text is no longer than limit, which is at
        // most budget.
        budget -= plain.size();
        const std::string target = fs::path(member).replace_extension().string();
        AbsolutePathNoReparse(target);
        PublishFile(target, plain);
        if (ReadFileBounded(target, maxPlain) != plain) Fail("Normalized native data readback failed");
        // The lock is advisory and binds only programs that ask for it, so the digest taken before
        // decoding is compared again to notice a change by anyone else.
        if (Sha256File(member) != compressedDigest) Fail("Compressed native data changed");
        report += fs::path(member).lexically_relative(root).string() + "\t" + compressedDigest + "\t" +
                  Sha256File(target) + "\t" + std::to_string(plain.size()) + "\r\n";
    }
    return report;
}

// The views returned point into text, so the caller must keep that buffer alive and unchanged. For
// "STEP {\nNAME=PCB\n}" and the keyword STEP the one body is "\nNAME=PCB\n".
std::vector<std::string_view> MatrixRecords(std::string_view text, std::string_view keyword) {
    std::vector<std::string_view> bodies;
    std::size_t from = 0;
    while (from <= text.size()) {
        // The next place where the keyword begins the text or follows a LF.
        std::size_t start;
        // Only the very start of the text needs this case. Any later record is found through the
        // line feed before it.
        if (from == 0 && text.substr(0, keyword.size()) == keyword) {
            start = 0;
        } else {
            std::size_t feed = text.find('\n', from);
            if (feed == std::string_view::npos) break;
            from = feed + 1;
            if (text.substr(feed + 1, keyword.size()) != keyword) continue;
            start = feed + 1;
        }
        // Only white space may stand between keyword and brace, so a longer word such as "LAYERS
        // {" is not taken for a LAYER record.
        std::size_t at = start + keyword.size();
        while (at < text.size() && IsWhiteSpace(text[at])) ++at;
        // Searching for either brace finds a nested "{" first, and such a record is rejected by
        // the next test.
        std::size_t close =
            at < text.size() && text[at] == '{' ? text.find_first_of("{}", at + 1) : std::string_view::npos;
        if (close == std::string_view::npos || text[close] != '}') {
            // No record here; the search goes on after this keyword's start.
            from = std::max(from, start + 1);
            continue;
        }
        bodies.push_back(text.substr(at + 1, close - at - 1));
        from = close + 1;
    }
    return bodies;
}

NativeJobManifest CheckNativeJob(const std::string& root) {
    AbsolutePathNoReparse(root);
    if (!fs::is_directory(StatusOf(root, "status"))) Fail("ODB++ job root must be a directory");
    std::error_code error;
    // Every path in the tree is checked before any content is read. An error ends the loop through
    // its condition and is thrown after it.
    for (fs::recursive_directory_iterator walk(root, error); !error && walk != fs::recursive_directory_iterator();
         walk.increment(error)) {
        AbsolutePathNoReparse(walk->path().string());
    }
    if (error) throw fs::filesystem_error("recursive_directory_iterator::operator++", root, error);

    const std::string matrix = ReadFileBounded((fs::path(root) / "matrix" / "matrix").string(), kMaxMatrixBytes);
    const std::vector<std::string_view> steps = MatrixRecords(matrix, "STEP");
    const std::vector<std::string_view> layers = MatrixRecords(matrix, "LAYER");
    if (steps.empty() || layers.empty()) Fail("Native matrix has no steps/layers");
    for (std::string_view step : steps) {
        const fs::path stepFolder =
            CaseBlindEntry(fs::path(root) / "steps", CheckMatrixName(ReadMatrixField(step, "NAME")));
        RequireNativeFile((stepFolder / "stephdr").string(), true);
        RequireNativeFile((stepFolder / "profile").string(), true);
        RequireNativeFile((stepFolder / "eda" / "data").string(), true);
        // Layers are required per step: 2 steps and 10 layers mean 20 layer folders.
        for (std::string_view layer : layers) {
            const fs::path layerFolder =
                CaseBlindEntry(stepFolder / "layers", CheckMatrixName(ReadMatrixField(layer, "NAME")));
            for (const char* name : {"features", "components"}) {
                // Only a TYPE of exactly "COMPONENT" makes the components file mandatory. For
                // other layers it is not looked at here.
                if (std::string_view(name) == "components" && ReadMatrixField(layer, "TYPE") != "COMPONENT") continue;
                const std::string file = (layerFolder / name).string();
                RequireNativeFile(file, false);
                if (!odb_check::EndsOnWholeRecord(ReadFileBounded(file, kMaxPlainMember)))
                    Fail("Native layer file is cut short");
            }
        }
    }

    NativeJobManifest manifest;
    manifest.StepCount = static_cast<std::uint32_t>(steps.size());
    manifest.LayerCount = static_cast<std::uint32_t>(layers.size());
    // A second walk, made after the checks passed, so a manifest exists only for a job that
    // satisfied its matrix. Files come in directory order, unsorted, and include any ".Z" members
    // still lying beside their plain files.
    for (fs::recursive_directory_iterator walk(root, error); !error && walk != fs::recursive_directory_iterator();
         walk.increment(error)) {
        std::error_code statusError;
        fs::file_status status = walk->status(statusError);
        if (statusError && status.type() != fs::file_type::not_found) {
            throw fs::filesystem_error("directory_entry::status", walk->path(), statusError);
        }
        // Directories are passed over here, and so is an entry whose target no longer exists.
        if (!fs::is_regular_file(status)) continue;
        std::error_code sizeError;
        std::uint64_t size = walk->file_size(sizeError);
        if (sizeError) throw fs::filesystem_error("directory_entry::file_size", walk->path(), sizeError);
        manifest.Files.push_back(
            {walk->path().lexically_relative(root).string(), size, Sha256File(walk->path().string())});
    }
    if (error) throw fs::filesystem_error("recursive_directory_iterator::operator++", root, error);
    return manifest;
}

}  // namespace cadstar
