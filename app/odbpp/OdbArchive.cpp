/*
 * Unpacks an archive into a folder and searches the result for a job root. ExtractOdbArchive sets
 * the destination, has ExtractArchiveInto choose a reader for the outer archive, then tries
 * FindOdbJobRoot, and only when that finds nothing ExtractNestedArchives, which runs the same two
 * steps on archives found inside. Plain and gzip tars share ExtractTarStream and differ only in
 * the TarStream callbacks beneath it; zips go to UnzipCommand. One ArchiveExtraction record passes
 * through all of it, and its member count and refused flag decide whether another reader or the
 * next archive may be tried.
 */
#include "app/odbpp/OdbArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "app/core/AsciiText.h"
#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/UnzipCommand.h"

namespace {

// The size of one tar copy, of one forward skip in gzip data and of one read of the gzip trail.
// GzipTarSource uses a single buffer of this size for the last two, so no skip or trail read may
// ask for more.
constexpr size_t kCopyPieceSize = 65536;
constexpr size_t kGzipPieceSize = 262144;
constexpr size_t kTarFileBufferSize = 1u << 20;
// Gzip data read after the tar's end to verify the check value.
constexpr uint64_t kGzipTrailLimit = 1u << 20;

// --- The tar stream over a C file stream ---

int ReadFromFile(TarStream* stream, void* buffer, size_t size) {
    // A short read counts as a failure even at a clean end of the file, as the tar reader asks for
    // exact sizes.
    return std::fread(buffer, 1, size, static_cast<std::FILE*>(stream->handle)) == size ? kTarOk : kTarCannotRead;
}

int SeekInFile(TarStream* stream, uint64_t position) {
    // A position above INT64_MAX would turn negative in the cast to off_t, so it is turned away
    // first.
    if (position > static_cast<uint64_t>(INT64_MAX)) return kTarCannotSeek;
    return fseeko(static_cast<std::FILE*>(stream->handle), static_cast<off_t>(position), SEEK_SET) == 0
               ? kTarOk
               : kTarCannotSeek;
}

int CloseFile(TarStream* stream) {
    std::FILE* file = static_cast<std::FILE*>(stream->handle);
    // The handle is cleared before the close, so a second call finds null and answers
    // kTarCannotRead instead of closing the same FILE twice.
    stream->handle = nullptr;
    return file && std::fclose(file) == 0 ? kTarOk : kTarCannotRead;
}

const char* TarFailureText(int code) {
    switch (code) {
        case kTarCannotRead:
            return "tar archive cut short or unreadable";
        case kTarCannotSeek:
            return "tar archive cannot be positioned";
        case kTarBadChecksum:
            return "tar header checksum mismatch";
        case kTarFailure:
            return "unsupported tar header";
        default:
            return "damaged tar archive";
    }
}

// Tar marks a regular file with '0', and in the older header form with a zero byte; both carry
// data to copy.
bool IsFileMember(char type) {
    return type == '0' || type == '\0';
}

// The members of an open tar stream below the destination; the stream is
// closed in every case.  `label` names the archive in failures.
bool ExtractTarStream(TarStream& stream, const std::string& label, const std::string& destination,
                      ArchiveExtraction& extraction) {
    // Closes the stream on every return below, so no failure path needs its own TarClose.
    struct Closer {
        TarStream& stream;
        ~Closer() { TarClose(&stream); }
    } closer{stream};
    MemberFolders folders;
    if (!folders.Open(destination, extraction))
        return extraction.Fail(destination, "cannot open the destination folder");
    std::unique_ptr<TarHeader> header(new (std::nothrow) TarHeader);
    std::unique_ptr<char[]> piece(new (std::nothrow) char[kCopyPieceSize]);
    if (!header || !piece) return extraction.Fail(label, "out of memory");
    for (;;) {
        int code = TarReadHeader(&stream, header.get());
        // The end-of-archive record is the only way to succeed; data that ends without one fails
        // as a header that cannot be read.
        if (code == kTarNullRecord) return true;
        if (code != kTarOk) return extraction.Fail(label, TarFailureText(code));
        // The raw name is judged before it is converted or split, so nothing is made on disk for a
        // name that is turned away here.
        if (!IsSafeArchiveMemberName(header->name)) return extraction.Refuse(header->name, "unsafe member name");
        std::string name;
        if (!ArchiveNameToUtf8(header->name, false, name))
            return extraction.Fail(PrintableMemberName(header->name), kMemberNameNotText);
        if (!extraction.CountEntry(name)) return false;
        const std::vector<std::string> parts = MemberPathParts(name);
        const bool folder = header->type == '5';
        const bool file = IsFileMember(header->type);
        if (folder || file) {
            // Only a file needs a last part to be named by; a folder member without parts goes on
            // to Folder with a count of 0.
            if (file && parts.empty()) return extraction.Fail(name, "member without a name");
            if (!extraction.CheckNameParts(parts, name)) return false;
            // A file's own name is no folder level: three parts such as a/b/c.txt count as depth
            // 2, the same as the folder a/b.
            if (!extraction.CheckDepth(folder ? parts.size() : parts.size() - 1, name)) return false;
            if (folders.IsBelowSkipped(parts)) return extraction.Refuse(name, "member lies below a link member");
        }
        if (folder) {
            if (folders.Folder(parts, parts.size(), true) < 0) return extraction.Fail(name, "cannot create folder");
        } else if (file) {
            // Compares with what is left instead of adding, so a huge size cannot wrap the sum:
            // with a limit of 100 and 70 bytes written, a member of 31 is refused. This needs
            // bytes to stay at or below the limit.
            if (header->size > extraction.limits.MaxWorkingCopySize - extraction.bytes)
                return extraction.RefuseSize(name);
            MemberFile output;
            if (!output.Create(folders, parts)) return extraction.Fail(name, "cannot create file");
            // Copies in pieces, so memory use does not grow with the member: 150,000 bytes go as
            // 65,536, 65,536 and 18,928.
            for (uint32_t left = header->size; left > 0;) {
                const uint32_t size = static_cast<uint32_t>(std::min<size_t>(kCopyPieceSize, left));
                code = TarReadData(&stream, piece.get(), size);
                if (code != kTarOk) return extraction.Fail(name, TarFailureText(code));
                // Counted before the write, so a piece that would pass the limit is refused
                // without reaching the disk.
                if (!extraction.CountBytes(size, name)) return false;
                if (!output.Write(piece.get(), size)) return extraction.Fail(name, "write failed");
                left -= size;
            }
            // Reached only when all bytes of the member were written; the returns inside the loop
            // leave the output unfinished.
            if (!output.Finish(true)) return extraction.Fail(name, "write failed");
        } else if (!parts.empty()) {
            // A link or other special member is not made, but its path is remembered, and
            // IsBelowSkipped then refuses a later file or folder placed beneath it.
            folders.Skip(parts);
        }
        // Needed after members of each kind, as it moves the stream on to the next header, also
        // past data that was not copied.
        code = TarNext(&stream);
        if (code != kTarOk) return extraction.Fail(label, TarFailureText(code));
    }
}

// Takes over the open file in every case: it closes it itself when no stream can be allocated,
// otherwise ExtractTarStream closes it through the stream.
bool ExtractTarFromFile(std::FILE* file, const std::string& label, const std::string& destination,
                        ArchiveExtraction& extraction) {
    std::unique_ptr<TarStream> stream(new (std::nothrow) TarStream);
    if (!stream) {
        std::fclose(file);
        return extraction.Fail(label, "out of memory");
    }
    // The C library allows a buffer change only before the first read or seek on the file, so this
    // stays ahead of the extraction.
    setvbuf(file, nullptr, _IOFBF, kTarFileBufferSize);
    SetTarStreamOverFile(*stream, file);
    return ExtractTarStream(*stream, label, destination, extraction);
}

// --- The tar stream over gzip data ---

// The tar of a gzip file, inflated once from its start as the tar reader
// asks for it; nothing of it is written.  The reader moves back to a
// member's first record after reading it and then on past it: a move only
// records where the next read begins, a read there skips forward through the
// inflated data, and a read before what was inflated already fails.  The
// bytes inflated, of every gzip file of the extraction together, are
// bounded by the size limit like the bytes written.
class GzipTarSource {
public:
    // Keeps references to the path and the record, not copies, so both must outlive the source.
    GzipTarSource(const std::string& gzip, ArchiveExtraction& extraction) : gzip_(gzip), extraction_(extraction) {}
    ~GzipTarSource() {
        if (file_) gzclose(file_);
    }
    GzipTarSource(const GzipTarSource&) = delete;
    GzipTarSource& operator=(const GzipTarSource&) = delete;

