// The private working copy: which jobs are copied, what is decoded, the
// limits, links, and removal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/odbpp/OdbPrepare.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/odbpp/UnixCompressEncoder.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

using namespace odb_prepare;

// Replaces a file by its compressed form, named with ".Z" (or `suffix`).
void CompressFile(const fs::path& path, const char* suffix = ".Z") {
    // The file is read in full before anything is written, and the plain file goes last, so only
    // the compressed one stays in the folder. The suffix is added to the whole name: "features"
    // becomes "features.Z".
    const std::vector<uint8_t> bytes = ReadBytes(path);
    WriteBytes(path.string() + suffix, EncodeUnixCompress(bytes, CompressStream{}));
    fs::remove(path);
}

// Encodes text in memory, for tests that want a ".Z" file whose content has nothing to do with a
// plain file on disk.
std::vector<uint8_t> Compressed(const std::string& text) {
    return EncodeUnixCompress(std::vector<uint8_t>(text.begin(), text.end()), CompressStream{});
}

// The job and the temporary folder both lie under the environment's root, so a test can look at
// what a preparation leaves in either. SetUp gives temp_ its path but does not create the folder;
// fs::is_empty in TempIsEmpty throws when a path does not exist.
class PrepareTest : public ::testing::Test {
protected:
    void SetUp() override {
        job_ = env_.root() / "Job One";
        WriteFixtureJob(job_);
        temp_ = env_.root() / "tmp";
    }

    // Prepares with the limits; the failure text, empty on success.
    std::string Prepare(PreparedJob& job, const fs::path& input) {
        std::string error;
        return TryPrepare(job, input.c_str(), error) ? std::string() : error;
    }
    // The job is local, so its destructor has run, and removed any working copy, by the time the
    // caller gets the text. That is why callers can check TempIsEmpty straight afterwards without
    // a Cleanup of their own.
    std::string PrepareWith(const Limits& limits) {
        PreparedJob job(limits);
        return Prepare(job, job_);
    }
    bool TempIsEmpty() const { return fs::is_empty(temp_); }

    TestEnvironment env_;
    fs::path job_;
    fs::path temp_;
};

