// The validator's two steps on a job folder: .Z members decoded beside
// themselves (against ncompress's compress as the encoder and sha256sum as
// the digest reference) and the job check against the matrix.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "exporters/cadstar/runs/NativeJob.h"
#include "tests/cadstar/CadstarRunSupport.h"

namespace native_job_test {

namespace fs = std::filesystem;
using cadstar_test_support::ErrorOf;
using cadstar_test_support::ReadWhole;

// Creates missing parent folders first. The stream is a temporary, so the file is flushed and
// closed before the function returns and can be read at once.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Upper-case digest of the file by sha256sum.
std::string ReferenceDigest(const fs::path& path) {
    // sha256sum prints 64 hex digits before the file name, hence the cut at 64. A failed run
    // returns an empty string, which no real digest equals, so the comparison in the caller fails.
    auto [code, output] = handoff_run::Capture({"sha256sum", path.string()});
    std::string digest = output.substr(0, 64);
    std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return std::toupper(c); });
    return code == 0 ? digest : "";
}

// Compresses the file in place with compress -b bits (leaving <file>.Z).
bool Compress(const fs::path& file, int bits) {
    // Without -f, compress declines a file that would not shrink, as random bytes do not. The exit
    // code alone is not trusted: the .Z must exist too.
    return handoff_run::Run({"compress", "-f", "-b", std::to_string(bits), file.string()}) == 0 &&
           fs::exists(file.string() + ".Z");
}

class NativeJobFolder : public ::testing::Test {
protected:
    // Each test gets its own environment and a freshly written small job, so a test may damage the
    // folder at will.
    void SetUp() override {
        root_ = env_.root() / "job.odb";
        cadstar_run_support::WriteSmallJob(root_);
    }
    // Lets a test vary the budget for decoded bytes while the two limits for a single member stay
    // at the exporter's values. The result is the tab-separated report.
    std::string Normalize(std::uint64_t budget = cadstar::kPlainBudget) {
        return cadstar::NormalizeNativeFolder(root_.string(), cadstar::kMaxCompressedMember, cadstar::kMaxPlainMember,
                                              budget);
    }
    mivra::test::TestEnvironment env_;
    fs::path root_;
};

class NativeZNormalization : public NativeJobFolder {};
class NativeJobCheck : public NativeJobFolder {};

