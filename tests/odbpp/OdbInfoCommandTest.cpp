// mvtool odb-info on fixture jobs and on the real jobs of the corpus, read
// in place and again with every recognised file compressed by ncompress.

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/odbpp/OdbPrepare.h"
#include "tests/odbpp/OdbInfoRun.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/odbpp/UnixCompressEncoder.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

// The lines with the two about the working copy put aside.
std::vector<std::string> WithoutCopyLines(std::vector<std::string> lines, std::string& workingCopy,
                                          std::string& decoded) {
    // Sorts each line by its prefix: the two about the copy go to the out parameters, the rest are
    // kept in order. An out parameter keeps its old value if its line is absent.
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        // Starting rfind at position 0 lets it match at the beginning of the line and nowhere
        // else.
        if (line.rfind("working-copy ", 0) == 0)
            workingCopy = line;
        else if (line.rfind("decoded ", 0) == 0)
            decoded = line;
        else
            kept.push_back(line);
    }
    return kept;
}

// Runs odb-info twice on the same job, first as plain files and then with two of them compressed;
// just the last two lines may differ.
TEST(OdbInfoCommand, FixtureJobInPlaceAndCompressed) {
    TestEnvironment env;
    const fs::path job = env.root() / "fixture";
    WriteFixtureJob(job);
    const fs::path temporary = env.root() / "tmp";
    // The whole output in order. The "-" stands where a layer has no file extension, so the mode
    // stays the fifth word.
    const std::vector<std::string> expected = {
        "job-name fixture",
        "matrix-layers 5",
        "signal-rows 2 4",
        "step pcb MM",
        "top-step pcb",
        "layer pcb bottom_layer .GBL features",
        "layer pcb comp_+_top .CSV components",
        "layer pcb drill .TXT drill",
        "layer pcb inner1 - features",
        "layer pcb notes - skip",
        "layer pcb top_layer .GTL features",
        "working-copy no",
        "decoded 0",
    };
    InfoRun run = OdbInfo(job, temporary);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, expected);

    // The plain file is removed after its .Z is written, so the second run can get the content
    // only by decoding.
    for (const fs::path& file : {job / "misc" / "info", job / "steps" / "pcb" / "layers" / "top_layer" / "features"}) {
        const std::vector<uint8_t> bytes = ReadBytes(file);
        WriteBytes(file.string() + ".Z", EncodeUnixCompress(bytes, CompressStream{}));
        fs::remove(file);
    }
    // The name contains ".Z" but does not end in it. It must not be decoded, which the count of 2
    // below confirms.
    WriteText(job / "misc" / "info.Z.keep", "");
    run = OdbInfo(job, temporary);
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> copied = expected;
    // The line about the working copy is the last but one, and the decoded count is the last.
    copied[copied.size() - 2] = "working-copy yes";
    copied.back() = "decoded 2";
    EXPECT_EQ(run.lines, copied);
    // The working copy must be gone when the command ends.
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST(OdbInfoCommand, PreparationFailuresAreErrors) {
    TestEnvironment env;
    const fs::path job = env.root() / "fixture";
    WriteFixtureJob(job);
    // The link sits in a layer that the listing marks as skip; it is rejected all the same.
    fs::create_symlink("/etc", job / "steps" / "pcb" / "layers" / "notes" / "etc");
    const InfoRun run = OdbInfo(job, env.root() / "tmp");
    EXPECT_EQ(run.exitCode, 1);
    // A fault inside the job is named by its path relative to the job, while the missing folder
    // below is named by the path that was given.
    EXPECT_EQ(run.lines, std::vector<std::string>{"error steps/pcb/layers/notes/etc: symbolic link rejected"});
    EXPECT_EQ(OdbInfo(env.root() / "missing", env.root() / "tmp").lines,
              std::vector<std::string>{"error " + (env.root() / "missing").string() + ": input directory missing"});
}

TEST(OdbInfoCommand, MountPointsInTheJobAreRejected) {
    TestEnvironment env;
    const fs::path job = env.root() / "fixture";
    WriteFixtureJob(job);
    const fs::path other = env.root() / "other";
    // A harmless features file in a second folder, which the bind mount lays over a layer of the
    // job.
    WriteText(other / "features", "L 0 0 1 1 0 P 0\n");
    // A private mount namespace: the bind mount is seen by odb-info only.
    if (RunCommand("unshare -rm true 2>/dev/null; echo $?").output != "0\n")
        GTEST_SKIP() << "no private mount namespace here (unshare -rm)";
    // The mount hides the notes folder the fixture wrote. In the script below, sh -c takes the
    // first word after it as $0 and the others as $@, so exec runs odb-info inside the namespace,
    // and just when the mount has succeeded.
    const fs::path mountPoint = job / "steps" / "pcb" / "layers" / "notes";
    // (The test folders' names need no quoting inside the script.)
    const InfoRun run = OdbInfo(
        job, env.root() / "tmp",
        "unshare -rm sh -c 'mount --bind " + other.string() + " " + mountPoint.string() + " && exec \"$0\" \"$@\"' ");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, std::vector<std::string>{"error steps/pcb/layers/notes: mount point rejected"});
}