// Needs no job on disk: each Entry carries a path and otherwise empty values, so the answer has to
// come from the name alone.
TEST(PrepareNames, RecognisedCompressedJobFiles) {
    struct Case {
        const char* path;
        bool recognised;
    };
    // Both the folder and the file name count. "data.Z" is recognised under "eda" but not directly
    // in the step, and "features.Z" under "steps" or "symbols" but not under "archive". Letter
    // case is ignored, a backslash separates folders like a slash, and "steps" may itself lie
    // below another folder. In "fonts" any name will do, while a bare ".Z" has no name left once
    // the suffix is taken off.
    const Case cases[] = {
        {"steps/pcb/layers/top/features.Z", true},
        {"STEPS/PCB/LAYERS/TOP/FEATURES.Z", true},
        {"steps/pcb/layers/top/features.z", true},
        {"steps/pcb/layers/top/notes.Z", false},
        {"steps/pcb/layers/top/features", false},
        {"steps/pcb/profile.Z", true},
        {"steps/pcb/stephdr.Z", true},
        {"steps/pcb/eda/data.Z", true},
        {"steps/pcb/data.Z", false},
        {"steps/pcb/layers/drill/tools.Z", true},
        {"steps/pcb/netlists/cadnet/netlist.Z", true},
        {"matrix/matrix.Z", true},
        {"matrix/other.Z", false},
        {"misc/info.Z", true},
        {"misc/sysattr.fab.Z", true},
        {"misc/notes.Z", false},
        {"fonts/anything.Z", true},
        {"symbols/my_pad/features.Z", true},
        {"symbols/my_pad/attrlist.Z", false},
        {"archive/features.Z", false},
        {"deep\\steps\\x\\components3.Z", true},
        {".Z", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsCompressedJobFile(Entry{c.path, {}}), c.recognised) << c.path;
}

// Two compressed files are present, one with a recognised name in the wrong folder and one with an
// unrecognised name in a layer folder. Neither may cause a working copy, so the import root stays
// the source folder itself.
TEST_F(PrepareTest, JobsWithoutRecognisedCompressedFilesAreReadInPlace) {
    WriteBytes(job_ / "archive" / "features.Z", Compressed("x"));
    WriteBytes(job_ / "steps" / "pcb" / "layers" / "top_layer" / "notes.Z", Compressed("x"));
    PreparedJob job(DefaultLimits());
    // The two trailing slashes must not survive into SourcePath, which is compared with the plain
    // job path below.
    ASSERT_EQ(Prepare(job, job_.string() + "//"), "");
    EXPECT_EQ(job.SourcePath, job_.string());
    EXPECT_EQ(job.ImportRoot, job.SourcePath);
    EXPECT_TRUE(job.WorkingDirectory.empty());
    EXPECT_EQ(job.CompressedCount, 0u);
    // A folder is listed ahead of what it contains. Copying relies on this order, since it walks
    // the entries from front to back and a file needs its folder first.
    EXPECT_EQ(job.Entries.front().RelativePath, "archive");
    EXPECT_EQ(job.Entries[1].RelativePath, "archive/features.Z");
    EXPECT_TRUE(TempIsEmpty());
    std::string error;
    // With no working directory there is nothing to remove, and that counts as success, with the
    // error text left empty.
    EXPECT_TRUE(Cleanup(job, error));
    EXPECT_EQ(error, "");
}

TEST_F(PrepareTest, CompressedJobFilesAreDecodedInAPrivateCopy) {
    const fs::path layer = job_ / "steps" / "pcb" / "layers" / "top_layer";
    const std::string original = LayerLikeText(200000, 7);
    WriteText(layer / "features", original);
    // Capitals in the name show that the decoded file is named after the compressed one less its
    // suffix, not after a fixed spelling: FEATURES.Z has to give FEATURES.
    fs::rename(layer / "features", layer / "FEATURES");
    CompressFile(layer / "FEATURES");
    const std::string matrix = ReadText(job_ / "matrix" / "matrix");
    CompressFile(job_ / "matrix" / "matrix");
    // Taken after the files above were compressed, as those edits are part of the setup. The same
    // digest must come out after the preparation and again after the cleanup, so neither step may
    // touch the source job.
    const uint64_t sourceDigest = TreeDigest(job_);
    PreparedJob job(DefaultLimits());
    ASSERT_EQ(Prepare(job, job_), "");
    EXPECT_EQ(job.CompressedCount, 2u);
    ASSERT_FALSE(job.WorkingDirectory.empty());
    EXPECT_EQ(fs::path(job.WorkingDirectory).parent_path(), temp_);
    // Searching backwards from position 0 can match only at position 0, so this is a test for a
    // leading "MvODB-".
    EXPECT_EQ(fs::path(job.WorkingDirectory).filename().string().rfind("MvODB-", 0), 0u);
    struct stat info {};
    ASSERT_EQ(stat(job.WorkingDirectory.c_str(), &info), 0);
    // The mask drops the file type bits. What remains must be 0700: the owner has full access, and
    // group and others have none.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The copy keeps the job folder's name, so the job keeps its name.
    EXPECT_EQ(job.ImportRoot, (fs::path(job.WorkingDirectory) / "Job One").string());
    const fs::path copy = job.ImportRoot;
    EXPECT_EQ(ReadText(copy / "steps" / "pcb" / "layers" / "top_layer" / "FEATURES"), original);
    // The compressed file is copied too and stays beside its decoded form.
    EXPECT_TRUE(fs::exists(copy / "steps" / "pcb" / "layers" / "top_layer" / "FEATURES.Z"));
    EXPECT_EQ(ReadText(copy / "matrix" / "matrix"), matrix);
    // Everything else is copied as it is, and nothing is left half written.
    EXPECT_EQ(ReadText(copy / "misc" / "info"), ReadText(job_ / "misc" / "info"));
    for (const auto& entry : fs::recursive_directory_iterator(copy))
        EXPECT_EQ(entry.path().string().find(kPartSuffix), std::string::npos) << entry.path();
    EXPECT_EQ(TreeDigest(job_), sourceDigest);

    std::string error;
    EXPECT_TRUE(Cleanup(job, error));
    EXPECT_TRUE(job.WorkingDirectory.empty());
    EXPECT_TRUE(TempIsEmpty());
    // A second call on an emptied job must succeed as well, because the destructor still runs on
    // the same object after an explicit Cleanup.
    EXPECT_TRUE(Cleanup(job, error));
    EXPECT_EQ(TreeDigest(job_), sourceDigest);
}

// When a job holds both "features" and "features.Z", the two must have the same content. Equal
// ones are accepted, different ones stop the preparation, as nothing tells which of them is right.
TEST_F(PrepareTest, PlainAndCompressedCopiesMustAgree) {
    const fs::path layer = job_ / "steps" / "pcb" / "layers" / "top_layer";
    const std::string text = ReadText(layer / "features");
    struct Case {
        const char* what;
        const char* plainName;
        std::string compressedText;
        std::string error;
    };
    // The plain file is matched to the compressed one without regard to case, so "Features" with
    // other content is a conflict too. The message names the compressed file in both failing rows,
    // whatever the spelling of the plain one.
    const Case cases[] = {
        {"equal", "features", text, ""},
        {"equal, the plain one in capitals", "FEATURES", text, ""},
        {"different", "features", text + "L 1 1 2 2 0 P 0\n",
         "steps/pcb/layers/top_layer/features.Z: plain/.Z content conflict; neither version selected"},
        {"different, the plain one in capitals", "Features", "x",
         "steps/pcb/layers/top_layer/features.Z: plain/.Z content conflict; neither version selected"},
    };
    for (const Case& c : cases) {
        // Clears the plain file of the row before. Otherwise "features" would still lie beside
        // "FEATURES" and the second row would test three files instead of two.
        fs::remove_all(layer);
        WriteText(layer / c.plainName, text);
        WriteBytes(layer / "features.Z", Compressed(c.compressedText));
        PreparedJob job(DefaultLimits());
        EXPECT_EQ(Prepare(job, job_), c.error) << c.what;
        // Only a successful preparation has a copy to look into; after a conflict there is just
        // the cleanup to check.
        if (c.error.empty()) {
            const fs::path copied = fs::path(job.ImportRoot) / "steps" / "pcb" / "layers" / "top_layer";
            EXPECT_EQ(ReadText(copied / c.plainName), text) << c.what;
            // Two files: the plain one under its own spelling and features.Z. A third would mean
            // that a decoded "features" had been written next to "FEATURES".
            EXPECT_EQ(std::distance(fs::directory_iterator(copied), fs::directory_iterator()), 2) << c.what;
        }
        std::string error;
        EXPECT_TRUE(Cleanup(job, error));
        EXPECT_TRUE(TempIsEmpty()) << c.what;
    }
}

TEST_F(PrepareTest, DepthLimit) {
    fs::path deep = job_;
    for (int level = 1; level <= 64; ++level) deep /= "d";
    // An empty file is no valid compressed stream, yet the preparation succeeds: below the "d"
    // folders the name is not a recognised job file, so it is copied as it is and never decoded.
    WriteText(deep / "features.Z", "");
    // This is the file that makes a working copy necessary, so the 64 nested folders have to be
    // copied as well as scanned. The plain "info" is removed next, since its different content
    // would be a conflict.
    WriteBytes(job_ / "misc" / "info.Z", Compressed("JOB_NAME=deep\n"));
    fs::remove(job_ / "misc" / "info");
    {
        PreparedJob job(DefaultLimits());
        EXPECT_EQ(Prepare(job, job_), "");  // 64 nested folders
        EXPECT_EQ(ReadText(fs::path(job.ImportRoot) / "misc" / "info"), "JOB_NAME=deep\n");
        EXPECT_TRUE(fs::exists(fs::path(job.ImportRoot) / fs::relative(deep, job_) / "features.Z"));
    }
    EXPECT_TRUE(TempIsEmpty());  // the destructor removed the copy
    // The 65th level. The folder is empty, so it is the folder itself that is refused and named,
    // not something found inside it.
    fs::create_directory(deep / "e");
    std::string relative = fs::relative(deep / "e", job_).string();
    EXPECT_EQ(PrepareWith(DefaultLimits()), relative + ": directory depth limit exceeded");
}

// Each row moves one limit to just below or exactly at what the job needs. Together the rows show
// that a limit is inclusive: the exact value passes and one less fails.
TEST_F(PrepareTest, EntryCountAndSizeLimits) {
    const std::string layer = "steps/pcb/layers/top_layer/";
    // 3000 times "a" and one "b" decode to 3001 bytes, so the limits 3000 and 3001 used below lie
    // on either side of the edge.
    WriteBytes(job_ / layer / "features.Z", Compressed(std::string(3000, 'a') + "b"));
    fs::remove(job_ / layer / "features");
    const uint64_t compressedSize = fs::file_size(job_ / layer / "features.Z");
    uint64_t total = 0;
    size_t entries = 0;
    // Measured after the layer file was replaced, so the numbers match what the scan will see.
    // Folders count as entries but add no bytes, the job folder itself is not counted, and
    // features.Z adds its compressed size.
    for (const auto& entry : fs::recursive_directory_iterator(job_)) {
        ++entries;
        if (entry.is_regular_file()) total += entry.file_size();
    }
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the measured numbers
        // are handed in as arguments.
        void (*change)(Limits&, uint64_t compressedSize, uint64_t total, size_t entries);
        std::string error;
    };
    // Where the limit is one entry or one byte short of the total, the error names
    // steps/pcb/stephdr: it is the last entry scanned, and so the one that goes over. The limits
    // on compressed files name features.Z instead. The limit for one decoded file and the limit
    // for all of them share one message.
    const Case cases[] = {
        {"all within", [](Limits&, uint64_t, uint64_t, size_t) {}, ""},
        {"one entry too many",
         [](Limits& l, uint64_t, uint64_t, size_t entries) { l.MaxEntries = static_cast<uint32_t>(entries - 1); },
         "steps/pcb/stephdr: job entry limit exceeded"},
        {"exactly the entries",
         [](Limits& l, uint64_t, uint64_t, size_t e) { l.MaxEntries = static_cast<uint32_t>(e); }, ""},
        {"one byte too many", [](Limits& l, uint64_t, uint64_t total, size_t) { l.MaxWorkingCopySize = total - 1; },
         "steps/pcb/stephdr: working-copy size limit exceeded"},
        {"compressed file one byte too big",
         [](Limits& l, uint64_t size, uint64_t, size_t) { l.MaxCompressedFileSize = static_cast<uint32_t>(size - 1); },
         layer + "features.Z: compressed file size limit exceeded"},
        {"no compressed file allowed", [](Limits& l, uint64_t, uint64_t, size_t) { l.MaxCompressedFiles = 0; },
         layer + "features.Z: compressed file count limit exceeded"},
        {"decoded one byte too long", [](Limits& l, uint64_t, uint64_t, size_t) { l.MaxDecodedFileSize = 3000; },
         layer + "features.Z: Unix-compress decoded size limit exceeded"},
        {"decoded total one byte short", [](Limits& l, uint64_t, uint64_t, size_t) { l.MaxDecodedTotal = 3000; },
         layer + "features.Z: Unix-compress decoded size limit exceeded"},
        {"decoded exactly at the limits",
         [](Limits& l, uint64_t, uint64_t, size_t) {
             l.MaxDecodedFileSize = 3001;
             l.MaxDecodedTotal = 3001;
         },
         ""},
    };
    for (const Case& c : cases) {
        // Every row starts from fresh defaults, so a limit lowered in one row does not carry over
        // into the next.
        Limits limits = DefaultLimits();
        c.change(limits, compressedSize, total, entries);
        EXPECT_EQ(PrepareWith(limits), c.error) << c.what;
        EXPECT_TRUE(TempIsEmpty()) << c.what;
    }
    // The count limit: the second recognised file is one too many.
    CompressFile(job_ / "misc" / "info");
    // Now the job has two recognised files. "misc" is scanned before "steps", so info.Z takes the
    // only place allowed and the layer file is the one refused.
    Limits limits = DefaultLimits();
    limits.MaxCompressedFiles = 1;
    EXPECT_EQ(PrepareWith(limits), layer + "features.Z: compressed file count limit exceeded");
}

