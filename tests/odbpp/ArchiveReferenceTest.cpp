// Archives of the reference packers read against their own tools: GNU tar
// and bsdtar archives in the ustar, GNU and pax formats (names over 100 and
// over 255 bytes, a name that fills the 100-byte field, empty and 513-byte
// members) list as `tar -tvf` lists them and extract to the tree `tar -x`
// makes; Info-ZIP archives, with and without folder entries, extract to
// the tree and the times `unzip` makes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/odbpp/OdbArchive.h"
#include "app/odbpp/UnzipCommand.h"
#include "tests/odbpp/ArchiveTestSupport.h"

namespace mivra::test {
namespace {

// One listed member: its name, size and kind ('-' file, 'd' folder, or
// the type flag).
struct Listed {
    std::string name;
    uint64_t size;
    char kind;
    bool operator==(const Listed& other) const {
        return name == other.name && size == other.size && kind == other.kind;
    }
};

std::ostream& operator<<(std::ostream& out, const Listed& member) {
    return out << member.kind << " " << member.size << " " << member.name;
}

std::vector<Listed> OurListing(const fs::path& archive) {
    std::vector<Listed> members;
    std::FILE* file = std::fopen(archive.c_str(), "rb");
    if (!file) return members;
    auto stream = std::make_unique<TarStream>();
    SetTarStreamOverFile(*stream, file);
    auto header = std::make_unique<TarHeader>();
    for (;;) {
        const int code = TarReadHeader(stream.get(), header.get());
        if (code != kTarOk) {
            if (code != kTarNullRecord) members.push_back({"error", 0, '!'});
            break;
        }
        const char type = header->type;
        members.push_back({header->name, header->size, type == '0' || type == '\0' ? '-' : type == '5' ? 'd' : type});
        if (TarNext(stream.get()) != kTarOk) {
            members.push_back({"error", 0, '!'});
            break;
        }
    }
    TarClose(stream.get());
    return members;
}

// "-rw-r--r-- owner/group SIZE DATE TIME NAME" lines of GNU tar.
std::vector<Listed> ReferenceListing(const fs::path& archive) {
    std::vector<Listed> members;
    std::istringstream lines(
        RunCommand("tar --quoting-style=literal --numeric-owner -tvf " + Quoted(archive) + " 2>/dev/null").output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string mode, owner, date, time;
        uint64_t size = 0;
        words >> mode >> owner >> size >> date >> time;
        std::string name;
        std::getline(words >> std::ws, name);
        members.push_back({name, size, mode.empty() ? '?' : mode[0]});
    }
    return members;
}

// A tree with every kind of name the formats store differently.
void WriteNamesTree(const fs::path& top, bool over255) {
    const std::string layers = "job/steps/pcb/layers/";
    WriteText(top / (layers + std::string(70, 'l') + "_top") / "features", "UNITS=MM\n");
    WriteText(top / "empty.txt", "");
    WriteText(top / "f513.bin", std::string(513, 'x'));
    // The member name "top/n100/xxx..." fills the 100-byte field exactly.
    WriteText(top / "n100" / std::string(100 - std::string("top/n100/").size(), 'n'), "full field\n");
    WriteText(top / "ümlaut.txt", "utf-8 name\n");
    if (over255)
        WriteText(top / std::string(120, 'a') / std::string(120, 'b') / std::string(60, 'c') / "deep.txt", "long\n");
}

struct TarTool {
    const char* program;
    const char* format;
    const char* option;  // the program's option naming the format
};

// Each tool's archives of both trees, plain and gzip-compressed.
void CompareWithGnuTar(const std::vector<TarTool>& tools) {
    TestEnvironment env;
    for (bool over255 : {false, true}) {
        const fs::path source = env.root() / (over255 ? "long" : "short");
        WriteNamesTree(source / "top", over255);
        for (const TarTool& tool : tools) {
            // ustar holds no name over 255 bytes.
            if (over255 && std::string(tool.format) == "ustar") continue;
            for (const char* compress : {"", "z"}) {
                const std::string what = std::string(tool.program) + " " + tool.format + (*compress ? " gzip" : "") +
                                         (over255 ? " long names" : "");
                const fs::path archive = env.root() / (std::string(tool.program) + "-" + tool.format +
                                                       (over255 ? "-long" : "") + ".tar" + (*compress ? ".gz" : ""));
                ASSERT_TRUE(Shell(std::string(tool.program) + " " + tool.option + " -c" + compress + "f " +
                                  Quoted(archive) + " -C " + Quoted(source) + " top"))
                    << what;
                if (!*compress) {
                    const std::vector<Listed> reference = ReferenceListing(archive);
                    ASSERT_FALSE(reference.empty()) << what;
                    EXPECT_EQ(OurListing(archive), reference) << what;
                }
                const fs::path theirs = FreshFolder(env.root() / "theirs");
                const fs::path ours = FreshFolder(env.root() / "ours");
                ASSERT_TRUE(Shell("tar -xf " + Quoted(archive) + " -C " + Quoted(theirs))) << what;
                ArchiveExtraction extraction;
                EXPECT_TRUE(ExtractArchiveInto(archive.string(), ours.string(), extraction))
                    << what << ": " << extraction.failure;
                EXPECT_EQ(extraction.kind, *compress ? ArchiveKind::Gzip : ArchiveKind::Tar) << what;
                EXPECT_EQ(TreeNames(ours), TreeNames(theirs)) << what;
                EXPECT_EQ(TreeDigest(ours), TreeDigest(theirs)) << what;
            }
        }
    }
}

TEST(ArchiveReference, GnuTarArchivesListAndExtractLikeGnuTar) {
    CompareWithGnuTar(
        {{"tar", "ustar", "--format=ustar"}, {"tar", "gnu", "--format=gnu"}, {"tar", "pax", "--format=pax"}});
}

TEST(ArchiveReference, BsdtarArchivesListAndExtractLikeGnuTar) {
    if (!HaveProgram("bsdtar")) GTEST_SKIP() << "bsdtar (libarchive-tools) is not installed";
    CompareWithGnuTar({{"bsdtar", "ustar", "--format ustar"},
                       {"bsdtar", "gnu", "--format gnutar"},
                       {"bsdtar", "pax", "--format pax"}});
}

TEST(ArchiveReference, ZipArchivesExtractLikeUnzip) {
    if (!HaveProgram("zip") || !HaveProgram("unzip")) GTEST_SKIP() << "zip and unzip (Info-ZIP) are not installed";
    TestEnvironment env;
    const fs::path source = env.root() / "source";
    WriteNamesTree(source / "top", true);
    WriteText(source / "top" / "random.bin",
              std::string(reinterpret_cast<const char*>(RandomBytes(70000, 7).data()), 70000));
    // Even seconds: a zip member's own time has a resolution of two.
    ASSERT_TRUE(Shell("find " + Quoted(source) + " -exec touch -h -d '2023-05-06 07:08:10' {} +"));
    for (const char* options : {"-qr", "-qrD"}) {
        const fs::path archive = env.root() / (std::string("top") + options + ".zip");
        ASSERT_TRUE(Shell("cd " + Quoted(source) + " && zip " + options + " " + Quoted(archive) + " top"));
        const fs::path theirs = FreshFolder(env.root() / "theirs");
        const fs::path ours = FreshFolder(env.root() / "ours");
        ASSERT_TRUE(Shell("unzip -q " + Quoted(archive) + " -d " + Quoted(theirs))) << options;
        ArchiveExtraction extraction;
        EXPECT_TRUE(ExtractZipInto(archive.string(), ours.string(), extraction)) << options << extraction.failure;
        EXPECT_EQ(TreeNames(ours), TreeNames(theirs)) << options;
        EXPECT_EQ(TreeDigest(ours), TreeDigest(theirs)) << options;
        for (const auto& entry : fs::recursive_directory_iterator(theirs)) {
            if (!entry.is_regular_file()) continue;
            struct stat mine, reference;
            ASSERT_EQ(stat((ours / fs::relative(entry.path(), theirs)).c_str(), &mine), 0);
            ASSERT_EQ(stat(entry.path().c_str(), &reference), 0);
            EXPECT_EQ(mine.st_mtime, reference.st_mtime) << entry.path();
        }
    }
}

}  // namespace
}  // namespace mivra::test
