/*
 * Checks the exporter's utility functions one by one against real files in a temporary tree: text
 * conversion, run ids, bounded reads, create-once writing, link refusal, hashing, version fields
 * and matrix records. Most checks go through ErrorOf, which turns a call into its exception text
 * or "passed", so a changed message breaks a test just as a changed result does. The table-driven
 * tests put a value or an error text in the same result column. The fixture supplies a fresh root
 * folder, and WriteWhole fills it without using the functions under test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "exporters/cadstar/CadstarUtil.h"
#include "tests/cadstar/CadstarTestSupport.h"
#include "tests/cadstar/PeFixture.h"
#include "tests/support/TestEnvironment.h"

namespace cadstar_util_test {

namespace fs = std::filesystem;
using cadstar_test_support::ErrorOf;
using cadstar_test_support::ReadWhole;

// Replaces an existing file and closes it before returning. It doesn't create parent folders and
// reports no failure, so the folder has to exist already.
void WriteWhole(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class CadstarUtilTest : public ::testing::Test {
protected:
    mivra::test::TestEnvironment env_;
    fs::path root() const { return env_.root(); }
};

// Strict means that malformed text throws in both directions instead of being replaced or dropped.
TEST_F(CadstarUtilTest, ConversionsAreStrict) {
    EXPECT_EQ(cadstar::ToUtf8(u""), "");
    EXPECT_EQ(cadstar::FromUtf8(""), u"");
    // Covers each UTF-8 length: the characters take 1, 2, 3, 4 and 1 bytes, 11 in all, from 6
    // UTF-16 units, because the fourth character needs a surrogate pair.
    const std::u16string mixed = u"a\u00E9\u20AC\U0001F600z";
    EXPECT_EQ(cadstar::ToUtf8(mixed), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    EXPECT_EQ(cadstar::FromUtf8(cadstar::ToUtf8(mixed)), mixed);
    // A high surrogate with nothing after it, then a low surrogate with no high one before it.
    EXPECT_EQ(ErrorOf([] { cadstar::ToUtf8(std::u16string(1, char16_t(0xD800))); }), "Invalid Unicode");
    EXPECT_EQ(ErrorOf([] { cadstar::ToUtf8(u"x" + std::u16string(1, char16_t(0xDC00))); }), "Invalid Unicode");
    // In order: an overlong form of zero, an encoded surrogate, a value just above U+10FFFF, a
    // sequence cut short, a lone continuation byte, and a byte that can't occur in UTF-8.
    for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "a\xFF"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ErrorOf([bad] { cadstar::FromUtf8(bad); }), "Invalid UTF-8");
    }
}

TEST_F(CadstarUtilTest, DataFolderRunIdAndOwnPath) {
    EXPECT_EQ(cadstar::DataFolder(), (env_.dataHome() / "Torvane" / "CadstarOdbExport").string());
    EXPECT_EQ(cadstar::ExecutablePath(), fs::read_symlink("/proc/self/exe").string());
    std::string first = cadstar::NewRunId();
    std::string second = cadstar::NewRunId();
    EXPECT_NE(first, second);
    for (const std::string& id : {first, second}) {
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{32}"))) << id;
        EXPECT_TRUE(cadstar::IsRunIdentifier(id));
    }
    // Has the right length of 32, so only its lower-case digits can make it fail. The next two use
    // valid digits with lengths of 31 and 33.
    EXPECT_FALSE(cadstar::IsRunIdentifier("0123456789abcdef0123456789ABCDEF"));
    EXPECT_FALSE(cadstar::IsRunIdentifier(first.substr(1)));
    EXPECT_FALSE(cadstar::IsRunIdentifier(first + "0"));
}

TEST_F(CadstarUtilTest, BoundedReadEdges) {
    WriteWhole(root() / "ten", std::string(10, 'x'));
    WriteWhole(root() / "empty", "");
    // Opening a pipe for a plain blocking read waits for a writer, and there is none here. The
    // read must refuse it without hanging.
    ASSERT_EQ(mkfifo((root() / "fifo").c_str(), 0600), 0);
    struct Row {
        const char* name;
        std::uint64_t max;
        const char* result;
    };
    // The limit is inclusive: ten bytes pass with 10 and fail with 9, and an empty file passes
    // even with 0. A missing file, a pipe and a folder (".") share one message.
    const Row rows[] = {
        {"ten", 10, "xxxxxxxxxx"},           {"ten", 9, "Invalid file size"},  {"empty", 0, ""},
        {"missing", 10, "Cannot read file"}, {"fifo", 10, "Cannot read file"}, {".", 10, "Cannot read file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.max));
        std::string got;
        std::string error = ErrorOf([&] { got = cadstar::ReadFileBounded((root() / row.name).string(), row.max); });
        // The result column holds the expected content when the call passed and the expected error
        // otherwise.
        EXPECT_EQ(error == "passed" ? got : error, row.result);
    }
}

// Both functions refuse an existing target and leave its content alone. WriteNewFile also doesn't
// create a missing parent folder.
TEST_F(CadstarUtilTest, NewFilesAreWrittenOnceAndPublishedWithoutReplacing) {
    const fs::path file = root() / "new.txt";
    cadstar::WriteNewFile(file.string(), "first");
    EXPECT_EQ(ReadWhole(file), "first");
    EXPECT_EQ(ErrorOf([&] { cadstar::WriteNewFile(file.string(), "second"); }), "Cannot create new file");
    EXPECT_EQ(ReadWhole(file), "first");
    EXPECT_EQ(ErrorOf([&] { cadstar::WriteNewFile((root() / "no" / "x").string(), "x"); }), "Cannot create new file");

    const fs::path target = root() / "worker-pid.txt";
    cadstar::PublishFile(target.string(), "4242");
    EXPECT_EQ(ReadWhole(target), "4242");
    EXPECT_EQ(ErrorOf([&] { cadstar::PublishFile(target.string(), "999"); }), "Cannot publish new result");
    EXPECT_EQ(ReadWhole(target), "4242");
    // A refused publish leaves its temporary file behind with the new content, while the
    // successful one leaves none. Exactly one leftover holding "999" proves both.
    int leftovers = 0;
    for (const auto& entry : fs::directory_iterator(root())) {
        std::string name = entry.path().filename().string();
        if (std::regex_match(name, std::regex("worker-pid\\.txt\\.[0-9A-F]{32}\\.tmp"))) {
            ++leftovers;
            EXPECT_EQ(ReadWhole(entry.path()), "999");
        }
    }
    EXPECT_EQ(leftovers, 1);
}

// A link is refused anywhere in the path, as an ancestor or as the last part. Parts that don't
// exist yet are accepted, so a path can be checked before it is created.
TEST_F(CadstarUtilTest, LinkedAncestorIsRefusedAndMissingTailPasses) {
    fs::create_directories(root() / "real" / "inner");
    WriteWhole(root() / "real" / "inner" / "file.txt", "data");
    fs::create_directory_symlink(root() / "real", root() / "link");
    const fs::path throughLink = root() / "link" / "inner" / "file.txt";
    // The file itself is an ordinary one; only the folder "link" above it is a symbolic link.
    EXPECT_EQ(ErrorOf([&] { cadstar::AbsolutePathNoReparse(throughLink.string()); }), "Symbolic link is not allowed");
    EXPECT_EQ(ErrorOf([&] { cadstar::ReadFileBounded(throughLink.string(), 100); }), "Symbolic link is not allowed");
    EXPECT_EQ(ErrorOf([&] { cadstar::AbsolutePathNoReparse((root() / "real" / "not" / "yet" / "x").string()); }),
              "passed");
    // A ".." part is no reason to refuse a path when no link is involved.
    EXPECT_EQ(ErrorOf([&] { cadstar::AbsolutePathNoReparse((root() / "real" / "inner" / ".." / "inner").string()); }),
              "passed");
    fs::create_symlink(root() / "real" / "inner" / "file.txt", root() / "file-link");
    EXPECT_EQ(ErrorOf([&] { cadstar::RequireNativeFile((root() / "file-link").string(), false); }),
              "Symbolic link is not allowed");
}

// The second argument decides whether an empty file is refused. A folder or a missing file fails
// even when it is false, with the same message as an empty one.
TEST_F(CadstarUtilTest, NativeFileRequirement) {
    WriteWhole(root() / "empty", "");
    WriteWhole(root() / "full", "x");
    EXPECT_EQ(ErrorOf([&] { cadstar::RequireNativeFile((root() / "empty").string(), false); }), "passed");
    EXPECT_EQ(ErrorOf([&] { cadstar::RequireNativeFile((root() / "empty").string(), true); }),
              "Missing/empty native data");
    EXPECT_EQ(ErrorOf([&] { cadstar::RequireNativeFile((root() / "full").string(), true); }), "passed");
    EXPECT_EQ(ErrorOf([&] { cadstar::RequireNativeFile(root().string(), false); }), "Missing/empty native data");
    EXPECT_EQ(ErrorOf([&] { cadstar::RequireNativeFile((root() / "none").string(), false); }),
              "Missing/empty native data");
}

TEST_F(CadstarUtilTest, DigestEqualsSha256sumInUpperCase) {
    std::string big;
    // The largest product, 199,999 times 7919, is about 1.58 billion and still fits a 32-bit int;
    // a much longer file would overflow it. The bytes start 0x00, 0xEF and repeat every 256.
    for (int i = 0; i < 200'000; ++i) big += static_cast<char>((i * 7919) & 0xFF);  // more than three pieces
    WriteWhole(root() / "big.bin", big);
    WriteWhole(root() / "empty.bin", "");
    // This is the well-known SHA-256 of empty input, so an empty file is hashed and not refused.
    EXPECT_EQ(cadstar::Sha256File((root() / "empty.bin").string()),
              "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    // An independent program supplies the expected digest. The tr call raises its letters to upper
    // case, as Sha256File returns them; the quotes keep a path with spaces together.
    std::string command = "sha256sum '" + (root() / "big.bin").string() + "' | tr a-f A-F";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[200] = {};
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
    pclose(pipe);
    // sha256sum prints the file name after the digest, so only the first 64 characters are
    // compared.
    EXPECT_EQ(cadstar::Sha256File((root() / "big.bin").string()), std::string(line, 64));
    EXPECT_EQ(ErrorOf([&] { cadstar::Sha256File((root() / "none").string()); }), "Cannot hash file");
}

TEST_F(CadstarUtilTest, VersionFieldOfTheFirstTranslation) {
    using namespace pe_fixture;
    // Writes a library with the given resources below the root and returns its path.
    auto library = [&](const std::string& name, const std::vector<Resource>& resources) {
        WriteWhole(root() / name, BuildResourceLibrary(resources));
        return (root() / name).string();
    };
    // The translation list names 0x407 first, while the string tables are stored with the English
    // one first. Getting "CADSTAR" instead of "English" shows that the list decides, not the order
    // of the tables.
    std::string two = library(
        "two.exe", {{16,
                     1,
                     {},
                     0x409,
                     VersionResource({{0x407, 0x04E4}, {0x409, 0x04B0}},
                                     {{u"040904B0", {{u"ProductName", u"English"}, {u"FileVersion", u"2.0"}}},
                                      {u"040704e4", {{u"ProductName", u"CADSTAR"}, {u"FileVersion", u"21.0.0.0"}}}}),
                     {},
                     false}});
    EXPECT_EQ(cadstar::ReadVersionField(two, "ProductName"), "CADSTAR");
    EXPECT_EQ(cadstar::ReadVersionField(two, "FileVersion"), "21.0.0.0");
    EXPECT_EQ(ErrorOf([&] { cadstar::ReadVersionField(two, "OriginalFilename"); }), "Missing identity field");

    // There is a string table with a ProductName but an empty translation list. The lookup must
    // fail and not fall back to the table.
    std::string none = library(
        "none.exe", {{16, 1, {}, 0x409, VersionResource({}, {{u"040904b0", {{u"ProductName", u"X"}}}}), {}, false}});
    EXPECT_EQ(ErrorOf([&] { cadstar::ReadVersionField(none, "ProductName"); }), "Missing metadata language");
    std::string empty = library("empty.exe", {});
    EXPECT_EQ(ErrorOf([&] { cadstar::ReadVersionField(empty, "ProductName"); }), "Missing executable metadata");
    // A file that is no Windows library at all gives the same error as a library without a version
    // resource.
    EXPECT_EQ(ErrorOf([] { cadstar::ReadVersionField("/bin/sh", "ProductName"); }), "Missing executable metadata");
}

// Covers reading one KEY=value line from a matrix record, and then the check on names taken from
// such records.
TEST_F(CadstarUtilTest, MatrixFieldsAndNames) {
    struct Row {
        const char* record;
        const char* key;
        const char* result;
    };
    // The key must match exactly, including case: STEPS doesn't answer for STEP, and a space
    // before "=" spoils the match. Blanks before the key and around the value are dropped, so "
    // NAME=pcb \r" gives "pcb". Only the first "=" splits the line, the first matching line wins,
    // and an empty value is returned as empty and not reported as missing.
    const Row rows[] = {
        {"STEP {\n  NAME=pcb \r\n}", "NAME", "pcb"},
        {"STEP {\n}", "NAME", "Missing matrix field NAME"},
        {"STEPS=1\nSTEP=2\n", "STEP", "2"},
        {"STEPS=1\n", "STEP", "Missing matrix field STEP"},
        {"NAME =x\n", "NAME", "Missing matrix field NAME"},
        {"name=x\n", "NAME", "Missing matrix field NAME"},
        {"\tNAME=\t\n", "NAME", ""},
        {"NAME=a=b", "NAME", "a=b"},
        {"NAME=first\nNAME=second", "NAME", "first"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.record);
        std::string value;
        std::string error = ErrorOf([&] { value = cadstar::ReadMatrixField(row.record, row.key); });
        EXPECT_EQ(error == "passed" ? value : error, row.result);
    }
    // An accepted name comes back unchanged, with its inner space and its case kept.
    EXPECT_EQ(cadstar::CheckMatrixName("top layer"), "top layer");
    EXPECT_EQ(cadstar::CheckMatrixName("TOP"), "TOP");
    // Separators, the colon and control characters are refused as unsafe; ".." and the empty name
    // contain none of these and get their own message.
    EXPECT_EQ(ErrorOf([] { cadstar::CheckMatrixName("a:b"); }), "Unsafe matrix name");
    EXPECT_EQ(ErrorOf([] { cadstar::CheckMatrixName("a\\b"); }), "Unsafe matrix name");
    EXPECT_EQ(ErrorOf([] { cadstar::CheckMatrixName("a/b"); }), "Unsafe matrix name");
    EXPECT_EQ(ErrorOf([] { cadstar::CheckMatrixName("a\x1F"); }), "Unsafe matrix name");
    EXPECT_EQ(ErrorOf([] { cadstar::CheckMatrixName(".."); }), "Invalid matrix name");
    EXPECT_EQ(ErrorOf([] { cadstar::CheckMatrixName(""); }), "Invalid matrix name");
}

}  // namespace cadstar_util_test