TEST_F(PrepareTest, InputPathChecks) {
    const fs::path file = env_.root() / "a file";
    WriteText(file, "x");
    struct Case {
        std::string input;
        std::string error;
    };
    // The first path is exactly kFullPathBufferSize characters long, which leaves a buffer of that
    // size no room for the terminating zero. The second has kMaxPathBytes + 1 bytes and is refused
    // with a message of its own.
    const std::string tooLong = "/" + std::string(kFullPathBufferSize - 1, 'a');
    const std::string beyondBytes = "/" + std::string(kMaxPathBytes, 'a');
    const Case cases[] = {
        {"", "ODB++: empty input path"},
        {(env_.root() / "missing").string(), (env_.root() / "missing").string() + ": input directory missing"},
        {file.string(), file.string() + ": input directory missing"},
        {tooLong, tooLong + ": input path exceeds current importer support"},
        {beyondBytes, beyondBytes + ": input path exceeds current importer byte capacity"},
        {"bad\xff", "bad\xff: invalid UTF-8 path"},
    };
    for (const Case& c : cases) {
        PreparedJob job(DefaultLimits());
        EXPECT_EQ(Prepare(job, c.input), c.error) << c.input;
    }
    PreparedJob job(DefaultLimits());
    std::string error;
    // Called directly, because Prepare takes an fs::path and cannot pass a null pointer on. Null
    // must give the same error as an empty path.
    EXPECT_FALSE(TryPrepare(job, nullptr, error));
    EXPECT_EQ(error, "ODB++: empty input path");
    // A relative path is taken from the current folder; "." and ".." go.
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is put back at the end for the tests
    // that follow. No folder "x" is made here: "x/.." has to cancel out as text, without being
    // looked up on disk.
    fs::current_path(env_.root());
    PreparedJob relative(DefaultLimits());
    EXPECT_EQ(Prepare(relative, "./x/../Job One/"), "");
    EXPECT_EQ(relative.SourcePath, job_.string());
    fs::current_path(before);
}

