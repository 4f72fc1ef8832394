// Every file that ships in data/ is read by the program's own reader, as a
// fresh installation reads it from its program folder, and holds only what
// the program knows: settings keys it reads (with values it keeps), tool
// types and operations of its tables that suit each other, profile keys,
// template lines its interpreter and LinuxCNC's rs274 take, a Gerber sample
// without unknown data.  A file no check reads fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/core/JobSlots.h"
#include "app/core/ProcessEnvironment.h"
#include "app/core/RubOutToolList.h"
#include "app/core/TimerResolution.h"
#include "app/core/ToolKey.h"
#include "app/core/ToolSlotTables.h"
#include "app/core/ToolTableEntry.h"
#include "app/core/ToolTableFiles.h"
#include "app/core/ToolTableRows.h"
#include "app/core/Utf8Files.h"
#include "app/gerber/Gerber.h"
#include "app/gerberbrowser/ImportProfiles.h"
#include "app/machine/TGCode.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/ToolNames.h"
#include "app/writers/ToolParameters.h"
#include "app/writers/WriterGlobals.h"
#include "platform/IniFile.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;
using mivra::platform::GetPrivateProfileText;

// A NUL-separated list of the INI layer: sections of a file, keys of a section.
std::vector<std::string> Names(const std::string& list) {
    std::vector<std::string> names;
    for (size_t at = 0; at < list.size() && list[at] != '\0';) {
        const size_t end = list.find('\0', at);
        names.push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}
std::vector<std::string> Sections(const std::string& path) {
    return Names(GetPrivateProfileText(nullptr, nullptr, "", path.c_str()));
}
std::vector<std::string> Keys(const std::string& path, const std::string& section) {
    return Names(GetPrivateProfileText(section.c_str(), nullptr, "", path.c_str()));
}
std::string Value(const std::string& path, const std::string& section, const std::string& key) {
    return GetPrivateProfileText(section.c_str(), key.c_str(), "", path.c_str());
}

// Equal as numbers when both are numbers, else as texts.
bool SameValue(const std::string& a, const std::string& b) {
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(a.c_str(), &endA), y = std::strtod(b.c_str(), &endB);
    if (!a.empty() && !b.empty() && *endA == 0 && *endB == 0) return x == y;
    return a == b;
}

// A tool as the program can use it: a named type that suits a named
// operation; a V tool cuts its width above its tip.
void ExpectKnownTool(const ToolRecord& tool, const std::string& where) {
    EXPECT_STRNE(ToolTypeName(tool.Type), "unknown") << where << ": Type " << tool.Type;
    EXPECT_NE(OperationName(tool.Operation), nullptr) << where << ": Operation " << tool.Operation;
    EXPECT_NE(OperationTypeMask(tool.Operation) & tool.Type, 0)
        << where << ": type " << ToolTypeName(tool.Type) << " does not suit " << OperationList(tool.Operation);
    if (tool.Type & kToolTypeV) {
        EXPECT_GT(ToolDepthForCutWidth(tool.Diameter, tool.ToolTip, tool.Type, 0), 0)
            << where << ": a V tool's tip must be narrower than the width it cuts";
    }
}

// The keys a tool-table section may hold.
const std::set<std::string> kToolKeys = {"Enabled", "Z",        "CounterSink", "Diameter",  "FeedRate", "PlungeRate",
                                         "speed",   "ToolTip",  "Type",        "Operation", "Comment",  "PDZ",
                                         "Hole",    "TH.State", "ToolID",      "TypeID",    "PeckStep"};

class ShippedData : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(shipped_, program_.folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ResetToolStores();
        ResetRubOutToolListsForTesting();
        ResetRuboutDialogSlotsForTesting();
    }
    void TearDown() override {
        ResetRubOutToolListsForTesting();
        ResetRuboutDialogSlotsForTesting();
        ResetToolStores();
        ResetWriterGlobals();
        SetPowerOptions(false, false);
        SetJobSlotHooks({});
    }

    // The entries as stored, each a known tool, and as the program's
    // loader for the file holds them: the same codes (the file needs no
    // reading of earlier codes).
    void CheckToolTable(const std::string& name) {
        const std::string path = (program_.folder / name).string();
        std::vector<ToolRecord> stored;
        for (const std::string& section : Sections(path)) {
            for (const std::string& key : Keys(path, section))
                EXPECT_TRUE(kToolKeys.count(key)) << name << " [" << section << "] " << key;
            ToolRecord tool{};
            ASSERT_EQ(section, "Tool" + std::to_string(stored.size() + 1)) << name;
            ReadToolTableEntry(path.c_str(), static_cast<int>(stored.size()) + 1, tool);
            ExpectKnownTool(tool, name + " [" + section + "]");
            stored.push_back(tool);
        }
        ASSERT_FALSE(stored.empty()) << name;
        EXPECT_FALSE(HoldsIndexCodes(stored)) << name;

        std::vector<ToolRecord> loaded;
        if (name == "ToolTable.tbl") {
            ToolTableRows rows;
            rows.Load(ToolTableFilePath().c_str(), 0, 0, 0, false);
            loaded = rows.rows;
        } else if (name == "InsulationToolTable2.tbl") {
            LoadInsulationToolTable();
            loaded.assign(GetToolStores().job.slots.tool, GetToolStores().job.slots.tool + stored.size());
        } else if (name == "RuboutToolTable.tbl") {
            ASSERT_TRUE(LoadRuboutToolList(RubOutListSettings{}));
            for (const RubOutToolEntry& entry : RubOutToolListEntries()) loaded.push_back(entry.Tool);
        } else if (name == "RuboutToolTable2.tbl") {
            LoadRuboutToolTable();
            for (size_t i = 0; i < stored.size(); ++i) loaded.push_back(RuboutDialogSlots()[i].tool);
        } else {
            ADD_FAILURE() << "no loader is known for " << name;
        }
        ASSERT_EQ(loaded.size(), stored.size()) << name;
        for (size_t i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(loaded[i].Type, stored[i].Type) << name << " tool " << i + 1;
            EXPECT_EQ(loaded[i].Operation, stored[i].Operation) << name << " tool " << i + 1;
            EXPECT_DOUBLE_EQ(loaded[i].Diameter, stored[i].Diameter) << name << " tool " << i + 1;
        }
    }

    // Every key is one the program reads, and a start-up and close keep its
    // value (a value out of range would come back corrected).
    void CheckMainSettings(const std::string& name) {
        const std::string path = program_.settingsFile().string();
        ASSERT_EQ(fs::path(path).filename(), name);
        std::set<std::pair<std::string, std::string>> known;
        for (const auto& key : MainSettingsKeys()) known.insert(key);
        known.insert({kTimerResolutionSection, kTimerResolutionKey});
        std::map<std::pair<std::string, std::string>, std::string> values;
        for (const std::string& section : Sections(path))
            for (const std::string& key : Keys(path, section)) {
                EXPECT_TRUE(known.count({section, key})) << name << " [" << section << "] " << key;
                values[{section, key}] = Value(path, section, key);
            }
        ASSERT_FALSE(values.empty());
        LoadProgramMainSettings();
        SaveProgramMainSettings();
        for (const auto& [key, value] : values)
            EXPECT_TRUE(SameValue(Value(path, key.first, key.second), value))
                << name << " [" << key.first << "] " << key.second << "=" << value << " came back as "
                << Value(path, key.first, key.second);
    }

    // Read and written back by the profile's own reader and writer: the
    // same keys with the same values.
    void CheckImportProfile(const std::string& name) {
        const std::string path = FindImportProfile(program_.folder.string(), fs::path(name).stem().string());
        ASSERT_FALSE(path.empty()) << name;
        ImportProfilePatterns patterns;
        Rs274dSettings settings;
        ASSERT_TRUE(ReadImportProfile(path, patterns, settings)) << name;
        const std::string copy = (program_.env.root() / "copy.CGIC").string();
        fs::remove(copy);
        ASSERT_TRUE(WriteImportProfile(copy, patterns, settings));
        EXPECT_EQ(Sections(path), std::vector<std::string>{kImportProfileSection}) << name;
        for (const std::string& key : Keys(path, kImportProfileSection)) {
            const std::vector<std::string> written = Keys(copy, kImportProfileSection);
            EXPECT_NE(std::find(written.begin(), written.end(), key), written.end()) << name << ": " << key;
            EXPECT_TRUE(SameValue(Value(copy, kImportProfileSection, key), Value(path, kImportProfileSection, key)))
                << name << ": " << key << "=" << Value(path, kImportProfileSection, key) << " is read as "
                << Value(copy, kImportProfileSection, key);
        }
    }

    // Each line is taken by the template reader and read by the
    // interpreter without an error.
    void CheckTemplate(const std::string& name) {
        const std::vector<std::string> lines = ReadTemplateLines(name.c_str());
        std::ifstream file(program_.folder / name);
        int written = 0;
        for (std::string line; std::getline(file, line);) written += line.find_first_not_of(" \r") != std::string::npos;
        EXPECT_EQ(static_cast<int>(lines.size()), written) << name;
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        TGCode program;
        program.InterpretText(text);
        EXPECT_EQ(program.RefusedLine(), -1) << name << ": " << program.RefusalReason() << "\n" << text;
        templates_[name] = text;
    }

    void CheckGerberSample(const std::string& name) {
        std::FILE* file = Utf8FOpen((program_.folder / name).string().c_str(), "rb");
        ASSERT_NE(file, nullptr) << name;
        Gerber layer(file, 1000, 0.0, false, false, false, 0, false);
        std::fclose(file);
        EXPECT_FALSE(layer.failed) << name << ": " << layer.errorText;
        EXPECT_NE(layer.objectHead, nullptr) << name;
        EXPECT_TRUE(layer.warnings.empty()) << name << ": " << (layer.warnings.empty() ? "" : layer.warnings[0]);
        EXPECT_EQ(layer.unknownCharacters, 0) << name;
        EXPECT_TRUE(layer.MissingDCodes().empty()) << name;
    }

    const fs::path shipped_ = mivra::test::TestDataPath("../../data");
    mivra::test::PrivateProgram program_;
    std::map<std::string, std::string> templates_;  // the lines read, by file name
};

