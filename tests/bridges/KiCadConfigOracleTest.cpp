// The settings scanner and the API edit against an independent JSON parser
// (nlohmann-json, the parser KiCad itself reads its settings with): the
// verdicts on the JSON test set, and generated KiCad-like settings files
// whose edited form must parse to the original with api.enable_server = true
// (with repeated members read as the parser reads them: the last one wins).

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/bridges/KiCadConfigFile.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define KICAD_ORACLE_HAS_NLOHMANN 1
#endif

namespace fs = std::filesystem;

namespace kicad_config_oracle_test {

#ifdef KICAD_ORACLE_HAS_NLOHMANN

// nlohmann's verdict: one JSON document whose top-level value is an object.
bool OracleAcceptsObject(const std::string& text) {
    try {
        return nlohmann::json::parse(text).is_object();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// y_ files: both accept; n_ files: both refuse.  The differences are each
// side's known leniencies: the x_ files are the scanner's (all but the
// byte-order mark, which the parser skips too), and the parser ends a
// document at a NUL byte, so it takes the n_ file with one after the object.
TEST(KiCadConfigOracle, VerdictsOnTheJsonTestSetMatchAStrictParser) {
    int compared = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(mivra::test::TestDataPath("bridges/json"))) {
        const std::string name = entry.path().filename().string();
        const std::string text = mivra::test::ReadFileBytes(entry.path());
        torvane::kicad::ConfigScanner scanner(text);
        const bool scanned = scanner.ScanDocument();
        const bool oracle = OracleAcceptsObject(text);
        if (name == "n_structure_null_byte_outside.json") {
            EXPECT_TRUE(oracle && !scanned) << name;
        } else if (name[0] == 'x' && name != "x_structure_utf8_bom.json") {
            EXPECT_TRUE(scanned && !oracle) << name;
        } else {
            EXPECT_EQ(scanned, oracle) << name;
            EXPECT_EQ(oracle, name[0] != 'n') << name << ": the file's class disagrees with the parser";
        }
        ++compared;
    }
    EXPECT_GT(compared, 60);
}

// Writes random settings files in the shapes KiCad's files take (nested
// objects, arrays, strings with escapes and UTF-8, numbers in every written
// form, literals), with random white space and line ends between tokens.
class SettingsGenerator {
public:
    explicit SettingsGenerator(uint32_t seed) : random_(seed) {}

    // A top-level object; `api` is the "api" member's value text to place
    // among the members ("" for none).  Now and then an earlier "api" member
    // comes first, which the last one overrides.
    std::string Document(const std::string& api) {
        const int members = Pick(0, 6);
        const int apiAt = Pick(0, members);
        std::string text = Chance(10) ? "\xEF\xBB\xBF" : "";
        text += Space() + "{";
        int written = 0;
        if (!api.empty() && apiAt > 0 && Chance(20)) {
            text += Space() + "\"api\":" + Space() + Api(Chance(50));
            ++written;
        }
        for (int i = 0; i <= members; ++i) {
            if (i == apiAt && !api.empty()) {
                text += (written++ ? "," : "") + Space() + "\"api\"" + Space() + ":" + Space() + api;
            }
            if (i == members) break;
            text += (written++ ? "," : "") + Space() + Key("top", i) + Space() + ":" + Space() + Value(0);
        }
        return text + Space() + "}" + Space();
    }

    // One of the forms an "api" member takes, with the server off or absent
    // (or on, when `on`).
    std::string Api(bool on) {
        if (on) return "{" + Space() + "\"enable_server\"" + Space() + ":" + Space() + "true" + Space() + "}";
        switch (Pick(0, 4)) {
            case 0:
                return "{" + Space() + "}";
            case 1:
                return "{" + Space() + "\"enable_server\"" + Space() + ":" + Space() + "false" + Space() + "}";
            case 2:
                return "{\"interpreter_path\":" + Space() + String() + "," + Space() + "\"enable_server\": false," +
                       Space() + "\"nested\": " + Value(2) + "}";
            case 3:
                return "{\"nested\":" + Space() + "{\"enable_server\": false}" + Space() + "}";
            default:
                return "{\"x\": " + Value(1) + Space() + "}";
        }
    }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }

private:
    std::string Space() {
        static const char* const kSpaces[] = {"", "", " ", "\n  ", "\r\n    ", "\t", "\n"};
        return kSpaces[Pick(0, 6)];
    }
    // Distinct keys at one level, so no parser has to choose between two.
    std::string Key(const char* level, int index) {
        static const char* const kWords[] = {"appearance", "api", "enable_server",    "system", "a\\u0070i",
                                             "k\\\"ey",    "}{",  "\xC3\xA9t\xC3\xA9"};
        return "\"" + std::string(kWords[Pick(0, 7)]) + "_" + level + std::to_string(index) + "\"";
    }
    std::string String() {
        static const char* const kStrings[] = {"",
                                               "Default",
                                               "/tmp/kicad work",
                                               "\\\"quoted\\\"",
                                               "back\\\\slash\\\\",
                                               "line\\nfeed\\t",
                                               "\\u00e9\\u20AC\\ud83d\\ude00",
                                               "\xE2\x82\xAC \xF0\x9F\x98\x80",
                                               "{\\\"api\\\": {}}",
                                               "}",
                                               "\\/"};
        return "\"" + std::string(kStrings[Pick(0, 10)]) + "\"";
    }
    std::string Number() {
        static const char* const kNumbers[] = {"0",    "-1",  "300",    "104857600", "0.5",
                                               "-0.0", "1e3", "2.5E-7", "1E+2",      "9007199254740993"};
        return kNumbers[Pick(0, 9)];
    }
    std::string Value(int depth) {
        const int kind = depth >= 4 ? Pick(0, 3) : Pick(0, 5);
        switch (kind) {
            case 0:
                return String();
            case 1:
                return Number();
            case 2: {
                static const char* const kLiterals[] = {"true", "false", "null"};
                return kLiterals[Pick(0, 2)];
            }
            case 3: {
                // Empty containers, and an "api" member below the top level,
                // which is not the one the edit is about.
                static const char* const kSmall[] = {"[]", "{}", "{\"api\": {\"enable_server\": false}}"};
                return kSmall[Pick(0, 2)];
            }
            case 4: {
                std::string text = "[";
                const int items = Pick(1, 4);
                for (int i = 0; i < items; ++i) text += (i ? "," : "") + Space() + Value(depth + 1);
                return text + Space() + "]";
            }
            default: {
                std::string text = "{";
                const int members = Pick(1, 4);
                const std::string level = "d" + std::to_string(depth);
                for (int i = 0; i < members; ++i)
                    text +=
                        (i ? "," : "") + Space() + Key(level.c_str(), i) + Space() + ":" + Space() + Value(depth + 1);
                return text + Space() + "}";
            }
        }
    }

    std::mt19937 random_;
};

// For every generated file: the edit leaves a document that the parser reads
// as the original with api.enable_server = true and nothing else changed;
// the backup holds the original; a file already switched on is left alone.
TEST(KiCadConfigOracle, EditedFilesParseAsTheOriginalWithTheServerOn) {
    mivra::test::TestEnvironment env;
    SettingsGenerator generator(20261216);
    int edited = 0, unchanged = 0;
    for (int i = 0; i < 400; ++i) {
        const int shape = generator.Pick(0, 3);  // 0: no api, 1-2: api off, 3: api on
        const std::string original = generator.Document(shape == 0 ? "" : generator.Api(shape == 3));
        nlohmann::json expected;
        try {
            expected = nlohmann::json::parse(original);
        } catch (const nlohmann::json::exception& error) {
            FAIL() << "case " << i << ": the generator wrote bad JSON (" << error.what() << "):\n" << original;
        }
        expected["api"]["enable_server"] = true;

        const fs::path folder = env.root() / ("case" + std::to_string(i));
        const fs::path file = folder / "kicad_common.json";
        mivra::test::WriteFileInFolders(file, original);
        std::string backup, message;
        ASSERT_TRUE(torvane::kicad::EnableApiServerInFile(file.string(), backup, message))
            << "case " << i << ": " << message << "\n"
            << original;
        const std::string after = mivra::test::ReadFileBytes(file);
        EXPECT_EQ(nlohmann::json::parse(after), expected) << "case " << i << ":\n" << original << "\n--->\n" << after;
        if (shape == 3) {
            EXPECT_EQ(after, original) << "case " << i;
            EXPECT_TRUE(backup.empty()) << "case " << i;
            ++unchanged;
        } else {
            EXPECT_EQ(mivra::test::ReadFileBytes(backup), original) << "case " << i;
            ++edited;
        }
        bool enabled = false, present = false;
        EXPECT_TRUE(torvane::kicad::ReadApiServerState(file.string(), enabled, present, message)) << message;
        EXPECT_TRUE(enabled && present) << "case " << i;
    }
    EXPECT_GT(edited, 200);
    EXPECT_GT(unchanged, 50);
}

#else

TEST(KiCadConfigOracle, NeedsNlohmannJson) {
    GTEST_SKIP() << "nlohmann-json is not installed (scripts/install-deps.sh --test)";
}

#endif

}  // namespace kicad_config_oracle_test

#undef KICAD_ORACLE_HAS_NLOHMANN
