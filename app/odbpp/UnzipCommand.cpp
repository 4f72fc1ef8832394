#include "app/odbpp/UnzipCommand.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/core/AsciiText.h"
#include "app/core/Utf8Text.h"
#include "app/odbpp/Zip64Members.h"

namespace {

// The archive's name and a member's name, each with its terminator.
constexpr size_t kZipNameSize = 1040;
constexpr size_t kCopyPieceSize = 65536;
// Bit 11 of a member's flags: its name is UTF-8.
constexpr uLong kUtf8NameFlag = 1u << 11;
// The high byte of "version made by": 3 is Unix, whose file mode is the
// high half of the external attributes.
constexpr uLong kUnixHost = 3;

struct UnzipOptions {
    bool list = false;
    bool extract = true;
    bool withoutPaths = false;
    bool overwrite = false;  // extraction replaces existing files anyway
    bool folderGiven = false;
    std::string folder;
    const char* password = nullptr;
    std::string archive;
    std::string member;
};

UnzipOptions ParseArguments(int count, const char* const* arguments) {
    UnzipOptions options;
    for (int i = 1; i < count; ++i) {
        const char* argument = arguments[i] ? arguments[i] : "";
        if (argument[0] == '-') {
            bool skipNext = false;
            for (const char* letter = argument + 1; *letter; ++letter) {
                switch (AsciiLowerChar(*letter)) {
                    case 'l':
                    case 'v':
                        options.list = true;
                        break;
                    case 'x':
                        options.extract = true;
                        break;
                    case 'e':
                        options.withoutPaths = true;
                        options.extract = true;
                        break;
                    case 'o':
                        options.overwrite = true;
                        break;
                    case 'd':
                        // The folder argument itself is not skipped; with an
                        // archive known and a folder set it is taken for
                        // neither.
                        options.folderGiven = true;
                        if (i + 1 < count && arguments[i + 1]) options.folder = arguments[i + 1];
                        break;
                    case 'p':
                        if (i + 1 < count) {
                            options.password = arguments[i + 1];
                            skipNext = true;
                        }
                        break;
                    default:
                        break;
                }
            }
            if (skipNext) ++i;
        } else if (options.archive.empty()) {
            options.archive = argument;
        } else if (options.member.empty() && !options.folderGiven) {
            options.member = argument;
        }
    }
    return options;
}

// A member's extra field holds at most 65,535 bytes.
constexpr size_t kZipExtraSize = 65535;

// One walk over the members of an open archive; `file` is the archive's own
// descriptor, for the members read here rather than by minizip.
struct ZipWalk {
    unzFile archive;
    const UnzipOptions& options;
    MemberFolders& folders;
    ArchiveExtraction& extraction;
    std::unique_ptr<char[]> piece;
    int file = -1;
    bool rawEntry = false;  // the current entry's fields were read from the file
    std::vector<unsigned char> extra = std::vector<unsigned char>(kZipExtraSize);
};

// The current member's directory entry: its information, raw name and true
// sizes; false with the failure recorded when the entry is damaged.
bool ReadCurrentEntry(ZipWalk& walk, unz_file_info64& info, char (&rawName)[kZipNameSize], ZipMemberSizes& sizes,
                      int& result) {
    result = unzGetCurrentFileInfo64(walk.archive, &info, rawName, sizeof rawName, walk.extra.data(), walk.extra.size(),
                                     nullptr, 0);
    if (result != UNZ_OK) {
        walk.extraction.Fail(walk.options.archive, "damaged zip directory");
        return false;
    }
    const size_t extraSize = info.size_file_extra < walk.extra.size() ? info.size_file_extra : walk.extra.size();
    // The 32-bit fields as the archive holds them (minizip 1.1 does not read
    // zip64 values on 64-bit systems, and keeps the local header's offset to
    // itself); when the entry is not where minizip says (bytes before the
    // archive), minizip's reading of them, without the offset.
    uint64_t uncompressed32 = info.uncompressed_size, compressed32 = info.compressed_size, offset32 = 0;
    walk.rawEntry = walk.file >= 0 && ReadCentralEntryFields(walk.file, unzGetOffset64(walk.archive), uncompressed32,
                                                             compressed32, offset32);
    if (!ReadZip64Sizes(walk.extra.data(), extraSize, uncompressed32, compressed32, offset32, sizes)) {
        walk.extraction.Fail(walk.options.archive, "damaged zip64 sizes in the zip directory");
        result = UNZ_BADZIPFILE;
        return false;
    }
    return true;
}

// Where the current member's data begins in the archive's file: behind the
// local header that its directory entry names, or, when the entries are not
// where minizip says (bytes before the archive), where minizip finds it.
bool CurrentDataPosition(ZipWalk& walk, const ZipMemberSizes& sizes, uint64_t& position) {
    if (walk.rawEntry) return ZipMemberDataPosition(walk.file, sizes.localHeader, position);
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(walk.archive, &method, &level, 1) != UNZ_OK) return false;
    position = unzGetCurrentFileZStreamPos64(walk.archive);
    unzCloseCurrentFile(walk.archive);
    return true;
}