TEST_F(PrepareTest, PathsBeyondTheLimitAreRefused) {
    // A job folder deep enough that a name inside it makes the path too
    // long (made from inside the folder, as its full path is over the limit).
    fs::path folder = job_;
    while (folder.string().size() < kMaxPathBytes - 150) folder /= std::string(100, 'f');
    // Each round of the loop adds 101 bytes, a slash and 100 letters, and stops within 150 bytes
    // of the limit. The folder path therefore ends 50 to 150 bytes short of kMaxPathBytes and can
    // still be created. A slash and the 250 letters of the name add 251 bytes, which puts the file
    // at least 101 bytes over.
    fs::create_directories(folder);
    const fs::path before = fs::current_path();
    const std::string name(250, 'n');
    fs::current_path(folder);
    std::ofstream(name) << "x";
    fs::current_path(before);
    // fs::relative looks its paths up on disk, which would not work for the over-long one. So it
    // is asked about the folder only, and the name is joined on as text.
    const std::string relative = fs::relative(folder, job_).string() + "/" + name;
    EXPECT_EQ(PrepareWith(DefaultLimits()), relative + ": path exceeds current importer MAX_PATH support");
    // The file is removed as it was made, by its short name from inside its folder.
    fs::current_path(folder);
    fs::remove(name);
    fs::current_path(before);
}