// --- The corpus ---

// What a reading of the job tree finds, independent of the program.
struct TreeReading {
    int matrixLayers = 0;
    // Starts above any row expected so that std::min takes the first signal row; the highest
    // starts at -1 for std::max. Without a signal layer both keep these values.
    int lowestSignal = 999999;
    int highestSignal = -1;
    std::vector<std::string> stepLines;   // "step NAME" without units
    std::vector<std::string> layerLines;  // "layer STEP FOLDER MODE" without the extension
};

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char can hold.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Gives the direct subfolders, sorted by upper-cased name, since directory_iterator has no fixed
// order and the lists are compared in order. Upper case matters for "_", which sorts after
// capitals but before small letters: "ab" comes before "a_b" here. The folder must exist, or the
// iterator throws.
std::vector<fs::path> SortedFolders(const fs::path& folder) {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory()) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return Upper(a.filename().string()) < Upper(b.filename().string());
    });
    return folders;
}

// Reads the matrix line by line and the step folders straight from disk, without calling the
// program's own reader, so that a mistake there cannot appear on both sides of the comparison.
TreeReading ReadTree(const fs::path& root) {
    TreeReading reading;
    std::istringstream matrix(ReadText(root / "matrix" / "matrix"));
    bool inLayer = false;
    int row = 0;
    std::string type;
    for (std::string line; std::getline(matrix, line);) {
        // On a blank line find_first_not_of returns npos, and erase then empties the line.
        line.erase(0, line.find_first_not_of(" \t"));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!inLayer && line.rfind("LAYER", 0) == 0) {
            inLayer = true;
            // Forgets the type of the block before, so a block without a TYPE line is not taken
            // for another signal layer.
            type.clear();
        } else if (inLayer && line.rfind("ROW=", 0) == 0) {
            row = std::stoi(line.substr(4));
        } else if (inLayer && line.rfind("TYPE=", 0) == 0) {
            type = line.substr(5);
        } else if (inLayer && line == "}") {
            // Counted at the closing brace, whatever the type; row and type are complete by then,
            // in whichever order they came.
            ++reading.matrixLayers;
            if (type == "SIGNAL") {
                reading.lowestSignal = std::min(reading.lowestSignal, row);
                reading.highestSignal = std::max(reading.highestSignal, row);
            }
            inLayer = false;
        }
    }
    for (const fs::path& step : SortedFolders(root / "steps")) {
        // A folder under steps counts as a step when it has one of these two header files; others
        // are passed over.
        if (!fs::exists(step / "stephdr") && !fs::exists(step / "step.rsp")) continue;
        const std::string name = step.filename().string();
        reading.stepLines.push_back("step " + name);
        for (const fs::path& layer : SortedFolders(step / "layers")) {
            const bool features = fs::exists(layer / "features");
            // The order decides: features with tools is a drill layer even if components is there
            // too, and components wins over features alone.
            const char* mode = features && fs::exists(layer / "tools") ? "drill"
                               : fs::exists(layer / "components")      ? "components"
                               : features                              ? "features"
                                                                       : "skip";
            reading.layerLines.push_back("layer " + name + " " + layer.filename().string() + " " + mode);
        }
    }
    return reading;
}

// The lines of odb-info in the terms of the tree reading.
TreeReading ReadLines(const std::vector<std::string>& lines) {
    TreeReading reading;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string key, a, b, c, d;
        // Words that a short line does not have stay empty.
        words >> key >> a >> b >> c >> d;
        if (key == "matrix-layers") reading.matrixLayers = std::stoi(a);
        if (key == "signal-rows") {
            reading.lowestSignal = std::stoi(a);
            reading.highestSignal = std::stoi(b);
        }
        if (key == "step") reading.stepLines.push_back("step " + a);
        if (key == "layer") reading.layerLines.push_back("layer " + a + " " + b + " " + d);
    }
    return reading;
}

// A file the import decodes when it is compressed, by a reading of the
// job layout of its own.
bool IsJobFile(const fs::path& relative) {
    // One element per path component, so steps/pcb/eda/data gives four. The path must not be
    // empty, since front and back are used below.
    const std::vector<std::string> parts(relative.begin(), relative.end());
    const std::string name = parts.back();
    const std::string top = parts.front();
    if (top == "fonts") return true;
    if (top == "matrix") return name == "matrix";
    if (top == "misc") return name == "info" || name == "attrlist";
    if (top != "steps") return false;
    // Under steps the file name alone decides, at whatever depth the file lies.
    for (const char* known : {"features", "components", "tools", "profile", "stephdr", "attrlist", "netlist"})
        if (name == known) return true;
    // "data" is a common name and counts only directly inside a folder "eda". The size check keeps
    // the index from wrapping round for a path of one part.
    return name == "data" && parts.size() >= 2 && parts[parts.size() - 2] == "eda";
}