// The data of a member whose sizes are zip64 ones, read from the archive's
// file into `file`; 0 or the code that ends the extraction.
int ReadZip64MemberInto(ZipWalk& walk, const unz_file_info64& info, const ZipMemberSizes& sizes,
                        const std::string& name, MemberFile& file) {
    ArchiveExtraction& extraction = walk.extraction;
    if (info.flag & 1) {
        extraction.Fail(name, "encrypted zip64 member");
        return UNZ_BADZIPFILE;
    }
    const int method = static_cast<int>(info.compression_method);
    uint64_t position = 0;
    if (!CurrentDataPosition(walk, sizes, position)) {
        extraction.Fail(name, "cannot read zip member");
        return UNZ_BADZIPFILE;
    }
    const ZipDataResult read = ReadZipMemberData(walk.file, position, sizes, method, static_cast<uint32_t>(info.crc),
                                                 [&](const char* bytes, size_t count) {
                                                     if (!extraction.CountBytes(count, name)) return false;
                                                     if (file.Write(bytes, count)) return true;
                                                     extraction.Fail(name, "write failed");
                                                     return false;
                                                 });
    switch (read) {
        case ZipDataResult::Ok:
            return UNZ_OK;
        case ZipDataResult::CrcMismatch:
            extraction.Fail(name, "zip member CRC mismatch");
            return UNZ_CRCERROR;
        case ZipDataResult::Unsupported:
            extraction.Fail(name, "unsupported zip compression method");
            return UNZ_BADZIPFILE;
        case ZipDataResult::Stopped:
            return extraction.refused ? UNZ_BADZIPFILE : UNZ_ERRNO;
        case ZipDataResult::Damaged:
            break;
    }
    extraction.Fail(name, "damaged zip member data");
    return UNZ_BADZIPFILE;
}

int64_t DosTimeSeconds(const tm_unz& date) {
    std::tm local{};
    local.tm_year = static_cast<int>(date.tm_year) - 1900;
    local.tm_mon = static_cast<int>(date.tm_mon);
    local.tm_mday = static_cast<int>(date.tm_mday);
    local.tm_hour = static_cast<int>(date.tm_hour);
    local.tm_min = static_cast<int>(date.tm_min);
    local.tm_sec = static_cast<int>(date.tm_sec);
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}

// Closes a member's file after `result` (0 when the member was read and
// written whole): the file stays, with the member's time, only then.  The
// member's answer.
int FinishMember(MemberFile& file, int result, const unz_file_info64& info, const std::string& name,
                 ArchiveExtraction& extraction) {
    if (!file.Finish(result == UNZ_OK)) {
        if (result == UNZ_OK) {
            extraction.Fail(name, "write failed");
            result = UNZ_ERRNO;
        }
        return result;
    }
    const int64_t seconds = DosTimeSeconds(info.tmu_date);
    if (seconds != -1) file.SetModificationTime(seconds);
    return UNZ_OK;
}