TEST_F(PrepareTest, LinksAndOddEntriesInTheJobAreRejected) {
    const fs::path outside = env_.root() / "outside";
    WriteText(outside / "features", "secret");
    struct Case {
        const char* what;
        // Builds the odd entry in a fresh job. Both folders are passed in because a lambda that
        // captures cannot become a function pointer.
        void (*make)(const fs::path& job, const fs::path& outside);
        std::string error;
    };
    // A link is refused for being a link, whether it leads to a file, to a folder or nowhere. The
    // error names the entry relative to the job, except in the last row: a name that is not valid
    // UTF-8 cannot be put into the message, so the general "ODB++" stands in its place.
    const Case cases[] = {
        {"a link to a file",
         [](const fs::path& job, const fs::path& outside) {
             fs::create_symlink(outside / "features", job / "steps" / "pcb" / "layers" / "notes" / "features");
         },
         "steps/pcb/layers/notes/features: symbolic link rejected"},
        {"a link to a folder",
         [](const fs::path& job, const fs::path& outside) {
             fs::create_directory_symlink(outside, job / "steps" / "pcb" / "layers" / "linked");
         },
         "steps/pcb/layers/linked: symbolic link rejected"},
        {"a dangling link",
         [](const fs::path& job, const fs::path&) { fs::create_symlink("nowhere", job / "misc" / "dangling"); },
         "misc/dangling: symbolic link rejected"},
        {"a named pipe", [](const fs::path& job, const fs::path&) { mkfifo((job / "misc" / "pipe").c_str(), 0600); },
         "misc/pipe: special file rejected"},
        {"a backslash in a name",
         [](const fs::path& job, const fs::path&) { WriteText(job / "steps" / "pcb" / "layers" / "..\\..\\x", ""); },
         "steps/pcb/layers/..\\..\\x: backslash in name rejected"},
        {"a name that is not UTF-8",
         [](const fs::path& job, const fs::path&) { WriteText(job / "misc" / "bad\xff", ""); },
         "ODB++: invalid Unicode path"},
    };
    for (const Case& c : cases) {
        // A rebuilt job holds no odd entry but the one of this row, so the error can have only one
        // cause.
        fs::remove_all(job_);
        WriteFixtureJob(job_);
        // With a recognised compressed file the job would need a working copy, so the check for an
        // empty temporary folder below means something.
        CompressFile(job_ / "misc" / "info");
        c.make(job_, outside);
        EXPECT_EQ(PrepareWith(DefaultLimits()), c.error) << c.what;
        EXPECT_TRUE(TempIsEmpty()) << c.what;
    }
    EXPECT_EQ(ReadText(outside / "features"), "secret");
    // The job is made sound again first, so that the link leading to it is the only reason for a
    // refusal. The message then carries the full input path, as there is no path relative to the
    // job yet.
    fs::remove_all(job_);
    WriteFixtureJob(job_);
    const fs::path link = env_.root() / "job link";
    fs::create_directory_symlink(job_, link);
    PreparedJob job(DefaultLimits());
    EXPECT_EQ(Prepare(job, link), link.string() + ": symbolic link rejected");
}