    bool Open() {
        piece_.reset(new (std::nothrow) char[kCopyPieceSize]);
        if (!piece_) return extraction_.Fail(gzip_, "out of memory");
        file_ = gzopen(gzip_.c_str(), "rbe");
        if (!file_) return extraction_.Fail(gzip_, "cannot open the gzip file");
        // zlib accepts a new buffer size only before the first read of the file.
        gzbuffer(file_, kGzipPieceSize);
        return true;
    }

    // Brings the inflated position up to the wanted one, then reads. After a 512-byte header,
    // moves to 0 and then to 2,048 cost nothing by themselves; the next read throws away 1,536
    // bytes and begins at 2,048. Had it come while the wanted position was 0, it would have
    // failed.
    int Read(void* buffer, size_t size) {
        if (wanted_ < inflated_) return kTarCannotSeek;
        while (inflated_ < wanted_) {
            const size_t skip = static_cast<size_t>(std::min<uint64_t>(kCopyPieceSize, wanted_ - inflated_));
            if (!Inflate(piece_.get(), skip)) return kTarCannotRead;
        }
        if (!Inflate(static_cast<char*>(buffer), size)) return kTarCannotRead;
        // Lets the next read without a move go on where this one ended; left behind, the wanted
        // position would make that read look like a move backwards.
        wanted_ = inflated_;
        return kTarOk;
    }