bool IsLinkMember(const unz_file_info64& info) {
    return (info.version >> 8) == kUnixHost && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

// The current member; 0 or the code that ends the extraction.
int UnzipExtractCurrent(ZipWalk& walk) {
    ArchiveExtraction& extraction = walk.extraction;
    unz_file_info64 info;
    char rawName[kZipNameSize];
    ZipMemberSizes sizes;
    int result = UNZ_OK;
    if (!ReadCurrentEntry(walk, info, rawName, sizes, result)) return result;
    if (info.size_filename >= kZipNameSize || std::strlen(rawName) != info.size_filename) {
        extraction.Fail(walk.options.archive, "zip member name too long or holding a NUL");
        return UNZ_BADZIPFILE;
    }
    std::string name;
    if (!ArchiveNameToUtf8(rawName, (info.flag & kUtf8NameFlag) != 0, name)) {
        extraction.Fail(PrintableMemberName(rawName), kMemberNameNotText);
        return UNZ_BADZIPFILE;
    }
    if (name.size() >= kZipNameSize) {
        extraction.Fail(name, "member name too long");
        return UNZ_BADZIPFILE;
    }
    if (!extraction.CountEntry(name)) return UNZ_BADZIPFILE;
    if (!IsSafeArchiveMemberName(name.c_str())) {
        extraction.Refuse(name, "unsafe member name");
        return UNZ_BADZIPFILE;
    }
    std::vector<std::string> parts = MemberPathParts(name);
    const char last = name.back();
    const bool folder = last == '/' || last == '\\';
    if (folder && walk.options.withoutPaths) return UNZ_OK;
    if (!folder && parts.empty()) {
        extraction.Fail(name, "member without a name");
        return UNZ_BADZIPFILE;
    }
    if (walk.options.withoutPaths) parts.erase(parts.begin(), parts.end() - 1);
    if (!extraction.CheckNameParts(parts, name)) return UNZ_BADZIPFILE;
    if (!extraction.CheckDepth(folder ? parts.size() : parts.size() - 1, name)) return UNZ_BADZIPFILE;
    if (walk.folders.IsBelowSkipped(parts)) {
        extraction.Refuse(name, "member lies below a link member");
        return UNZ_BADZIPFILE;
    }
    if (folder) {
        if (walk.folders.Folder(parts, parts.size(), true) < 0) {
            extraction.Fail(name, "cannot create folder");
            return UNZ_ERRNO;
        }
        return UNZ_OK;
    }
    if (IsLinkMember(info)) {
        walk.folders.Skip(parts);
        return UNZ_OK;
    }
    if (!ZipSizesPossible(sizes, static_cast<int>(info.compression_method), (info.flag & 1) != 0)) {
        extraction.Refuse(name, "zip member sizes beyond what its compression can give");
        return UNZ_BADZIPFILE;
    }
    if (sizes.uncompressed > extraction.limits.MaxWorkingCopySize - extraction.bytes) {
        extraction.RefuseSize(name);
        return UNZ_BADZIPFILE;
    }

    MemberFile file;
    if (sizes.zip64) {
        if (!file.Create(walk.folders, parts)) {
            extraction.Fail(name, "cannot create file");
            return UNZ_ERRNO;
        }
        return FinishMember(file, ReadZip64MemberInto(walk, info, sizes, name, file), info, name, extraction);
    }
    result = unzOpenCurrentFilePassword(walk.archive, walk.options.password);
    if (result != UNZ_OK) {
        extraction.Fail(name, "cannot read zip member");
        return result;
    }
    bool written = file.Create(walk.folders, parts);
    if (!written) {
        extraction.Fail(name, "cannot create file");
        result = UNZ_ERRNO;
    }
    while (written) {
        const int got = unzReadCurrentFile(walk.archive, walk.piece.get(), kCopyPieceSize);
        if (got == 0) break;
        if (got < 0) {
            extraction.Fail(name, "damaged zip member data");
            result = got;
            written = false;
        } else if (!extraction.CountBytes(static_cast<uint64_t>(got), name)) {
            result = UNZ_BADZIPFILE;
            written = false;
        } else if (!file.Write(walk.piece.get(), static_cast<size_t>(got))) {
            extraction.Fail(name, "write failed");
            result = UNZ_ERRNO;
            written = false;
        }
    }
    const int closed = unzCloseCurrentFile(walk.archive);
    if (result == UNZ_OK && closed != UNZ_OK) {
        extraction.Fail(name, closed == UNZ_CRCERROR ? "zip member CRC mismatch" : "damaged zip member data");
        result = closed;
    }
    return FinishMember(file, result, info, name, extraction);
}

// The bytes of the archive's file that one member's data takes.
struct MemberDataRange {
    uint64_t begin = 0;
    uint64_t end = 0;
    std::string name;
};

// The sizes that every member declares, and where its data lies, checked
// before a byte is written: each member's sizes must be possible for its
// compression, all of them together within the size limit and within what
// the archive's bytes can give at the largest ratio accepted, and no two
// members' data, nor a member's data and the directory, may share bytes (a
// bomb names one piece of data many times).  0 or the code that ends the
// extraction.
int CheckDeclaredSizes(ZipWalk& walk, ZPOS64_T entries) {
    ArchiveExtraction& extraction = walk.extraction;
    struct stat archiveFile {};
    const uint64_t archiveSize =
        walk.file >= 0 && fstat(walk.file, &archiveFile) == 0 ? static_cast<uint64_t>(archiveFile.st_size) : 0;
    const uint64_t giveable = archiveSize > UINT64_MAX / kDeflateMaxRatio ? UINT64_MAX : archiveSize * kDeflateMaxRatio;
    uint64_t total = 0;
    int result = unzGoToFirstFile(walk.archive);
    // The directory's first entry, when minizip's positions are the file's.
    uint64_t directory = archiveSize;
    std::vector<MemberDataRange> ranges;
    for (ZPOS64_T i = 0; i < entries && result == UNZ_OK; ++i) {
        const uint64_t entryPosition = unzGetOffset64(walk.archive);
        unz_file_info64 info;
        char rawName[kZipNameSize];
        ZipMemberSizes sizes;
        if (!ReadCurrentEntry(walk, info, rawName, sizes, result)) return result;
        if (i == 0 && walk.rawEntry) directory = entryPosition;
        const std::string name(rawName, strnlen(rawName, sizeof rawName));
        if (!ZipSizesPossible(sizes, static_cast<int>(info.compression_method), (info.flag & 1) != 0)) {
            extraction.Refuse(name, "zip member sizes beyond what its compression can give");
            return UNZ_BADZIPFILE;
        }
        if (sizes.uncompressed > extraction.limits.MaxWorkingCopySize - extraction.bytes - total) {
            extraction.RefuseSize(name);
            return UNZ_BADZIPFILE;
        }
        total += sizes.uncompressed;
        if (walk.file >= 0 && total > giveable) {
            extraction.Refuse(name, "zip members declare more than the archive's size can give");
            return UNZ_BADZIPFILE;
        }
        if (sizes.compressed > 0 && walk.file >= 0) {
            MemberDataRange range{0, 0, name};
            if (!CurrentDataPosition(walk, sizes, range.begin)) {
                extraction.Fail(name, "cannot read zip member");
                return UNZ_BADZIPFILE;
            }
            range.end = range.begin + sizes.compressed;
            if (range.end < range.begin || range.end > directory) {
                extraction.Refuse(name, "zip member data overlaps the zip directory");
                return UNZ_BADZIPFILE;
            }
            ranges.push_back(std::move(range));
        }
        if (i + 1 < entries) result = unzGoToNextFile(walk.archive);
    }
    if (result == UNZ_OK) result = unzGoToFirstFile(walk.archive);
    if (result != UNZ_OK) {
        extraction.Fail(walk.options.archive, "damaged zip directory");
        return result;
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const MemberDataRange& a, const MemberDataRange& b) { return a.begin < b.begin; });
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].begin < ranges[i - 1].end) {
            extraction.Refuse(ranges[i].name, "zip member data overlaps another member's");
            return UNZ_BADZIPFILE;
        }
    }
    return UNZ_OK;
}