// Runs the steps of a preparation by hand, so that a file can be changed after the scan has
// recorded it and before it is copied. The copy must notice the difference instead of mixing two
// states of the job.
TEST_F(PrepareTest, SourceChangedAfterTheScan) {
    const fs::path features = job_ / "steps" / "pcb" / "layers" / "top_layer" / "features";
    CompressFile(job_ / "misc" / "info");
    struct Case {
        const char* what;
        void (*change)(const fs::path& features);
        std::string error;
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, ""},
        {"grown", [](const fs::path& f) { std::ofstream(f, std::ios::app) << "L 1 1 2 2 0 P 0\n"; },
         "steps/pcb/layers/top_layer/features: source changed during preparation"},
        {"rewritten at the same size",
         [](const fs::path& f) {
             const std::string text = ReadText(f);
             // The size stays the same, so only the time can give the change away. Setting it ten
             // seconds ahead keeps the test independent of how finely the file system records
             // times. UTIME_OMIT leaves the access time alone.
             struct timespec later[2] = {{0, UTIME_OMIT}, {0, 0}};
             clock_gettime(CLOCK_REALTIME, &later[1]);
             later[1].tv_sec += 10;
             WriteText(f, std::string(text.size(), 'x'));
             utimensat(AT_FDCWD, f.c_str(), later, 0);
         },
         "steps/pcb/layers/top_layer/features: source changed during preparation"},
        {"replaced by a link",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_symlink("/etc/hostname", f);
         },
         "steps/pcb/layers/top_layer/features: symbolic link rejected"},
        {"its folder replaced by a link",
         [](const fs::path& f) {
             // The new link leads to the moved folder, so the path still reaches the very same
             // file, with its size and time unchanged. Comparing those would find nothing; the
             // link has to be noticed in a parent folder of the file.
             fs::rename(f.parent_path(), f.parent_path().string() + "_moved");
             fs::create_directory_symlink(f.parent_path().string() + "_moved", f.parent_path());
         },
         "steps/pcb/layers/top_layer/features: symbolic link rejected"},
    };
    for (const Case& c : cases) {
        PreparedJob job(DefaultLimits());
        std::string error;
        try {
            // The order matters: the scan works on the opened job folder and fills Entries, and
            // each copy needs both the recorded entry and the working directory.
            OpenJobFolder(job, job_.c_str());
            ScanTree(job, "", 0);
            c.change(features);
            CreateWorkingDirectory(job);
            for (const Entry& entry : job.Entries) CopyEntry(job, entry);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        EXPECT_EQ(error, c.error) << c.what;
        // Cleanup takes the same error string, so the failure text is compared before this call. A
        // copy that stopped half way must be removable like a complete one.
        EXPECT_TRUE(Cleanup(job, error)) << c.what;
        EXPECT_TRUE(TempIsEmpty()) << c.what;
        // Rebuilt after the row rather than before it, as the first row uses the job from the
        // setup. This also clears away the "_moved" folder.
        fs::remove_all(job_);
        WriteFixtureJob(job_);
        CompressFile(job_ / "misc" / "info");
    }
}