    void MoveTo(uint64_t position) { wanted_ = position; }

    // After the tar's end: the gzip data that follows within kGzipTrailLimit
    // is read to its end, so that the check value of an ordinary archive
    // (whose tar is padded to its record size) is verified; data beyond that
    // is not read.
    bool CheckTrail() {
        // Sums the bytes in 64-bit and stops after at most 16 full pieces. The trail goes through
        // gzread directly, so it is not counted in extraction_.inflated and needs no room below
        // the size limit.
        for (uint64_t trail = 0; trail < kGzipTrailLimit;) {
            const int got = gzread(file_, piece_.get(), static_cast<unsigned>(kCopyPieceSize));
            if (got < 0) return extraction_.Fail(gzip_, "gzip data cut short or damaged");
            if (got == 0) break;
            trail += static_cast<uint64_t>(got);
        }
        // For a file cut off in mid-stream gzread can return 0 like at a proper end; only the
        // error state tells the two apart.
        int code = Z_OK;
        gzerror(file_, &code);
        return code == Z_OK || extraction_.Fail(gzip_, "gzip data cut short or damaged");
    }

private:
    // Exactly `size` bytes of tar, else false with the failure recorded
    // (except for a clean end of the data, which the tar reader names).
    bool Inflate(char* buffer, size_t size) {
        const uint64_t limit = extraction_.limits.MaxWorkingCopySize;
        // The whole request must fit before any of it is inflated. The inner minimum keeps the
        // subtraction from wrapping when the count is already at the limit or beyond: with a limit
        // of 1,000,000 and 999,700 inflated, 300 are left and a 512-byte header is refused.
        if (size > limit - std::min(extraction_.inflated, limit)) return extraction_.RefuseSize(gzip_);
        const int got = gzread(file_, buffer, static_cast<unsigned>(size));
        // A partial read counts too, as those bytes were inflated and the position in the tar has
        // moved past them.
        if (got > 0) {
            inflated_ += static_cast<uint64_t>(got);
            extraction_.inflated += static_cast<uint64_t>(got);
        }
        // zlib hands through data that is not gzip unchanged, so a full read alone proves nothing;
        // gzdirect tells such data apart and it is turned away below.
        if (got == static_cast<int>(size) && !gzdirect(file_)) return true;
        int code = Z_OK;
        gzerror(file_, &code);
        if (gzdirect(file_)) return extraction_.Fail(gzip_, "not gzip data");
        if (code != Z_OK) return extraction_.Fail(gzip_, "gzip data cut short or damaged");
        return false;
    }