int UnzipExtractAll(ZipWalk& walk) {
    unz_global_info64 global;
    int result = unzGetGlobalInfo64(walk.archive, &global);
    if (result != UNZ_OK) {
        walk.extraction.Fail(walk.options.archive, "damaged zip directory");
        return result;
    }
    if (global.number_entry > 0 && (result = CheckDeclaredSizes(walk, global.number_entry)) != UNZ_OK) return result;
    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        result = UnzipExtractCurrent(walk);
        if (result != UNZ_OK) return result;
        if (i + 1 < global.number_entry) {
            result = unzGoToNextFile(walk.archive);
            if (result != UNZ_OK) {
                walk.extraction.Fail(walk.options.archive, "damaged zip directory");
                return result;
            }
        }
    }
    return UNZ_OK;
}

int UnzipExtractOne(ZipWalk& walk) {
    if (unzLocateFile(walk.archive, walk.options.member.c_str(), 0) != UNZ_OK) {
        walk.extraction.Fail(walk.options.member, "no such member in the zip archive");
        return kUnzipMemberNotFound;
    }
    return UnzipExtractCurrent(walk) == UNZ_OK ? 0 : 1;
}

// Walks the directory without output.
int UnzipList(unzFile archive) {
    for (int result = unzGoToFirstFile(archive); result == UNZ_OK; result = unzGoToNextFile(archive)) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    }
    return 0;
}