TEST_F(NativeZNormalization, MembersOfEveryCodeWidthDecodeToTheOriginals) {
    if (!handoff_run::OnPath("compress")) GTEST_SKIP() << "ncompress's compress is not installed";
    // Text with long repeats (deep prefix chains, the KwKwK case), random
    // bytes (many width changes and, at -b 9..12, table clears), zeros and a
    // text short enough for 9-bit codes.
    std::mt19937 random(92);
    // The generator has a fixed seed, and the standard fixes its sequence, so the noise is the
    // same on every run and platform.
    std::string noise(300000, '\0');
    for (char& c : noise) c = static_cast<char>(random() & 0xFF);
    std::string text;
    // The number runs from 0 to 96 and then starts again, so the text repeats every 97 lines,
    // about 1.5 kB apart, over some 300 kB.
    for (int i = 0; i < 20000; ++i) text += "L 0 " + std::to_string(i % 97) + " 10 0 P 0\n";
    const std::string zeros(200000, '\0');
    std::map<std::string, std::string> originals;
    int refusedWithReference = 0;
    // Eight code widths times four kinds of content make 32 members. They are decoded one by one
    // here, and those that remain are decoded again by the folder pass below.
    for (int bits = 9; bits <= 16; ++bits) {
        for (const auto& [kind, bytes] : {std::pair<std::string, std::string>{"text", text}, {"noise", noise},
                                          {"zeros", zeros}, {"short", "hello hello hello hello\n"}}) {
            const std::string relative = "misc/b" + std::to_string(bits) + "-" + kind;
            WriteBytes(root_ / relative, bytes);
            ASSERT_TRUE(Compress(root_ / relative, bits)) << relative;
            // ncompress's own uncompress is the reference: what it decodes
            // we decode to the same bytes, what it refuses we refuse (its -b 9
            // output, once the code table fills, is such a stream).
            const fs::path member = root_ / (relative + ".Z");
            auto [code, reference] = handoff_run::Capture({"uncompress", "-c", member.string()});
            std::string decoded;
            const std::string outcome =
                ErrorOf([&] { decoded = cadstar::DecodeNativeZ(ReadWhole(member), cadstar::kMaxPlainMember); });
            // The reference must both succeed and return the original bytes before the member
            // counts as valid.
            if (code == 0 && reference == bytes) {
                EXPECT_EQ(outcome, "passed") << relative;
                // EXPECT_TRUE on the comparison keeps a failure from printing two strings of up to
                // 300,000 bytes.
                EXPECT_TRUE(decoded == bytes) << relative;
                originals[relative] = bytes;
            } else {
                EXPECT_EQ(outcome, "Native .Z decoding failed (invalid, truncated or out of memory)") << relative;
                // A refused member must go, since a single bad member makes the folder pass below
                // fail as a whole.
                fs::remove(member);
                ++refusedWithReference;
            }
            // compress normally has removed its input already, and removing a missing file is no
            // error. A plain file left here would make Normalize refuse the member beside it.
            fs::remove(root_ / relative);
        }
    }
    EXPECT_LE(refusedWithReference, 3) << "only -b 9 output beyond its table is refused by the reference";
    // 32 members less the three refusals allowed above.
    EXPECT_GE(originals.size(), 29u);
    const std::string report = Normalize();
    std::istringstream lines(report);
    std::string line;
    std::getline(lines, line);
    // getline drops the LF but leaves the CR, so the expected header ends in \r.
    EXPECT_EQ(line, "source\tcompressed_sha256\tplain_sha256\tplain_bytes\r");
    std::vector<std::string> sources;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 4u) << line;
        sources.push_back(fields[0]);
        // Cuts the two characters of the suffix: misc/b9-text.Z gives misc/b9-text, which is also
        // the key in originals. A source that was never written makes at() throw and fails the
        // test.
        const std::string plain = fields[0].substr(0, fields[0].size() - 2);
        EXPECT_EQ(ReadWhole(root_ / plain), originals.at(plain)) << plain;
        // The first digest covers the compressed bytes and the second the decoded ones, both read
        // from disk after the pass.
        EXPECT_EQ(fields[1], ReferenceDigest(root_ / fields[0]));
        EXPECT_EQ(fields[2], ReferenceDigest(root_ / plain));
        EXPECT_EQ(fields[3], std::to_string(originals.at(plain).size()));
        EXPECT_TRUE(fs::exists(root_ / fields[0])) << "the compressed member stays";
    }
    EXPECT_EQ(sources.size(), originals.size());
    // The order is by bytes, not by number: misc/b10-noise.Z comes before misc/b9-noise.Z.
    EXPECT_TRUE(std::is_sorted(sources.begin(), sources.end()));
    // The job check then lists the members and their plain forms.
    cadstar::NativeJobManifest manifest = cadstar::CheckNativeJob(root_.string());
    // The small job has 7 files of its own; each member adds two, the .Z and its plain form.
    EXPECT_EQ(manifest.Files.size(), 7 + 2 * originals.size());
}

