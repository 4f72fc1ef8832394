/*
 * Checks the scanner that judges a KiCad settings file and the edit that switches the API server
 * on in it. The scanner is run directly on texts, while the read and edit functions work on real
 * files in temporary folders. Successful edits are compared byte by byte, because everything
 * outside the inserted or replaced text has to survive. The tests also look at the backup and
 * count the folder's entries, so a leftover temporary file shows up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bridges/KiCadConfigFile.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using mivra::test::ReadFileBytes;
using mivra::test::WriteFileBytes;

namespace kicad_config_file_test {

constexpr const char* kMalformed = "The KiCad configuration file contains malformed JSON.";

bool Accepts(const std::string& text) {
    torvane::kicad::ConfigScanner scanner(text);
    return scanner.ScanDocument();
}

// Every file of the JSON test set: y_ (JSON objects) and x_ (the scanner's
// documented leniencies: loose numbers, a byte-order mark) are accepted, n_
// is refused.
TEST(KiCadConfigFile, ScannerFollowsTheJsonTestSet) {
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(mivra::test::TestDataPath("bridges/json"))) {
        const std::string name = entry.path().filename().string();
        const char kind = name[0];
        // Any letter but n would count as "accepted" below, so a misnamed file has to stop the
        // test here.
        ASSERT_TRUE(kind == 'y' || kind == 'n' || kind == 'x') << name;
        EXPECT_EQ(Accepts(ReadFileBytes(entry.path())), kind != 'n') << name;
        ++files;
    }
    // Without a lower bound, an empty or incomplete data folder would pass unnoticed.
    EXPECT_GT(files, 60);
}

// The outer object counts as one level: depth 3 gives {"a":[[]]}, one object and two arrays. The
// depth must be at least 1, since a negative count would turn into a huge string length.
std::string Nested(int depth) {
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(KiCadConfigFile, NestingBeyondTheLimitIsMalformedWithoutCrashing) {
    // The limit is inclusive: a document of exactly that depth is accepted, one more level is
    // refused.
    EXPECT_TRUE(Accepts(Nested(torvane::kicad::kMaxConfigNestingDepth)));
    EXPECT_FALSE(Accepts(Nested(torvane::kicad::kMaxConfigNestingDepth + 1)));

    mivra::test::TestEnvironment env;
    const fs::path file = env.root() / "kicad_common.json";
    // Deep enough to endanger the stack of a scanner that recursed without a limit. Reading and
    // editing must both end in the ordinary malformed message instead.
    WriteFileBytes(file, Nested(200000));
    bool enabled = true, present = true;
    std::string message;
    EXPECT_FALSE(torvane::kicad::ReadApiServerState(file.string(), enabled, present, message));
    EXPECT_EQ(message, kMalformed);
    std::string backup;
    EXPECT_FALSE(torvane::kicad::EnableApiServerInFile(file.string(), backup, message));
    EXPECT_EQ(message, kMalformed);
    EXPECT_TRUE(backup.empty());
}

// The file a real KiCad 6 wrote (no "api" member): the edit adds exactly
// api.enable_server = true before the closing brace, every byte in front of
// it stays, and the backup holds the original.
TEST(KiCadConfigFile, RealKiCadFileGetsOnlyTheApiMemberAdded) {
    mivra::test::TestEnvironment env;
    const fs::path original = mivra::test::TestDataPath("bridges/kicad/kicad_common.json");
    const fs::path file = env.root() / "kicad_common.json";
    fs::copy_file(original, file);
    const std::string before = ReadFileBytes(original);

    std::string backup, message;
    ASSERT_TRUE(torvane::kicad::EnableApiServerInFile(file.string(), backup, message)) << message;
    EXPECT_EQ(message, "");
    EXPECT_EQ(ReadFileBytes(backup), before);
    EXPECT_EQ(backup.rfind(file.string() + ".before-lon-vex-", 0), 0u) << backup;

    const std::string after = ReadFileBytes(file);
    // The last closing brace is that of the top-level object, and the new member goes directly in
    // front of it.
    const size_t insertion = before.rfind('}');
    // The leading comma is needed because the object already has members; the line end at its
    // close keeps the final brace on a line of its own.
    const std::string inserted = ",\n  \"api\": {\n    \"enable_server\": true\n  }\n";
    EXPECT_EQ(after, before.substr(0, insertion) + inserted + before.substr(insertion));
    const mivra::test::CommandResult prefix = mivra::test::RunCommand(
        "cmp -n " + std::to_string(insertion) + " '" + original.string() + "' '" + file.string() + "' 2>&1");
    EXPECT_EQ(prefix.exitCode, 0) << prefix.output;

    // With -n, jq reads the original through input, sets the member and compares the result with
    // the edited file. --slurpfile wraps the documents of a file in an array, hence $edited[0].
    // This compares parsed values, where the check above compares bytes.
    const mivra::test::CommandResult jq = mivra::test::RunCommand(
        "jq -S --slurpfile edited '" + file.string() + "' -n '(input | .api.enable_server = true) == $edited[0]' '" +
        original.string() + "' 2>&1");
    if (jq.exitCode == 127 || jq.output.find("not found") != std::string::npos) GTEST_SKIP() << "jq is not installed";
    EXPECT_EQ(jq.output, "true\n");

    // Both flags start as false, so the true values below must come from the call.
    bool enabled = false, present = false;
    ASSERT_TRUE(torvane::kicad::ReadApiServerState(file.string(), enabled, present, message)) << message;
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(present);
}

TEST(KiCadConfigFile, MinimalEdits) {
    struct Case {
        const char* what;
        std::string before;
        std::string after;  // empty: the file stays and no backup is made
    };
    const Case cases[] = {
        {"false becomes true, BOM and CR LF kept", "\xEF\xBB\xBF{\r\n \"api\" : { \"enable_server\" :false }\r\n}\r\n",
         "\xEF\xBB\xBF{\r\n \"api\" : { \"enable_server\" :true }\r\n}\r\n"},
        {"member appended to api", "{\"api\": {\"x\": 1\n  }}",
         "{\"api\": {\"x\": 1\n  ,\n    \"enable_server\": true\n  }}"},
        {"member put into an empty api", "{\"api\": {}}", "{\"api\": {\n    \"enable_server\": true\n  }}"},
        {"api added after a line end", "{\n  \"a\": 1\n}\n",
         "{\n  \"a\": 1\n,\n  \"api\": {\n    \"enable_server\": true\n  }\n}\n"},
        {"api added to an empty object", "{}", "{\n  \"api\": {\n    \"enable_server\": true\n  }\n}"},
        {"deeper enable_server does not count", "{\"api\": {\"n\": {\"enable_server\": true}}}",
         "{\"api\": {\"n\": {\"enable_server\": true},\n    \"enable_server\": true\n  }}"},
        {"top-level enable_server does not count", "{\"enable_server\": true}",
         "{\"enable_server\": true,\n  \"api\": {\n    \"enable_server\": true\n  }\n}"},
        {"escaped key is not api", "{\"\\u0061pi\": {\"enable_server\": true}}",
         "{\"\\u0061pi\": {\"enable_server\": true},\n  \"api\": {\n    \"enable_server\": true\n  }\n}"},
        {"already on", "{\"api\":{\"enable_server\":true}}", ""},
        {"of repeated api members the last counts", "{\"api\":{\"enable_server\":true},\"api\":{}}",
         "{\"api\":{\"enable_server\":true},\"api\":{\n    \"enable_server\": true\n  }}"},
        {"the last api member is the one switched on",
         "{\"api\":{\"enable_server\":false},\"api\":{\"enable_server\":false}}",
         "{\"api\":{\"enable_server\":false},\"api\":{\"enable_server\":true}}"},
        {"within api the last enable_server counts", "{\"api\":{\"enable_server\":true,\"enable_server\":false}}",
         "{\"api\":{\"enable_server\":true,\"enable_server\":true}}"},
    };
    for (const Case& c : cases) {
        // A new environment for each row gives an empty folder, on which the entry count at the
        // end relies.
        mivra::test::TestEnvironment env;
        const fs::path folder = env.root() / "kicad";
        const fs::path file = folder / "kicad_common.json";
        fs::create_directories(folder);
        WriteFileBytes(file, c.before);
        std::string backup, message;
        ASSERT_TRUE(torvane::kicad::EnableApiServerInFile(file.string(), backup, message)) << c.what << message;
        EXPECT_EQ(ReadFileBytes(file), c.after.empty() ? c.before : c.after) << c.what;
        // The backup path is empty exactly when nothing had to be changed.
        EXPECT_EQ(backup.empty(), c.after.empty()) << c.what;
        if (!backup.empty()) {
            EXPECT_EQ(ReadFileBytes(backup), c.before) << c.what;
        }
        // One entry is the settings file alone, two are the file and its backup.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), c.after.empty() ? 1 : 2)
            << c.what << ": no temporary file stays";
    }
}

TEST(KiCadConfigFile, RefusedFilesStayUnchanged) {
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // Only true and false are valid for enable_server; other types count as malformed, while an
    // api that is no object has its own message. The row with api null and a trailing comma has
    // both faults and reports the malformed JSON, so the whole document is scanned before the type
    // of api is judged. A null in the last api is refused even though an earlier one is in order.
    const Case cases[] = {
        {"enable_server as number", "{\"api\":{\"enable_server\":1}}", kMalformed},
        {"enable_server as text", "{\"api\":{\"enable_server\":\"true\"}}", kMalformed},
        {"enable_server as null", "{\"api\":{\"enable_server\":null}}", kMalformed},
        {"api as array", "{\"api\":[]}", "The KiCad API configuration has an unexpected format."},
        {"api as null", "{\"api\":null}", "The KiCad API configuration has an unexpected format."},
        {"last api as null", "{\"api\":{\"enable_server\":true},\"api\":null}",
         "The KiCad API configuration has an unexpected format."},
        {"malformed before the api check", "{\"api\":null,}", kMalformed},
        {"trailing comma", "{\"a\":1,}", kMalformed},
        {"comment", "{\"a\":1 /* c */}", kMalformed},
    };
    for (const Case& c : cases) {
        mivra::test::TestEnvironment env;
        const fs::path folder = env.root() / "kicad";
        const fs::path file = folder / "kicad_common.json";
        fs::create_directories(folder);
        WriteFileBytes(file, c.text);
        // The outputs start with the opposite of what is expected, so a refusal has to reset the
        // flags and the backup path rather than leave them.
        bool enabled = true, present = true;
        std::string backup = "x", message;
        EXPECT_FALSE(torvane::kicad::ReadApiServerState(file.string(), enabled, present, message)) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_FALSE(enabled || present) << c.what;
        EXPECT_FALSE(torvane::kicad::EnableApiServerInFile(file.string(), backup, message)) << c.what;
        // Reading and editing must refuse the same file with the same message.
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(backup, "") << c.what;
        EXPECT_EQ(ReadFileBytes(file), c.text) << c.what;
        // A refused edit leaves neither a backup nor a temporary file.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << c.what;
    }
}