TEST_F(PrepareTest, LinksInTheWorkingFolder) {
    CompressFile(job_ / "misc" / "info");
    const fs::path outside = env_.root() / "outside";
    WriteText(outside / "kept", "kept");
    {
        // A link put where a copy is to be written is not written through.
        PreparedJob job(DefaultLimits());
        std::string error;
        try {
            OpenJobFolder(job, job_.c_str());
            ScanTree(job, "", 0);
            CreateWorkingDirectory(job);
            // The test makes this folder itself so that the link can be in place before copying
            // starts. The loop below leaves out the "fonts" entry for that reason, but still
            // copies what is inside it.
            fs::create_directories(fs::path(job.CopyRoot) / "fonts");
            fs::create_symlink(outside / "kept", fs::path(job.CopyRoot) / "fonts" / "standard");
            // Copying stops at fonts/standard, before "misc" is reached, so this file stays as
            // written here. It gives the cleanup something ordinary to remove besides the link.
            WriteText(fs::path(job.CopyRoot) / "misc" / "info", "copied before");
            for (const Entry& entry : job.Entries)
                if (entry.RelativePath != "fonts") CopyEntry(job, entry);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        EXPECT_EQ(error, "fonts/standard: cannot create private copy");
        EXPECT_EQ(ReadText(outside / "kept"), "kept");
        // Removal leaves the link and what it points to, and fails.
        const std::string working = job.WorkingDirectory;
        // A failed removal keeps WorkingDirectory set, so the job still knows what it owns and the
        // call can be repeated.
        EXPECT_FALSE(Cleanup(job, error));
        EXPECT_EQ(error, "Could not remove owned ODB++ working directory: " + working);
        EXPECT_EQ(job.WorkingDirectory, working);
        EXPECT_EQ(ReadText(outside / "kept"), "kept");
        EXPECT_TRUE(fs::is_symlink(fs::path(job.CopyRoot) / "fonts" / "standard"));
        EXPECT_FALSE(fs::exists(fs::path(job.CopyRoot) / "misc"));  // the rest is removed
        // Once the foreign link is taken away by hand, the second Cleanup can finish what the
        // first had to leave.
        fs::remove(fs::path(job.CopyRoot) / "fonts" / "standard");
        EXPECT_TRUE(Cleanup(job, error));
    }
    EXPECT_TRUE(TempIsEmpty());
    EXPECT_EQ(ReadText(outside / "kept"), "kept");
}

TEST_F(PrepareTest, DamagedCompressedFileFailsThePreparation) {
    const fs::path info = job_ / "misc" / "info";
    // Without the plain file the result depends on the compressed one alone, and no comparison of
    // the two comes into play.
    fs::remove(info);
    struct Case {
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // The first two rows begin with the same four bytes. Cut off there, the stream ends inside a
    // code; with two more bytes the codes are complete, but one names an entry the dictionary does
    // not have. An empty file is an error like a wrong signature and is not taken for an empty
    // text.
    const Case cases[] = {
        {{0x1F, 0x9D, 0x90, 0x41}, "misc/info.Z: incomplete Unix-compress code"},
        {{0x1F, 0x9D, 0x90, 0x41, 0x58, 0x02}, "misc/info.Z: invalid Unix-compress dictionary code"},
        {{'U', 'N', 'I', 'T', 'S'}, "misc/info.Z: invalid Unix-compress signature or parameters"},
        {{}, "misc/info.Z: invalid Unix-compress signature or parameters"},
    };
    for (const Case& c : cases) {
        WriteBytes(job_ / "misc" / "info.Z", c.bytes);
        EXPECT_EQ(PrepareWith(DefaultLimits()), c.error);
        EXPECT_TRUE(TempIsEmpty());
    }
}

}  // namespace
}  // namespace mivra::test