TEST_F(NativeZNormalization, RefusalsAndEdgesOfTheMemberList) {
    // A complete stream that holds no codes: the two magic bytes, then 0x90, which is block mode
    // (0x80) plus a maximum width of 16. The cases below append codes to it or alter the third
    // byte: 0xB0 adds flag 0x20, and 0x91 states width 17. The explicit lengths used with such
    // literals keep zero bytes that a plain C string would end at.
    const std::string empty("\x1F\x9D\x90", 3);
    struct Case {
        const char* name;
        // A code takes 9 bits at first, lowest bits first, so "A" (0x41) needs the two bytes 41
        // 00. The 4-byte member has just 8 bits after its header, too few for one code.
        std::vector<std::pair<std::string, std::string>> files;  // relative path, bytes ("" with a trailing '/': a folder)
        std::uint64_t budget;
        const char* outcome;  // "" for success
    } cases[] = {
        {"no members", {}, cadstar::kPlainBudget, ""},
        {"an empty member", {{"misc/a.Z", empty}}, cadstar::kPlainBudget, ""},
        {"an empty member with the budget used up", {{"misc/a.Z", empty}}, 0, ""},
        {"a member beside its plain name",
         {{"misc/a.Z", empty}, {"misc/a", "x"}},
         cadstar::kPlainBudget,
         "Both compressed and plain native data exist; refusing overwrite"},
        {"a folder named .Z", {{"misc/a.Z/inner", "x"}}, cadstar::kPlainBudget, "Native .Z entry is not a regular file"},
        {"a 4-byte member", {{"misc/a.Z", empty + "A"}}, cadstar::kPlainBudget,
         "Native .Z decoding failed (invalid, truncated or out of memory)"},
        {"flag 0x20", {{"misc/a.Z", std::string("\x1F\x9D\xB0", 3)}}, cadstar::kPlainBudget,
         "Native .Z decoding failed (invalid, truncated or out of memory)"},
        {"width 17", {{"misc/a.Z", std::string("\x1F\x9D\x91", 3)}}, cadstar::kPlainBudget,
         "Native .Z decoding failed (invalid, truncated or out of memory)"},
        {"not compress at all", {{"misc/a.Z", "plain text"}}, cadstar::kPlainBudget,
         "Native .Z decoding failed (invalid, truncated or out of memory)"},
        // "A" as one 9-bit literal: a features member ending inside its record.
        {"a features member cut short", {{"misc/top/features.Z", empty + std::string("\x41\x00", 2)}},
         cadstar::kPlainBudget, "Native .Z member does not end on a whole record"},
        // "A" as one 9-bit literal: one byte out, over a budget of 0.
        {"a non-empty member over the budget", {{"misc/a.Z", empty + std::string("\x41\x00", 2)}}, 0,
         "Native .Z decoded size exceeds safety limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases write below misc alone, so clearing that folder is enough to separate them;
        // the rest of the job stays.
        fs::remove_all(root_ / "misc");
        // For misc/a.Z/inner the parent folders are created first, which is how a.Z becomes a
        // directory.
        for (const auto& [relative, bytes] : c.files) WriteBytes(root_ / relative, bytes);
        std::string report;
        std::string outcome = ErrorOf([&] { report = Normalize(c.budget); });
        // ErrorOf reports a call that did not throw as "passed", so an empty outcome in the table
        // is translated to that.
        EXPECT_EQ(outcome, *c.outcome ? c.outcome : "passed");
    }
    // A lower-case .z is a member; a file whose whole name is .Z is not.
    fs::remove_all(root_ / "misc");
    WriteBytes(root_ / "misc/b.z", empty + std::string("\x41\x00", 2));
    // The content is no compress stream: if .Z were taken for a member, the pass would throw
    // instead of returning a report.
    WriteBytes(root_ / "misc/.Z", "x");
    const std::string report = Normalize();
    EXPECT_EQ(ReadWhole(root_ / "misc/b"), "A");
    EXPECT_NE(report.find("misc/b.z\t"), std::string::npos);
    EXPECT_EQ(report.find("misc/.Z"), std::string::npos);
    // A folder without members gives the header alone and writes nothing.
    fs::remove_all(root_ / "misc");
    // Counts files and folders at every depth. The same count after the pass shows that it added
    // nothing, not even an empty folder.
    const auto before = std::distance(fs::recursive_directory_iterator(root_), fs::recursive_directory_iterator());
    EXPECT_EQ(Normalize(), "source\tcompressed_sha256\tplain_sha256\tplain_bytes\r\n");
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(root_), fs::recursive_directory_iterator()), before);
}