TEST(KiCadConfigFile, ReadsUpToSixteenMebibytes) {
    mivra::test::TestEnvironment env;
    const fs::path file = env.root() / "kicad_common.json";
    // The frame takes 8 bytes, 6 for {"a":" and 2 for "}, so the file has exactly the largest size
    // allowed.
    std::string text = "{\"a\":\"" + std::string(torvane::kicad::kMaxConfigurationBytes - 8, 'x') + "\"}";
    ASSERT_EQ(text.size(), torvane::kicad::kMaxConfigurationBytes);
    WriteFileBytes(file, text);
    bool enabled, present;
    std::string message;
    EXPECT_TRUE(torvane::kicad::ReadApiServerState(file.string(), enabled, present, message)) << message;
    // Index 6 is just behind the opening quote, so the text stays valid JSON and is one byte too
    // long. The refusal can then come only from the size, and is reported as a read error, not as
    // malformed JSON.
    text.insert(6, "x");
    WriteFileBytes(file, text);
    EXPECT_FALSE(torvane::kicad::ReadApiServerState(file.string(), enabled, present, message));
    EXPECT_EQ(message, "Cannot read the KiCad configuration file.");
    EXPECT_FALSE(torvane::kicad::ReadApiServerState((env.root() / "missing").string(), enabled, present, message));
    EXPECT_EQ(message, "Cannot read the KiCad configuration file.");
    // The path of a folder is refused as well.
    EXPECT_FALSE(torvane::kicad::ReadApiServerState(env.root().string(), enabled, present, message));
}