TEST_F(ShippedData, EveryFileIsReadByTheProgramAndHoldsOnlyWhatItKnows) {
    const std::vector<std::pair<std::function<bool(const fs::path&)>, std::function<void(const std::string&)>>> checks =
        {
            {[](const fs::path& p) { return p.extension() == ".tbl"; },
             [this](const std::string& n) { CheckToolTable(n); }},
            {[](const fs::path& p) { return p == "Mivra.INI"; },
             [this](const std::string& n) { CheckMainSettings(n); }},
            {[](const fs::path& p) { return p.extension() == ".CGIC"; },
             [this](const std::string& n) { CheckImportProfile(n); }},
            {[](const fs::path& p) { return p == "HEADER.GC" || p == "FOOTER.GC"; },
             [this](const std::string& n) { CheckTemplate(n); }},
            {[](const fs::path& p) { return p.parent_path() == "Samples/Gerbers" && p.extension() == ".gbr"; },
             [this](const std::string& n) { CheckGerberSample(n); }},
            // Fiducial aperture files: Gerber layers the picker lists.
            {[](const fs::path& p) { return p.parent_path() == "Fiducial" && p.extension() == ".MVF"; },
             [this](const std::string& n) {
                 const auto size = fs::file_size(program_.folder / n);
                 EXPECT_TRUE(size >= 10 && size <= 8000) << n;
                 CheckGerberSample(n);
             }},
            // The KiCad plug-in manifest that the KiCad bridge installs: JSON
            // whose action starts the exporter.
            {[](const fs::path& p) { return p == "Lonvexes/KiCad/plugin.json"; },
             [this](const std::string& n) {
                 const auto run = mivra::test::RunCommand("jq -e '.actions[0].entrypoint == \"KiCadOdbExport\"' '" +
                                                          (shipped_ / n).string() + "' >/dev/null 2>&1");
                 EXPECT_EQ(run.exitCode, 0) << n << ": not a manifest whose action starts KiCadOdbExport";
             }},
        };
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(shipped_)) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), shipped_);
        ++files;
        SCOPED_TRACE("data/" + relative.string());
        const auto check = std::find_if(checks.begin(), checks.end(), [&](const auto& c) { return c.first(relative); });
        if (check == checks.end()) {
            ADD_FAILURE() << "no check reads data/" << relative.string();
            continue;
        }
        check->second(relative.string());
    }
    EXPECT_GE(files, 16);

    // The header and footer frame a program that LinuxCNC's rs274 reads.
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the templates were read by our interpreter only";
    const fs::path program = program_.env.root() / "frame.ngc";
    mivra::test::WriteFileBytes(program, templates_["HEADER.GC"] + "G20\r\n" + templates_["FOOTER.GC"]);
    mivra::test::ReferenceRun run;
    ASSERT_TRUE(mivra::test::RunRs274(rs274, program.string(), &run));
    EXPECT_FALSE(run.refused) << run.error;
}

}  // namespace
