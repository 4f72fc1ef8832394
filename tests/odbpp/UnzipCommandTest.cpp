// The zip extraction routine's command line: the archive found without its
// ".zip", names with and without the UTF-8 flag, folders that have no entry
// of their own, overwriting, one member, extraction without paths, member
// times, and a failing member reported with its file removed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "app/odbpp/UnzipCommand.h"
#include "tests/odbpp/ArchiveTestSupport.h"

namespace mivra::test {
namespace {

int Unzip(std::vector<std::string> arguments, ArchiveExtraction* extraction = nullptr) {
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    return UnzipCommand(static_cast<int>(pointers.size()), pointers.data(), extraction);
}

int64_t ModificationTime(const fs::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtime) : -1;
}

TEST(UnzipCommand, NamesFoldersAndOverwriting) {
    const fs::path& archives = GeneratedArchives();
    if (archives.empty()) GTEST_SKIP() << "python3 could not write the archives";
    TestEnvironment env;
    const fs::path destination = env.root() / "dest";
    fs::create_directories(destination);
    // An older file of the same name is replaced.
    WriteText(destination / "Maß" / "Größe.txt", "older and longer\n");
    // The archive is found when ".zip" is left off its name.
    const std::string withoutSuffix = (archives / "names").string();
    ASSERT_EQ(Unzip({"", "-x", withoutSuffix, "-d", destination.string()}), 0);
    // Neither folder has an entry of its own; "Maß/Größe.txt" carries no
    // UTF-8 flag and is Windows-1252.
    EXPECT_EQ(TreeNames(destination), (std::vector<std::string>{"Maß/", "Maß/Größe.txt", "Ünïcode/", "Ünïcode/ß.txt"}));
    EXPECT_EQ(ReadText(destination / "Maß" / "Größe.txt"), "1252\n");
    EXPECT_EQ(ReadText(destination / "Ünïcode" / "ß.txt"), "utf-8\n");
    // The member's time (6 May 2023, 07:08:10, local) as modification time.
    std::tm local{};
    local.tm_year = 123;
    local.tm_mon = 4;
    local.tm_mday = 6;
    local.tm_hour = 7;
    local.tm_min = 8;
    local.tm_sec = 10;
    local.tm_isdst = -1;
    EXPECT_EQ(ModificationTime(destination / "Ünïcode" / "ß.txt"), static_cast<int64_t>(std::mktime(&local)));

    // One member; a missing member; without paths; listing writes nothing.
    const fs::path one = env.root() / "one";
    fs::create_directories(one);
    EXPECT_EQ(Unzip({"", withoutSuffix + ".zip", "Ünïcode/ß.txt", "-d", one.string()}), 0);
    EXPECT_EQ(TreeNames(one), (std::vector<std::string>{"Ünïcode/", "Ünïcode/ß.txt"}));
    EXPECT_EQ(Unzip({"", withoutSuffix + ".zip", "missing.txt", "-d", one.string()}), kUnzipMemberNotFound);
    const fs::path flat = env.root() / "flat";
    fs::create_directories(flat);
    EXPECT_EQ(Unzip({"", "-E", withoutSuffix, "-d", flat.string()}), 0);
    EXPECT_EQ(TreeNames(flat), (std::vector<std::string>{"Größe.txt", "ß.txt"}));
    const fs::path listed = env.root() / "listed";
    fs::create_directories(listed);
    EXPECT_EQ(Unzip({"", "-l", withoutSuffix, "-d", listed.string()}), 0);
    EXPECT_TRUE(fs::is_empty(listed));

    // Only the program name; no archive; no extraction folder.
    EXPECT_EQ(Unzip({""}), 0);
    EXPECT_EQ(Unzip({"", "-x", (env.root() / "missing").string(), "-d", destination.string()}), kUnzipCannotOpen);
    EXPECT_EQ(Unzip({"", "-x", withoutSuffix, "-d", (env.root() / "nowhere").string()}), kUnzipCannotOpen);
}

TEST(UnzipCommand, FailingMemberIsReportedAndRemoved) {
    const fs::path& archives = GeneratedArchives();
    if (archives.empty()) GTEST_SKIP() << "python3 could not write the archives";
    if (!HaveProgram("unzip")) GTEST_SKIP() << "unzip (Info-ZIP) is not installed";
    TestEnvironment env;
    const fs::path archive = archives / "zip-crc.zip";
    // Info-ZIP's test finds the damage too.
    EXPECT_FALSE(Shell("unzip -t " + Quoted(archive)));
    const fs::path destination = env.root() / "dest";
    fs::create_directories(destination);
    ArchiveExtraction extraction;
    EXPECT_EQ(Unzip({"", "-x", archive.string(), "-d", destination.string()}, &extraction), -105);
    EXPECT_EQ(extraction.failure, "bad.txt: zip member CRC mismatch");
    EXPECT_EQ(TreeNames(destination), std::vector<std::string>{"ok.txt"});
    // Asked for alone, the member fails as well.
    EXPECT_EQ(Unzip({"", archive.string(), "bad.txt", "-d", destination.string()}), 1);
    EXPECT_EQ(TreeNames(destination), std::vector<std::string>{"ok.txt"});
}

}  // namespace
}  // namespace mivra::test
