// ODB++ archive extraction: where the job root is found (wrapper folders,
// archives inside archives, names, the limits of the search), and hostile
// archives made by Python's tarfile and zipfile, each of which must fail
// with nothing written outside the destination, no partial member and no
// temporary file left; a member whose name no file can take is refused
// naming the member and why.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/odbpp/OdbArchive.h"
#include "tests/odbpp/ArchiveTestSupport.h"
#include "tests/odbpp/MemoryTar.h"
#include "tests/odbpp/ZipBytes.h"

namespace mivra::test {
namespace {

// Outcome of one Extract call. root stays empty when the extraction failed, which is why the cases
// below can use "" for "no job found" and compare it without looking at extracted first.
struct Extraction {
    bool extracted;
    std::string root;  // relative to the destination
    ArchiveExtraction record;
};

// Runs one archive into destination and collects what the tests check. The limits travel inside
// the record, since ExtractOdbArchive takes no limits of its own, so the record has to be built
// with them before the call.
Extraction Extract(const fs::path& archive, const fs::path& destination,
                   const odb_prepare::Limits& limits = odb_prepare::DefaultLimits()) {
    FreshFolder(destination);
    Extraction result{false, "", ArchiveExtraction(limits)};
    // The string works both ways: it goes in as the destination and, after a success, is read back
    // as the folder of the job root.
    std::string folder = destination.string();
    result.extracted = ExtractOdbArchive(archive.c_str(), folder, result.record);
    // With a destination of /t/dest and a folder of /t/dest/inner/job this gives "inner/job". It
    // is worked out only on success, as folder names no job root otherwise.
    if (result.extracted) result.root = fs::relative(folder, destination).string();
    return result;
}

// One archive layout and where its job should be found. pack puts its files in staging and most
// cases write the archive one level up ("../name"), so the archive never becomes a member of
// itself.
struct RootCase {
    const char* what;
    std::function<fs::path(const fs::path& staging)> pack;  // the archive, made from files in staging
    const char* root;  // expected, relative to the destination; "" for no job found
    // The kind of the outer archive, judged by its content: a zip named zipped.gz is expected as
    // Zip, and a zip holding a .tgz is Zip too.
    ArchiveKind kind;
};

// Prefixes a shell command with a change of folder, so that member names come out relative to that
// folder ("job/...", not the full path). The && keeps the command from running in the wrong place
// if the cd fails.
std::string In(const fs::path& folder, const std::string& command) {
    return "cd " + Quoted(folder) + " && " + command;
}

// Packs each layout, extracts it under the default limits and compares root, kind and failure
// text. Missing tools skip the test instead of failing it, and both checks come before any work is
// done.
TEST(OdbArchive, FindsTheJobRoot) {
    if (!HaveProgram("zip")) GTEST_SKIP() << "zip (Info-ZIP) is not installed";
    if (GeneratedArchives().empty()) GTEST_SKIP() << "python3 could not write the archives";
    TestEnvironment env;
    const std::vector<RootCase> cases = {
        {"wrapper folders, first in listing order, depth first",
         [](const fs::path& s) {
             // Folder a has no job, so the search has to go on past it. B and b both have one, and
             // B's lies a level deeper: a breadth-first search would return b/job, so the expected
             // B/w/job pins down the depth-first order.
             WriteText(s / "a" / "notes.txt", "no job\n");
             WriteMinimalJob(s / "B" / "w" / "job");
             WriteMinimalJob(s / "b" / "job");
             EXPECT_TRUE(Shell(In(s, "tar -czf ../wrapped.tgz a B b")));
             return s / ".." / "wrapped.tgz";
         },
         "B/w/job", ArchiveKind::Gzip},
        {"a zip holding a .tgz",
         [](const fs::path& s) {
             // A nested archive is unpacked into a folder named after it without its extension, so
             // the job of inner.tgz ends up at inner/job. The readme is a plain neighbour the
             // search has to pass over.
             WriteMinimalJob(s / "job");
             EXPECT_TRUE(Shell(In(s,
                                  "tar -czf inner.tgz job && rm -r job && echo x > readme.txt && "
                                  "zip -q ../outer.zip readme.txt inner.tgz")));
             return s / ".." / "outer.zip";
         },
         "inner/job", ArchiveKind::Zip},
        {"a .gz that is a zip",
         [](const fs::path& s) {
             WriteMinimalJob(s / "job");
             EXPECT_TRUE(Shell(In(s, "zip -qr ../zipped.gz job")));
             return s / ".." / "zipped.gz";
         },
         "job", ArchiveKind::Zip},
        {"a .gz that is a tar",
         [](const fs::path& s) {
             // The name promises gzip data but the bytes are a bare tar; the content has to win
             // over the extension.
             WriteMinimalJob(s / "job");
             EXPECT_TRUE(Shell(In(s, "tar -cf ../tarred.gz job")));
             return s / ".." / "tarred.gz";
         },
         "job", ArchiveKind::Tar},
        {"a .tar.gz inside loses both extensions",
         [](const fs::path& s) {
             // The upper-case extension checks that case is ignored, and the dot in "my.job"
             // checks that only .TAR.GZ is cut off: the folder is my.job, neither my nor
             // my.job.TAR.
             WriteMinimalJob(s / "job");
             EXPECT_TRUE(Shell(In(s, "tar -czf my.job.TAR.GZ job && zip -q ../set.zip my.job.TAR.GZ")));
             return s / ".." / "set.zip";
         },
         "my.job/job", ArchiveKind::Zip},
        {"the sixteenth nested archive is unpacked", [](const fs::path&) { return GeneratedArchives() / "many.zip"; },
         "a16/job", ArchiveKind::Zip},
        {"the seventeenth is never unpacked", [](const fs::path&) { return GeneratedArchives() / "toomany.zip"; }, "",
         ArchiveKind::Zip},
        {"archives four levels inside the outer one",
         [](const fs::path& s) {
             // Built from the inside out, each command packing the result of the one before.
             // l1.zip is the outer archive, so l2 to l5 are the four nested levels, and each adds
             // a folder to the expected root.
             WriteMinimalJob(s / "job");
             EXPECT_TRUE(Shell(In(s,
                                  "tar -czf l5.tgz job && tar -cf l4.tar l5.tgz && zip -q l3.zip l4.tar && "
                                  "tar -cf l2.tar l3.zip && zip -q ../l1.zip l2.tar")));
             return s / ".." / "l1.zip";
         },
         "l2/l3/l4/l5/job", ArchiveKind::Zip},
        {"and five levels are too many",
         [](const fs::path& s) {
             // The same chain with l6.tgz as a fifth nested level. Passing the nesting limit gives
             // no error of its own: the result is the same "no ODB++ job found" as for an archive
             // without a job.
             WriteMinimalJob(s / "job");
             EXPECT_TRUE(Shell(In(s,
                                  "tar -czf l6.tgz job && zip -q l5.zip l6.tgz && tar -cf l4.tar l5.zip && "
                                  "zip -q l3.zip l4.tar && tar -cf l2.tar l3.zip && zip -q ../l1.zip l2.tar")));
             return s / ".." / "l1.zip";
         },
         "", ArchiveKind::Zip},
        {"a job eight folders down is found",
         [](const fs::path& s) {
             // The job folder itself counts: d1 to d7 are seven folders and job is the eighth, the
             // last depth searched. The next case adds d8, which makes job the ninth.
             WriteMinimalJob(s / "d1/d2/d3/d4/d5/d6/d7/job");
             EXPECT_TRUE(Shell(In(s, "tar -cf ../deep8.tar d1")));
             return s / ".." / "deep8.tar";
         },
         "d1/d2/d3/d4/d5/d6/d7/job", ArchiveKind::Tar},
        {"a job nine folders down is not",
         [](const fs::path& s) {
             WriteMinimalJob(s / "d1/d2/d3/d4/d5/d6/d7/d8/job");
             EXPECT_TRUE(Shell(In(s, "tar -cf ../deep9.tar d1")));
             return s / ".." / "deep9.tar";
         },
         "", ArchiveKind::Tar},
        {"steps without a step holding layers is no job",
         [](const fs::path& s) {
             // There is a steps folder with a step in it, but the step has only a stephdr file and
             // no layers folder, so it must not be taken for a job root.
             WriteText(s / "job" / "steps" / "pcb" / "stephdr", "\n");
             EXPECT_TRUE(Shell(In(s, "tar -cf ../nolayers.tar job")));
             return s / ".." / "nolayers.tar";
         },
         "", ArchiveKind::Tar},
    };
    int number = 0;
    for (const RootCase& test : cases) {
        // Each case gets a numbered folder holding staging, the packed archive and dest side by
        // side, so nothing left by one case can be found by the next.
        const fs::path staging = env.root() / ("case" + std::to_string(++number)) / "staging";
        fs::create_directories(staging);
        const fs::path archive = test.pack(staging);
        const Extraction result = Extract(archive, staging.parent_path() / "dest");
        EXPECT_EQ(result.extracted, *test.root != '\0') << test.what << ": " << result.record.failure;
        EXPECT_EQ(result.root, test.root) << test.what;
        EXPECT_EQ(result.record.kind, test.kind) << test.what;
        if (!result.extracted) {
            // The failure text starts with the archive path exactly as it was passed in, including
            // any "staging/.." in it, so the path must not be normalised before this comparison.
            EXPECT_EQ(result.record.failure, archive.string() + ": no ODB++ job found in the archive") << test.what;
        }
        EXPECT_TRUE(fs::is_empty(env.root() / "tmp")) << test.what;
    }
}

// One hostile archive and the state it must leave behind. An empty absent skips that check, while
// earlierStays is compared both ways: false requires that ok.txt does not exist.
struct HostileCase {
    const char* archive;
    const char* failure;  // the end of the failure text
    const char* absent;   // a member that must not be in the destination
    bool earlierStays;    // "ok.txt", before the failing member, stays
};

// Runs the hostile archives one after another into the same destination, under limits low enough
// for small archives to pass them. Most attacks come as a tar and a zip with the same expected
// text, so that both readers are held to the same rules.
TEST(OdbArchive, HostileArchivesFailAndWriteNothingOutside) {
    const fs::path& archives = GeneratedArchives();
    if (archives.empty()) GTEST_SKIP() << "python3 could not write the archives";
    TestEnvironment env;
    odb_prepare::Limits limits = odb_prepare::DefaultLimits();
    limits.MaxEntries = 40;
    // This is 262144 bytes, the number written out in the expected size failures below; change
    // them together.
    limits.MaxWorkingCopySize = 256 * 1024;
    // The depth cases name a file under ten nested d folders, which is past this limit.
    limits.MaxDepth = 8;
    const std::vector<HostileCase> cases = {
        {"tar-dotdot.tar", "../x: unsafe member name", "", true},
        {"tar-absolute.tar", "/x: unsafe member name", "", true},
        {"tar-drive.tar", "C:x: unsafe member name", "", true},
        {"tar-backslash.tar", "a\\..\\..\\x: unsafe member name", "a", true},
        {"zip-dotdot.zip", "../x: unsafe member name", "", true},
        {"zip-absolute.zip", "/x: unsafe member name", "", true},
        {"zip-drive.zip", "C:x: unsafe member name", "", true},
        {"zip-backslash.zip", "a\\..\\..\\x: unsafe member name", "a", true},
        {"tar-link.tar", "l/x: member lies below a link member", "l", true},
        {"zip-link.zip", "l/x: member lies below a link member", "l", true},
        {"tar-entries.tar", "e040: archive entry limit exceeded", "e040", false},
        {"zip-entries.zip", "e040: archive entry limit exceeded", "e040", false},
        {"tar-folders.tar", "archive entry limit exceeded", "p5", false},
        {"zip-folders.zip", "archive entry limit exceeded", "p5", false},
        {"tar-size.tar", "zeros.bin: archive size limit exceeded (262144 bytes, the bound for archives)", "zeros.bin",
         false},
        {"zip-size.zip", "zeros.bin: archive size limit exceeded (262144 bytes, the bound for archives)", "zeros.bin",
         false},
        {"tar-depth.tar", "d/d/d/d/d/d/d/d/d/d/f.txt: archive depth limit exceeded", "d", true},
        {"zip-depth.zip", "d/d/d/d/d/d/d/d/d/d/f.txt: archive depth limit exceeded", "d", true},
        // The member is refused by the size its header claims, before its
        // file is made; a gzip file of zeros is a tar that ends at once.
        {"gzip-bomb.tgz", "zeros.bin: archive size limit exceeded (262144 bytes, the bound for archives)", "zeros.bin",
         false},
        {"gzip-bomb.gz", "gzip-bomb.gz: no ODB++ job found in the archive", "", false},
        {"tar-cut.tar", "big.bin: tar archive cut short or unreadable", "big.bin", true},
        {"zip-crc.zip", "bad.txt: zip member CRC mismatch", "bad.txt", true},
        {"nested-unsafe.zip", "../x: unsafe member name", "inner/x", true},
        {"nested-together.zip", "b.bin: archive size limit exceeded (262144 bytes, the bound for archives)", "a.bin",
         false},
    };
    // The destination has a canary folder and a file beside it, and a file
    // above them.
    const fs::path outer = env.root() / "outer";
    // The destination lies two folders below outer, so a member "../x" that escaped would land in
    // box and "../../x" in outer, both inside the tree that is digested.
    const fs::path box = outer / "box";
    const fs::path destination = box / "dest";
    WriteText(box / "canary" / "file.txt", "canary\n");
    WriteText(box / "sibling.txt", "sibling\n");
    WriteText(outer / "above.txt", "above\n");
    fs::create_directories(destination);
    // Taken once, before the first extraction, and compared after each case. It must not depend on
    // what is in destination, because that differs from case to case.
    const uint64_t outside = TreeDigest(outer, destination);
    for (const HostileCase& test : cases) {
        const Extraction result = Extract(archives / test.archive, destination, limits);
        EXPECT_FALSE(result.extracted) << test.archive;
        // refused marks archives turned down by a rule. The three named here fail for another
        // reason (a cut tar, a wrong CRC, no job found), so the flag is not checked for them.
        EXPECT_TRUE(result.record.refused || std::string(test.archive) == "tar-cut.tar" ||
                    std::string(test.archive) == "zip-crc.zip" || std::string(test.archive) == "gzip-bomb.gz")
            << test.archive;
        const std::string& failure = result.record.failure;
        const std::string expected = test.failure;
        // Only the end is compared, since the text before it holds the archive's path. The size
        // test has to come first: with a shorter failure the unsigned subtraction would wrap and
        // compare would throw.
        EXPECT_TRUE(failure.size() >= expected.size() &&
                    failure.compare(failure.size() - expected.size(), expected.size(), expected) == 0)
            << test.archive << ": " << failure;
        EXPECT_EQ(TreeDigest(outer, destination), outside) << test.archive;
        if (*test.absent) {
            // symlink_status looks at the link itself. A plain exists(path) follows links, so a
            // dangling link named "l" would pass as absent.
            EXPECT_FALSE(fs::exists(fs::symlink_status(destination / test.absent))) << test.archive;
        }
        EXPECT_EQ(fs::exists(destination / "ok.txt"), test.earlierStays) << test.archive;
        for (const auto& entry : fs::recursive_directory_iterator(destination))
            EXPECT_FALSE(entry.is_symlink()) << test.archive << ": " << entry.path();
        EXPECT_TRUE(fs::is_empty(env.root() / "tmp")) << test.archive;
    }
    // The same archives under the default limits still fail for their names
    // and CRC.
    for (const char* name : {"tar-dotdot.tar", "zip-backslash.zip", "tar-link.tar", "zip-crc.zip"})
        EXPECT_FALSE(Extract(archives / name, destination).extracted) << name;
    // Covers the runs under the default limits just above, which have no digest check of their
    // own.
    EXPECT_EQ(TreeDigest(outer, destination), outside);
}

// Takes gzip input through its three outcomes: a good archive, gzip data that ends early, and
// sound gzip data whose content is no tar. The temporary folder must be empty after success and
// after failure alike.
TEST(OdbArchive, GzipStageLeavesNoTemporaryFile) {
    TestEnvironment env;
    const fs::path staging = env.root() / "staging";
    WriteMinimalJob(staging / "job");
    // The first 100 bytes keep the gzip header, so the file is still recognised as gzip, but the
    // compressed data breaks off.
    ASSERT_TRUE(Shell(In(staging, "tar -czf ../job.tgz job && head -c 100 ../job.tgz > ../cut.tgz")));
    const Extraction good = Extract(env.root() / "job.tgz", env.root() / "dest");
    EXPECT_TRUE(good.extracted) << good.record.failure;
    EXPECT_EQ(good.root, "job");
    const Extraction cut = Extract(env.root() / "cut.tgz", env.root() / "dest");
    EXPECT_FALSE(cut.extracted);
    EXPECT_NE(cut.record.failure.find("gzip"), std::string::npos) << cut.record.failure;
    EXPECT_TRUE(fs::is_empty(env.root() / "tmp"));
    // Gzip data that is not a tar fails in the tar step.
    ASSERT_TRUE(Shell("printf 'plain text, not a tar archive\\n' | gzip > " + Quoted(env.root() / "text.gz")));
    const Extraction text = Extract(env.root() / "text.gz", env.root() / "dest");
    EXPECT_FALSE(text.extracted);
    // The gzip data is intact here, so the complaint comes from the tar reader, yet it has to name
    // the archive the caller passed.
    EXPECT_EQ(text.record.failure, (env.root() / "text.gz").string() + ": tar archive cut short or unreadable");
    EXPECT_TRUE(fs::is_empty(env.root() / "tmp"));
}

// A member named with bytes that are neither UTF-8 nor Windows-1252, or
// with a part longer than a file name, beside a whole job, in a .tgz and in
// a zip: the refusal names the member (its odd bytes written out) and the
// reason.  Before, the first named only the archive ("tar member name is
// not valid text"), the second only "cannot create file".
TEST(OdbArchive, AMemberNameNoFileCanTakeIsRefusedNamingTheMemberAndWhy) {
    TestEnvironment env;
    // The part after "job/" is 256 + 4 = 260 bytes, the number the failure text must state; the
    // folder before it does not count.
    const std::string longPart = "job/" + std::string(256, 'a') + ".txt";
    // 0x81 cannot start a UTF-8 sequence, and neither 0x81 nor 0x8D is assigned in Windows-1252,
    // so both readings of the name fail.
    const std::string notText = "job/\x81\x8d.txt";
    const std::string partTooLong = longPart + ": a part of the member's name is 260 bytes long, longer than the 255";
    // The doubled backslashes stand for literal text: the message spells the bytes out as \x81 and
    // \x8D, with upper-case digits.
    const std::string neither = "job/\\x81\\x8D.txt: member name is neither UTF-8 nor Windows-1252 text";
    struct Case {
        const char* what;
        bool zip;
        std::string name;
        std::string failure;
    };
    const Case cases[] = {
        {"tgz, odd bytes", false, notText, neither},
        {"tgz, a part of 260 bytes", false, longPart, partTooLong},
        {"zip, odd bytes", true, notText, neither},
        {"zip, a part of 260 bytes", true, longPart, partTooLong},
    };
    for (const Case& c : cases) {
        // The odd member comes last, after a complete job, so the archive must be refused even
        // though a usable job precedes it.
        const std::vector<std::pair<std::string, std::string>> members = {
            {"job/steps/pcb/layers/top/features", "UNITS=MM\n"},
            {"job/matrix/matrix", "STEP {\n    COL=1\n    NAME=PCB\n}\n"},
            {c.name, "odd\n"}};
        const fs::path archive = env.root() / (c.zip ? "odd.zip" : "odd.tgz");
        if (c.zip) {
            std::vector<ZipBytesMember> zipped;
            for (const auto& [name, data] : members) zipped.push_back({name, data});
            WriteText(archive, ZipBytes(zipped));
        } else {
            std::vector<uint8_t> tar;
            for (const auto& [name, data] : members) {
                // A tar header's name field has room for 100 bytes, so the long name goes into a
                // pax "path" record. That record applies to the member right after it, so it must
                // be appended first; "long.txt" is only the name it overrides. The name with odd
                // bytes is short and goes into the header as it is.
                if (name.size() > 99) AppendMember(tar, "PaxHeader", PaxRecord("path", name), 'x');
                AppendMember(tar, name.size() > 99 ? "long.txt" : name, data);
            }
            AppendEnd(tar);
            // Window bits of 15 + 16 make zlib write a gzip header and trailer around the deflate
            // data.
            WriteText(archive, Deflated(std::string(tar.begin(), tar.end()), 15 + 16));
        }
        const Extraction result = Extract(archive, env.root() / "dest");
        EXPECT_FALSE(result.extracted) << c.what;
        // Searched for anywhere in the text, because the archive's path stands before it and the
        // sentence about the long part goes on after "255".
        EXPECT_NE(result.record.failure.find(c.failure), std::string::npos) << c.what << ": " << result.record.failure;
    }
}

}  // namespace
}  // namespace mivra::test
