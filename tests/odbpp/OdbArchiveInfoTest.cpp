// mvtool odb-info with an archive as JOB: the archive's lines, then the
// lines the job folder gives; refusals as "error TEXT"; the temporary folder
// removed.  On the corpus, each job packed five ways gives its folder's
// lines; odb-convert, where built, converts the packed job byte for byte as
// the folder.

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "tests/odbpp/ArchiveTestSupport.h"
#include "tests/odbpp/OdbInfoRun.h"
#include "tests/odbpp/OdbJobFixture.h"

namespace mivra::test {
namespace {

// What one packing of a job should make odb-info print. The extras are added to the job's own
// counts, so one job can be checked against every packing.
struct Packed {
    const char* kind;  // "archive" line
    std::string root;  // "job-root" line
    fs::path archive;
    uint32_t extraMembers;  // members besides the job's (wrapper folders, inner archives)
    uint64_t extraBytes;    // bytes besides the job's files (inner archives)
};

// The job packed as .tgz, .tar, .zip, .tar.gz inside .zip, and below a
// wrapper folder; archives in `folder`.
std::vector<Packed> PackFiveWays(const fs::path& job, const fs::path& folder) {
    // The job path must not end with a slash: filename() would then be empty, and so would the
    // name in every command and expected root.
    const std::string name = job.filename().string();
    const std::string parent = Quoted(job.parent_path());
    const std::string quotedName = Quoted(name);
    // Made before the copy below: cp puts the job inside an existing folder, giving wrapper/NAME,
    // but would make `wrapper` itself the copy if it were absent.
    fs::create_directories(folder / "wrapper");
    // The zip commands change folder first, so `folder` has to be absolute for these paths to
    // still point at it.
    auto at = [&](const char* file) { return Quoted(folder / file); };
    // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value. A
    // failed command is reported and the list is still returned. Packing from the parent folder
    // makes member names start with the job's name, which is the expected root.
    EXPECT_TRUE(Shell("tar -czf " + at("job.tgz") + " -C " + parent + " " + quotedName));
    EXPECT_TRUE(Shell("tar -cf " + at("job.tar") + " -C " + parent + " " + quotedName));
    EXPECT_TRUE(Shell("cd " + parent + " && zip -qr " + at("job.zip") + " " + quotedName));
    const fs::path inner = folder / (name + ".tar.gz");
    // The inner archive is zipped by its bare file name. For a job `fixture` the expected root has
    // two parts, fixture/fixture, matching fixture.tar.gz and the job folder packed in it.
    EXPECT_TRUE(Shell("tar -czf " + Quoted(inner) + " -C " + parent + " " + quotedName + " && cd " + Quoted(folder) +
                      " && zip -q " + at("nested.zip") + " " + Quoted(inner.filename())));
    EXPECT_TRUE(Shell("cp -a " + Quoted(job) + " " + Quoted(folder / "wrapper") + " && tar -czf " + at("wrapped.tgz") +
                      " -C " + Quoted(folder) + " wrapper"));
    std::error_code error;
    // The error_code form returns a huge value instead of throwing when the inner archive was not
    // made.
    const uint64_t innerBytes = fs::file_size(inner, error);
    // The order matters, as tests pick entries 0 and 3 by index. The nested zip has one member
    // more, the inner archive, with its bytes; the wrapped one has a folder more, which adds no
    // bytes.
    return {{"gzip", name, folder / "job.tgz", 0, 0},
            {"tar", name, folder / "job.tar", 0, 0},
            {"zip", name, folder / "job.zip", 0, 0},
            {"zip", name + "/" + name, folder / "nested.zip", 1, innerBytes},
            {"gzip", "wrapper/" + name, folder / "wrapped.tgz", 1, 0}};
}

// Entries of the job with the job folder itself, and its files' bytes.
std::pair<uint32_t, uint64_t> JobMembers(const fs::path& job) {
    uint32_t entries = 1;
    uint64_t bytes = 0;
    // The iterator leaves out the job folder, so the count starts at 1. Three subfolders and two
    // files of 10 and 20 bytes give 6 entries and 30 bytes.
    for (const auto& entry : fs::recursive_directory_iterator(job)) {
        ++entries;
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    return {entries, bytes};
}

// The four lines in the order they must be printed. With 6 entries and 30 bytes in the job and an
// inner archive of 200 bytes, the nested zip expects "members 7" and "bytes 230".
std::vector<std::string> ArchiveLines(const Packed& packed, const fs::path& job) {
    const auto [entries, bytes] = JobMembers(job);
    return {std::string("archive ") + packed.kind, "job-root " + packed.root,
            "members " + std::to_string(entries + packed.extraMembers),
            "bytes " + std::to_string(bytes + packed.extraBytes)};
}

// The archive's lines followed by the folder's.
std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(OdbInfoArchive, PrintsTheArchiveThenTheFolder) {
    if (!HaveProgram("zip")) GTEST_SKIP() << "zip (Info-ZIP) is not installed";
    TestEnvironment env;
    const fs::path job = env.root() / "jobs" / "fixture";
    WriteFixtureJob(job);
    const fs::path temporary = env.root() / "tmp";
    // The unpacked job's output is the reference; each archive must give the same lines after its
    // own four.
    const InfoRun folder = OdbInfo(job, temporary);
    ASSERT_EQ(folder.exitCode, 0);
    const std::vector<Packed> packings = PackFiveWays(job, env.root() / "archives");
    // The plain .tgz and the .tar.gz inside a .zip; the corpus test runs all five.
    for (const Packed& packed : {packings[0], packings[3]}) {
        const InfoRun run = OdbInfo(packed.archive, temporary);
        EXPECT_EQ(run.exitCode, 0) << packed.archive;
        EXPECT_EQ(run.lines, Joined(ArchiveLines(packed, job), folder.lines)) << packed.archive;
        EXPECT_TRUE(fs::is_empty(temporary)) << packed.archive;
    }
}

// odb-convert of a packed job prints the archive's lines first, although
// the extracted copy is gone by the time it prints.
TEST(OdbConvertArchive, PrintsTheArchiveLinesFirst) {
    TestEnvironment env;
    const fs::path job = env.root() / "jobs" / "fixture";
    WriteFixtureJob(job);
    const fs::path temporary = env.root() / "tmp";
    // Made beforehand because fs::is_empty, called at the end, throws on a path that does not
    // exist.
    fs::create_directories(temporary);
    const Packed packed = PackFiveWays(job, env.root() / "archives")[0];
    const CommandResult run =
        RunCommand("env MIVRA_TEMP_DIR=" + Quoted(temporary) + " " + MVTOOL_PATH + " odb-convert " +
                   Quoted(packed.archive) + " " + Quoted(env.root() / "out") + " 2>/dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> lines;
    std::istringstream text(run.output);
    // Keeps the first four lines, as many as ArchiveLines returns; shorter output leaves fewer and
    // fails the comparison.
    for (std::string line; std::getline(text, line) && lines.size() < 4;) lines.push_back(line);
    EXPECT_EQ(lines, ArchiveLines(packed, job)) << run.output;
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST(OdbInfoArchive, RefusedArchivesAreErrors) {
    const fs::path& archives = GeneratedArchives();
    if (archives.empty()) GTEST_SKIP() << "python3 could not write the archives";
    TestEnvironment env;
    const fs::path temporary = env.root() / "tmp";
    const InfoRun unsafe = OdbInfo(archives / "zip-dotdot.zip", temporary);
    EXPECT_EQ(unsafe.exitCode, 1);
    EXPECT_EQ(unsafe.lines, std::vector<std::string>{"error ../x: unsafe member name"});
    const InfoRun corrupt = OdbInfo(archives / "zip-crc.zip", temporary);
    EXPECT_EQ(corrupt.exitCode, 1);
    EXPECT_EQ(corrupt.lines, std::vector<std::string>{"error bad.txt: zip member CRC mismatch"});
    // This refusal names the archive's path, where the two above name the member at fault.
    const InfoRun noJob = OdbInfo(archives / "names.zip", temporary);
    EXPECT_EQ(noJob.exitCode, 1);
    EXPECT_EQ(noJob.lines, std::vector<std::string>{"error " + (archives / "names.zip").string() +
                                                    ": no ODB++ job found in the archive"});
    // One check covers all three refusals, since they share the folder and anything left by one
    // would still be there.
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST(OdbInfoCorpus, ArchivesGiveTheFolderLines) {
    const std::vector<fs::path> jobs = CorpusJobs();
    if (jobs.empty()) GTEST_SKIP() << "the corpus of ODB++ jobs (../shared/corpus/odbpp) is absent";
    if (!HaveProgram("zip")) GTEST_SKIP() << "zip (Info-ZIP) is not installed";
    TestEnvironment env;
    const fs::path temporary = env.root() / "tmp";
    int number = 0;
    for (const fs::path& job : jobs) {
        const InfoRun folder = OdbInfo(job, temporary);
        ASSERT_EQ(folder.exitCode, 0) << job;
        // Each job gets its own numbered folder: zip adds to an archive that already exists, so a
        // reused job.zip would still hold the previous job.
        for (const Packed& packed : PackFiveWays(job, env.root() / std::to_string(++number))) {
            const InfoRun run = OdbInfo(packed.archive, temporary);
            EXPECT_EQ(run.exitCode, 0) << packed.archive;
            EXPECT_EQ(run.lines, Joined(ArchiveLines(packed, job), folder.lines)) << packed.archive;
            EXPECT_TRUE(fs::is_empty(temporary)) << packed.archive;
        }
    }
}

bool MvtoolHas(const char* command) {
    // The space after the command keeps a longer command name with the same beginning from
    // matching.
    return RunCommand(std::string(MVTOOL_PATH) + " --help 2>/dev/null")
               .output.find(std::string("mvtool ") + command + " ") != std::string::npos;
}

TEST(OdbConvertCorpus, ArchivesConvertLikeTheFolder) {
    if (!MvtoolHas("odb-convert")) GTEST_SKIP() << "odb-convert not built";
    const std::vector<fs::path> jobs = CorpusJobs();
    if (jobs.empty()) GTEST_SKIP() << "the corpus of ODB++ jobs (../shared/corpus/odbpp) is absent";
    if (!HaveProgram("zip")) GTEST_SKIP() << "zip (Info-ZIP) is not installed";
    TestEnvironment env;
    const fs::path temporary = env.root() / "tmp";
    auto convert = [&](const fs::path& input, const fs::path& output) {
        // Output is dropped and the shell echoes the exit code, so only "0\n" counts as converted.
        return RunCommand("env MIVRA_TEMP_DIR=" + Quoted(temporary) + " " + MVTOOL_PATH + " odb-convert " +
                          Quoted(input) + " " + Quoted(output) + " >/dev/null 2>&1; echo $?")
                   .output == "0\n";
    };
    int number = 0;
    for (const fs::path& job : jobs) {
        // The number goes up once per job and is reused below, giving folder1, archives1 and
        // archive1-1 to archive1-5, so no two conversions write to the same folder.
        const fs::path fromFolder = env.root() / ("folder" + std::to_string(++number));
        ASSERT_TRUE(convert(job, fromFolder)) << job;
        int packing = 0;
        for (const Packed& packed : PackFiveWays(job, env.root() / ("archives" + std::to_string(number)))) {
            const fs::path fromArchive =
                env.root() / ("archive" + std::to_string(number) + "-" + std::to_string(++packing));
            ASSERT_TRUE(convert(packed.archive, fromArchive)) << packed.archive;
            EXPECT_EQ(TreeNames(fromArchive), TreeNames(fromFolder)) << packed.archive;
            EXPECT_EQ(TreeDigest(fromArchive), TreeDigest(fromFolder)) << packed.archive;
            EXPECT_TRUE(fs::is_empty(temporary)) << packed.archive;
        }
    }
}

}  // namespace
}  // namespace mivra::test