unzFile OpenZip(const std::string& name) {
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    return unzOpen2_64(name.c_str(), &functions);
}

}  // namespace

int UnzipCommand(int argumentCount, const char* const* arguments, ArchiveExtraction* extraction) {
    if (argumentCount <= 1 || !arguments) return 0;
    ArchiveExtraction ownExtraction;
    ArchiveExtraction& counts = extraction ? *extraction : ownExtraction;
    const UnzipOptions options = ParseArguments(argumentCount, arguments);
    if (options.archive.size() >= kZipNameSize || !IsValidUtf8(options.archive.c_str())) {
        counts.Fail(options.archive, "invalid archive name");
        return kUnzipCannotOpen;
    }
    std::string opened = options.archive;
    unzFile archive = OpenZip(opened);
    if (!archive) archive = OpenZip(opened = options.archive + ".zip");
    if (!archive) {
        counts.Fail(options.archive, "cannot open as a zip archive");
        return kUnzipCannotOpen;
    }
    int result = 0;
    if (options.list) {
        result = UnzipList(archive);
    } else if (options.extract) {
        MemberFolders folders;
        std::unique_ptr<char[]> piece(new (std::nothrow) char[kCopyPieceSize]);
        if (!folders.Open(options.folderGiven ? options.folder : std::string("."), counts)) {
            counts.Fail(options.folder, "cannot open the extraction folder");
            result = kUnzipCannotOpen;
        } else if (!piece) {
            counts.Fail(options.archive, "out of memory");
            result = UNZ_INTERNALERROR;
        } else {
            ZipWalk walk{archive, options, folders, counts, std::move(piece)};
            walk.file = open(opened.c_str(), O_RDONLY | O_CLOEXEC);
            counts.BoundByFreeSpace(options.folderGiven ? options.folder : std::string("."));
            result = options.member.empty() ? UnzipExtractAll(walk) : UnzipExtractOne(walk);
            if (walk.file >= 0) close(walk.file);
        }
    }
    unzClose(archive);
    return result;
}