// A run stopped after its backup, run again within the same second or
// later: the backup of these bytes is taken again, none is added; another
// file under the dated name keeps its bytes and the backup takes a number.
TEST(KiCadConfigFile, ABackupIsMadeOnceAndNeverOverAnotherFile) {
    mivra::test::TestEnvironment env;
    const fs::path folder = env.root() / "kicad" / "10.0";
    fs::create_directories(folder);
    const fs::path file = folder / "kicad_common.json";
    const std::string text = "{\"api\":{\"enable_server\":false}}";
    // Lists every entry except the settings file, so leftovers of any kind enter the counts below.
    // Sorting is needed because a directory iterator promises no order.
    auto backups = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path() != file) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    WriteFileBytes(file, text);
    const time_t now = ::time(nullptr);
    // Takes the dated names of this second and the next two, so the edit meets an occupied name
    // even if the clock moves on meanwhile. The content differs from the settings text, so none of
    // these files can pass for its backup.
    for (time_t t = now; t < now + 3; ++t) WriteFileBytes(torvane::kicad::DatedBackupPath(file.string(), t), "old");
    std::string backup, message;
    ASSERT_TRUE(torvane::kicad::EnableApiServerInFile(file.string(), backup, message)) << message;
    EXPECT_EQ(ReadFileBytes(backup), text);
    EXPECT_EQ(ReadFileBytes(torvane::kicad::DatedBackupPath(file.string(), now)), "old");
    EXPECT_NE(ReadFileBytes(file), text);
    // Three old files and the one new backup.
    EXPECT_EQ(backups().size(), 4u);

    // The edit undone as a killed run leaves it: the same backup is taken.
    WriteFileBytes(file, text);
    std::string again;
    ASSERT_TRUE(torvane::kicad::EnableApiServerInFile(file.string(), again, message)) << message;
    // The existing backup already holds these bytes, so its path is returned again and the count
    // stays at four.
    EXPECT_EQ(again, backup);
    EXPECT_EQ(backups().size(), 4u) << "no second backup of the same bytes";
    for (const std::string& name : backups()) EXPECT_EQ(name.find(".~"), std::string::npos) << name;
}

}  // namespace kicad_config_file_test