TEST(OdbInfoCorpus, ListsWhatTheTreeHolds) {
    const std::vector<fs::path> jobs = CorpusJobs();
    if (jobs.empty()) GTEST_SKIP() << "the corpus of ODB++ jobs (../shared/corpus/odbpp) is absent";
    TestEnvironment env;
    for (const fs::path& job : jobs) {
        const InfoRun run = OdbInfo(job, env.root() / "tmp");
        // Stops at the first job that fails, since its lines would have nothing to compare.
        ASSERT_EQ(run.exitCode, 0) << job;
        const TreeReading expected = ReadTree(job);
        const TreeReading got = ReadLines(run.lines);
        EXPECT_EQ(got.matrixLayers, expected.matrixLayers) << job;
        EXPECT_EQ(got.lowestSignal, expected.lowestSignal) << job;
        EXPECT_EQ(got.highestSignal, expected.highestSignal) << job;
        EXPECT_EQ(got.stepLines, expected.stepLines) << job;
        EXPECT_EQ(got.layerLines, expected.layerLines) << job;
        // Two empty lists would be equal as well; this makes sure that layers were found.
        EXPECT_GT(got.layerLines.size(), 0u) << job;
        EXPECT_EQ(run.lines.front(), "job-name " + job.filename().string()) << job;
        // The corpus jobs are read in place, with nothing to decode.
        EXPECT_EQ(run.lines.back(), "decoded 0") << job;
    }
}

TEST(OdbInfoCorpus, CompressedJobGivesTheSameLinesFromAPrivateCopy) {
    const std::vector<fs::path> jobs = CorpusJobs();
    if (jobs.empty()) GTEST_SKIP() << "the corpus of ODB++ jobs (../shared/corpus/odbpp) is absent";
    if (!HaveProgram("compress")) GTEST_SKIP() << "ncompress is not installed";
    TestEnvironment env;
    const fs::path temporary = env.root() / "tmp";
    for (const fs::path& original : jobs) {
        // Keeps the original folder name, because the job-name line is derived from it and is
        // compared with the original's below.
        const fs::path job = env.root() / "jobs" / original.filename();
        fs::create_directories(job.parent_path());
        // The target does not exist yet, so cp makes it the copy itself instead of putting the
        // copy inside it. The compression below then works on this copy and leaves the corpus
        // alone.
        ASSERT_EQ(RunCommand("cp -a " + Quoted(original) + " " + Quoted(job) + "; echo $?").output, "0\n");
        std::map<std::string, std::string> originals;
        for (const auto& entry : fs::recursive_directory_iterator(job)) {
            const fs::path relative = fs::relative(entry.path(), job);
            if (!entry.is_regular_file() || !IsJobFile(relative)) continue;
            // The texts are collected before anything is compressed: compress replaces files, and
            // doing that during the walk would change the folders under the iterator.
            originals[relative.string()] = ReadText(entry.path());
        }
        // With -f each listed file becomes a .Z even if it grows, so the number of decoded files
        // must equal originals.size(). The option -b 12 limits the codes to 12 bits.
        for (const auto& [relative, text] : originals)
            ASSERT_EQ(RunCommand("compress -f -b 12 " + Quoted(job / relative) + "; echo $?").output, "0\n")
                << relative;
        // Taken after compressing, to show at the end that neither the command nor the preparation
        // changed the source job.
        const uint64_t sourceDigest = TreeDigest(job);

        std::string inPlaceCopy, inPlaceDecoded, copiedCopy, copiedDecoded;
        // The uncompressed original gives the expected lines; its two lines about the copy are
        // split off because they differ by design.
        const std::vector<std::string> inPlace =
            WithoutCopyLines(OdbInfo(original, temporary).lines, inPlaceCopy, inPlaceDecoded);
        const InfoRun run = OdbInfo(job, temporary);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(WithoutCopyLines(run.lines, copiedCopy, copiedDecoded), inPlace) << job;
        EXPECT_EQ(copiedCopy, "working-copy yes");
        EXPECT_EQ(copiedDecoded, "decoded " + std::to_string(originals.size()));
        EXPECT_TRUE(fs::is_empty(temporary));

        // The decoded files of the copy are the originals, byte for byte.
        odb_prepare::PreparedJob prepared(odb_prepare::DefaultLimits());
        std::string error;
        ASSERT_TRUE(odb_prepare::TryPrepare(prepared, job.c_str(), error)) << error;
        // Prepares the job a second time, now through the library, because the command removes its
        // copy before the files could be compared.
        EXPECT_EQ(prepared.CompressedCount, originals.size());
        for (const auto& [relative, text] : originals) {
            // EXPECT_TRUE on the comparison reports the file's name on failure, where EXPECT_EQ
            // would print both whole texts.
            EXPECT_TRUE(ReadText(fs::path(prepared.ImportRoot) / relative) == text) << relative;
            // The compressed file stays in the copy next to its decoded form.
            EXPECT_TRUE(fs::exists(fs::path(prepared.ImportRoot) / (relative + ".Z"))) << relative;
        }
        // Must follow the comparisons above, since it removes the folder that ImportRoot points
        // to.
        EXPECT_TRUE(odb_prepare::Cleanup(prepared, error)) << error;
        EXPECT_TRUE(fs::is_empty(temporary));
        EXPECT_EQ(TreeDigest(job), sourceDigest);
    }
}

}  // namespace
}  // namespace mivra::test