    const std::string& gzip_;
    ArchiveExtraction& extraction_;
    gzFile file_ = nullptr;
    std::unique_ptr<char[]> piece_;
    uint64_t inflated_ = 0;  // tar bytes inflated so far
    uint64_t wanted_ = 0;    // where the next read begins
};

// The handle of a gzip stream is the GzipTarSource itself, as set in ExtractGzipTarInto.
int ReadFromGzip(TarStream* stream, void* buffer, size_t size) {
    return static_cast<GzipTarSource*>(stream->handle)->Read(buffer, size);
}

// Answers kTarOk even for a position already passed; the failure appears only if a read follows
// there.
int SeekInGzip(TarStream* stream, uint64_t position) {
    static_cast<GzipTarSource*>(stream->handle)->MoveTo(position);
    return kTarOk;
}

// --- Folders of the unpacked tree ---

struct FolderEntry {
    std::string name;
    bool folder;
};

// The folders and regular files of a folder in listing order; links and
// other kinds left out.
std::vector<FolderEntry> ListEntries(const std::string& folder) {
    // A folder that cannot be opened or listed gives an empty list, so the searches below treat it
    // like an empty folder and go on elsewhere.
    std::vector<FolderEntry> entries;
    odb_prepare::Handle open(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    bool started;
    if (!open.Valid() || !odb_prepare::ListFolder(open.Get(), names, started)) return entries;
    for (std::string& name : names) {
        struct stat info;
        // Looks at the link itself, not its target, so a link is neither folder nor file here and
        // the recursive searches can neither leave the unpacked tree nor run in a loop. An entry
        // whose status cannot be read is left out.
        if (fstatat(open.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))
            entries.push_back(FolderEntry{std::move(name), S_ISDIR(info.st_mode)});
    }
    return entries;
}

// Adds a slash only where one is missing: "a" and "a/" both give "a/b", and an empty folder gives
// "b".
std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The first subfolder named so, ASCII case ignored; empty when none.
std::string FindSubfolder(const std::string& folder, const char* name) {
    for (const FolderEntry& entry : ListEntries(folder))
        if (entry.folder && EqualsNoCase(entry.name, name)) return Join(folder, entry.name);
    return {};
}

// Folders from `top` down to `path`, which lies below it.
uint32_t FoldersBelow(const std::string& top, const std::string& path) {
    // Only lengths are compared, not the text, so the caller must pass a path that begins with
    // top. For /w/job and /w/job/in/x the rest, /in/x, is split and its parts counted.
    if (path.size() <= top.size()) return 0;
    return static_cast<uint32_t>(MemberPathParts(path.substr(top.size())).size());
}

}  // namespace

// Expects a file still at its start, as the position is set to 0 without a seek. The stream is for
// reading only and has no write callback.
void SetTarStreamOverFile(TarStream& stream, std::FILE* file) {
    stream.read = ReadFromFile;
    stream.write = nullptr;
    stream.seek = SeekInFile;
    stream.close = CloseFile;
    stream.handle = file;
    stream.position = 0;
    stream.remaining = 0;
    stream.lastHeader = 0;
    stream.described = false;
}

// The last dot counts only behind the last separator: "x.tar.gz" gives ".gz", "a.b/c" gives
// nothing.
std::string FileExtension(const std::string& path) {
    const size_t separator = path.find_last_of("/\\:");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return {};
    return path.substr(dot);
}

bool HasExtensionNoCase(const std::string& path, const char* extension) {
    const std::string own = FileExtension(path);
    return !own.empty() && EqualsNoCase(own, extension);
}

bool HasGzipSignature(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting when the path is a pipe without a writer. A file that
    // cannot be opened or has fewer than two bytes simply has no signature.
    odb_prepare::Handle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    unsigned char signature[2];
    return file.Valid() && read(file.Get(), signature, 2) == 2 && signature[0] == 0x1F && signature[1] == 0x8B;
}

bool IsArchiveFileName(const std::string& path) {
    if (path.empty()) return false;
    for (const char* extension : {".zip", ".tgz", ".tar", ".gz"})
        if (HasExtensionNoCase(path, extension)) return true;
    return HasGzipSignature(path);
}

bool ExtractTarInto(const std::string& tar, const std::string& destination, ArchiveExtraction& extraction) {
    if (tar.empty() || destination.empty()) return extraction.Fail(tar, "no archive or destination");
    if (!MakeFolderChain(destination)) return extraction.Fail(destination, "cannot create the destination folder");
    std::FILE* file = std::fopen(tar.c_str(), "rbe");
    if (!file) return extraction.Fail(tar, "cannot open the tar archive");
    return ExtractTarFromFile(file, tar, destination, extraction);
}

bool ExtractGzipTarInto(const std::string& gzip, const std::string& destination, ArchiveExtraction& extraction) {
    if (!MakeFolderChain(destination)) return extraction.Fail(destination, "cannot create the destination folder");
    // Must outlive the extraction, since the stream holds only a pointer to it; its destructor
    // closes the gzip file.
    GzipTarSource source{gzip, extraction};
    if (!source.Open()) return false;
    std::unique_ptr<TarStream> stream(new (std::nothrow) TarStream);
    if (!stream) return extraction.Fail(gzip, "out of memory");
    *stream = TarStream{};
    stream->read = ReadFromGzip;
    stream->seek = SeekInGzip;
    stream->handle = &source;
    // The trail is checked only after the tar was read to its end, so a wrong check value makes
    // the result false although the members are already on disk.
    return ExtractTarStream(*stream, gzip, destination, extraction) && source.CheckTrail();
}

bool ExtractZipInto(const std::string& zip, const std::string& destination, ArchiveExtraction& extraction) {
    const char* arguments[] = {"", "-x", zip.c_str(), "-d", destination.c_str()};
    // The number must match the entries in the list above when an argument is added or dropped.
    return UnzipCommand(5, arguments, &extraction) == 0;
}

bool ExtractArchiveInto(const std::string& archive, const std::string& destination, ArchiveExtraction& extraction) {
    if (archive.empty() || destination.empty()) return extraction.Fail(archive, "no archive or destination");
    // The outer input, met first, bounds every archive inside it.
    struct stat input {};
    if (!extraction.inputSizeTaken && stat(archive.c_str(), &input) == 0 && S_ISREG(input.st_mode))
        extraction.BoundByInputSize(static_cast<uint64_t>(input.st_size));
    // Set again for each archive, nested ones included, unlike the input size, which is taken
    // once.
    extraction.BoundByFreeSpace(destination);
    ArchiveKind kind;
    bool extracted;
    // The content goes before the name: gzip data named job.tar or job.zip is still read as a gzip
    // tar.
    if (HasGzipSignature(archive)) {
        kind = ArchiveKind::Gzip;
        extracted = ExtractGzipTarInto(archive, destination, extraction);
    } else if (HasExtensionNoCase(archive, ".tar")) {
        kind = ArchiveKind::Tar;
        extracted = ExtractTarInto(archive, destination, extraction);
    } else if (HasExtensionNoCase(archive, ".zip")) {
        kind = ArchiveKind::Zip;
        extracted = ExtractZipInto(archive, destination, extraction);
    } else {
        kind = ArchiveKind::Zip;
        // The count before the zip attempt; if it is unchanged afterwards, the zip reader got no
        // member out of the file.
        const uint32_t members = extraction.members;
        extracted = ExtractZipInto(archive, destination, extraction);
        // Only a file that did not read as a zip at all is tried as a tar.
        if (!extracted && !extraction.refused && extraction.members == members) {
            // The zip reader's message would otherwise remain beside the result of the tar
            // attempt.
            extraction.failure.clear();
            kind = ArchiveKind::Tar;
            extracted = ExtractTarInto(archive, destination, extraction);
        }
    }
    // Nested archives run after the outer one has set its kind, so the record keeps the kind of
    // the outer archive.
    if (extraction.kind == ArchiveKind::None) extraction.kind = kind;
    // A bomb leaves nothing behind: what it wrote before it met the limit
    // goes again.
    if (!extracted && extraction.sizeRefused) extraction.RemoveWhatWasMade();
    return extracted;
}

// Only the first folder matching "steps" is examined, but each step in it is tried until one has
// layers, as in job/steps/pcb/layers.
bool IsOdbJobFolder(const std::string& folder) {
    const std::string steps = FindSubfolder(folder, "steps");
    if (steps.empty()) return false;
    for (const FolderEntry& step : ListEntries(steps))
        if (step.folder && !FindSubfolder(Join(steps, step.name), "layers").empty()) return true;
    return false;
}

bool FindOdbJobRoot(const std::string& folder, std::string& root, int depth) {
    // Ends the recursion: a search begun at 0 examines depths 0 to 8.
    if (depth >= kJobRootSearchDepthLimit) return false;
    if (IsOdbJobFolder(folder)) {
        // A job whose path is too long ends the search of this branch without looking into its
        // subfolders, and root stays unset.
        if (folder.size() >= odb_prepare::kFullPathBufferSize) return false;
        root = folder;
        return true;
    }
    for (const FolderEntry& entry : ListEntries(folder))
        if (entry.folder && FindOdbJobRoot(Join(folder, entry.name), root, depth + 1)) return true;
    return false;
}

void CollectNestedArchives(const std::string& folder, std::vector<std::string>& list, int depth) {
    if (depth > kNestedArchiveSearchDepth) return;
    for (const FolderEntry& entry : ListEntries(folder)) {
        // Asked before each entry, so a list filled by a deeper call also stops the levels above
        // it.
        if (list.size() >= static_cast<size_t>(kMaxNestedArchives)) return;
        const std::string path = Join(folder, entry.name);
        if (entry.folder)
            CollectNestedArchives(path, list, depth + 1);
        else if (IsArchiveFileName(path))
            list.push_back(path);
    }
}

bool MakeNestedArchiveFolder(const std::string& archive, std::string& folder, ArchiveExtraction& extraction) {
    if (archive.size() >= odb_prepare::kFullPathBufferSize) return false;
    const size_t separator = archive.find_last_of("/\\");
    const std::string parent = separator == std::string::npos ? std::string() : archive.substr(0, separator);
    std::string name = separator == std::string::npos ? archive : archive.substr(separator + 1);
    if (name.empty()) return false;
    // Tested before the single extension, which would turn job.tar.gz into job.tar. Other names
    // lose only the last one: job.v2.zip becomes job.v2.
    if (EndsWithNoCase(name, ".tar.gz"))
        name.resize(name.size() - 7);
    else if (const size_t dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    // A name that is nothing but an extension, such as .zip, leaves no folder name.
    if (name.empty()) return false;
    folder = parent.empty() ? name : Join(parent, name);
    // Must be asked before the folder is made: one that was already there is not recorded as the
    // extraction's own, so RemoveWhatWasMade is not told of it.
    const bool existed = IsExistingFolder(folder);
    if (!MakeFolderChain(folder)) return false;
    if (!existed) extraction.Made(folder, true);
    return true;
}

// Works through the archives of one level in order and follows each down to its deepest nested
// archive before the next. Root is set only when the answer is true.
bool ExtractNestedArchives(const std::string& folder, std::string& root, int depth, int& count,
                           ArchiveExtraction& extraction) {
    if (depth >= kNestedArchiveDepthLimit || count >= kMaxNestedArchives) return false;
    std::vector<std::string> archives;
    // The list is complete before anything is unpacked, so archives that come out of these are met
    // only by the recursive call, one level deeper.
    CollectNestedArchives(folder, archives, 0);
    for (const std::string& archive : archives) {
        if (count >= kMaxNestedArchives) break;
        // Shared by all levels and raised before the attempt, so an archive for which no folder
        // can be made, or a file that proves to be none, also uses up one of the allowed number.
        ++count;
        std::string nested;
        if (!MakeNestedArchiveFolder(archive, nested, extraction)) continue;
        const uint32_t members = extraction.members;
        const uint32_t outerDepth = extraction.baseDepth;
        // Holds how far the nested folder lies below the outer destination while its archive is
        // unpacked, and is put back before the result is looked at, so no exit leaves it changed.
        extraction.baseDepth = FoldersBelow(extraction.destination, nested);
        const bool extracted = ExtractArchiveInto(archive, nested, extraction);
        extraction.baseDepth = outerDepth;
        if (!extracted) {
            // A damaged archive ends the extraction as the outer one would;
            // a file that is no archive is passed over.
            if (extraction.refused || extraction.members != members)
                return extraction.Refuse(archive, "damaged archive inside the archive");
            continue;
        }
        if (FindOdbJobRoot(nested, root, 0) || ExtractNestedArchives(nested, root, depth + 1, count, extraction))
            return true;
        // A refusal deeper down ends the whole search; without this the loop would go on unpacking
        // the next archive.
        if (extraction.refused) return false;
    }
    return false;
}

// The folder is both input and output: the destination on entry, the job root on success, and
// unchanged on failure.
bool ExtractOdbArchive(const char* archive, std::string& folder, ArchiveExtraction& extraction) {
    if (!archive || !*archive || folder.empty() || folder.size() >= odb_prepare::kFullPathBufferSize)
        return extraction.Fail(archive ? archive : "", "no archive or destination");
    // Set before anything is unpacked, as the depth of each nested archive is measured from here.
    extraction.destination = folder;
    extraction.baseDepth = 0;
    if (!ExtractArchiveInto(archive, folder, extraction)) return false;
    std::string root;
    int count = 0;
    if (FindOdbJobRoot(folder, root, 0) || ExtractNestedArchives(folder, root, 0, count, extraction)) {
        folder = root;
        return true;
    }
    // A refusal keeps its own reason. Otherwise the text may stem from a nested file that was
    // passed over, so it is cleared and replaced by the actual outcome.
    if (!extraction.refused) {
        extraction.failure.clear();
        extraction.Fail(archive, "no ODB++ job found in the archive");
    }
    return false;
}