TEST_F(NativeJobCheck, MatrixAndRequiredFilesTable) {
    // Read once, before the loop rewrites the job; the changes below edit copies of this text.
    const std::string matrix = ReadWhole(root_ / "matrix/matrix");
    // Each change runs on a freshly written job and touches one thing. Indenting the whole matrix
    // text moves its first line alone, so the STEP record is lost while the layers remain, and
    // that is refused too. The oversized matrix is padded with line feeds, which leaves its
    // records intact, so its size is what sets it apart from the good job.
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* outcome;
    } cases[] = {
        {"the job as written", [] {}, ""},
        {"a missing features file", [&] { fs::remove(root_ / "steps/pcb/layers/top/features"); }, "Missing/empty native data"},
        {"an empty stephdr", [&] { WriteBytes(root_ / "steps/pcb/stephdr", ""); }, "Missing/empty native data"},
        {"an empty features file", [&] { WriteBytes(root_ / "steps/pcb/layers/top/features", ""); }, ""},
        {"a features file cut inside a record",
         [&] {
             // Half the file plus three bytes is meant to land within a record rather than at a
             // line end, so that the cut is visible to the check.
             const std::string whole = ReadWhole(root_ / "steps/pcb/layers/top/features");
             WriteBytes(root_ / "steps/pcb/layers/top/features", whole.substr(0, whole.size() / 2 + 3));
         },
         "Native layer file is cut short"},
        {"a components file cut inside a surface",
         [&] { WriteBytes(root_ / "steps/pcb/layers/comp_+_top/components", "UNITS=MM\nS P 0\nOB 0 0 I\n"); },
         "Native layer file is cut short"},
        {"a missing components file of a COMPONENT layer",
         [&] { fs::remove(root_ / "steps/pcb/layers/comp_+_top/components"); },
         "Missing/empty native data"},
        {"the type in lower case needs no components",
         [&] {
             // The components file is removed as in the case before; the type's spelling alone
             // turns the refusal into a pass, so the type is compared with case.
             fs::remove(root_ / "steps/pcb/layers/comp_+_top/components");
             std::string text = matrix;
             // 14 is the length of TYPE=COMPONENT. The replacement is equally long, so nothing
             // else in the matrix moves.
             text.replace(text.find("TYPE=COMPONENT"), 14, "TYPE=component");
             WriteBytes(root_ / "matrix/matrix", text);
         },
         ""},
        {"an indented STEP keyword is not a record",
         [&] { WriteBytes(root_ / "matrix/matrix", "  " + matrix); },
         "Native matrix has no steps/layers"},
        {"CRLF line ends and LAYER{ without a blank",
         [&] {
             std::string text;
             for (char c : matrix) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
             // The loop ends because the replacement has no blank and so cannot match again; 7 is
             // the length of the searched text.
             for (std::size_t at; (at = text.find("LAYER {")) != std::string::npos;) text.replace(at, 7, "LAYER{");
             WriteBytes(root_ / "matrix/matrix", text);
         },
         ""},
        {"a brace inside a record body",
         [&] { WriteBytes(root_ / "matrix/matrix", "STEP {\n NAME=PCB {\n}\nLAYER {\n NAME=TOP\n TYPE=SIGNAL\n}\n"); },
         "Native matrix has no steps/layers"},
        {"a step named ..",
         [&] { WriteBytes(root_ / "matrix/matrix", "STEP {\n NAME=..\n}\nLAYER {\n NAME=TOP\n TYPE=SIGNAL\n}\n"); },
         "Invalid matrix name"},
        {"a step named with a colon",
         [&] { WriteBytes(root_ / "matrix/matrix", "STEP {\n NAME=a:b\n}\nLAYER {\n NAME=TOP\n TYPE=SIGNAL\n}\n"); },
         "Unsafe matrix name"},
        {"a symbolic link inside the job",
         [&] { fs::create_symlink("/etc", root_ / "misc-link"); },
         "Symbolic link is not allowed"},
        {"a matrix of 8,000,001 bytes",
         [&] { WriteBytes(root_ / "matrix/matrix", matrix + std::string(8'000'001 - matrix.size(), '\n')); },
         "Invalid file size"},
        {"a brace-free record of a megabyte",
         [&] { WriteBytes(root_ / "matrix/matrix", "STEP {\n NAME=PCB\n" + std::string(1'000'000, 'x') + "\n}\n" + matrix.substr(matrix.find("LAYER"))); },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole job is removed, since a change may have touched any part of it. remove_all
        // deletes a symbolic link itself and does not follow it, so the link to /etc is harmless
        // here.
        fs::remove_all(root_);
        cadstar_run_support::WriteSmallJob(root_);
        c.change();
        EXPECT_EQ(ErrorOf([&] { cadstar::CheckNativeJob(root_.string()); }), *c.outcome ? c.outcome : "passed");
    }
    // A path that does not exist gets the same message as one that is not a directory.
    EXPECT_EQ(ErrorOf([&] { cadstar::CheckNativeJob((root_ / "nothing").string()); }),
              "ODB++ job root must be a directory");
}

TEST_F(NativeJobCheck, ManifestIsEveryRegularFileWithItsSizeAndDigest) {
    WriteBytes(root_ / "misc/info", "UNITS=MM\n");
    // An empty folder: find -type f does not list it, so the manifest must not either.
    fs::create_directories(root_ / "fonts");
    cadstar::NativeJobManifest manifest = cadstar::CheckNativeJob(root_.string());
    EXPECT_EQ(manifest.StepCount, 1u);
    // The two layers are top and comp_+_top.
    EXPECT_EQ(manifest.LayerCount, 2u);
    // The reference: find -type f with sha256sum.
    auto [code, output] = handoff_run::Capture({"find", root_.string(), "-type", "f"});
    ASSERT_EQ(code, 0);
    // Sets, because find promises no order; the comparison is about content, not sequence.
    std::set<std::string> expected, listed;
    std::istringstream files(output);
    for (std::string path; std::getline(files, path);) {
        // Path, size and digest are joined into one string, so a mismatch in any of the three
        // shows up as a differing entry. The path is made relative to the job root, as the
        // manifest states it.
        expected.insert(fs::path(path).lexically_relative(root_).string() + " " + std::to_string(fs::file_size(path)) +
                        " " + ReferenceDigest(path));
    }
    for (const cadstar::NativeJobFile& file : manifest.Files)
        listed.insert(file.RelativePath + " " + std::to_string(file.Size) + " " + file.Sha256);
    EXPECT_EQ(listed, expected);
}

}  // namespace native_job_test
