#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/core/CNCProjectClass.h"
#include "app/core/FileHandles.h"
#include "app/core/TrackedHeap.h"
#include "app/objects/ObjectRecords.h"
#include "app/project/ProjectFile.h"
#include "platform/AtomicFileWrite.h"
#include "tests/mvtool/RunMvtool.h"
#include "tests/project/ProjectFixture.h"

using namespace project_test;

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const CNCProjectClass& container) {
    std::ofstream(path, std::ios::binary).write(container.buffer, container.used);
}

// A file of a header (with the given extra header records) and the given
// trailing records.
struct FileBuilder {
    CNCProjectClass header, tail;
    bool withHeader = true;
    std::string Save(const std::string& path) {
        CNCProjectClass file;
        if (withHeader) {
            if (!header.buffer) header.AddString(0x20000005, "test project");
            file.AddBlob(kProjectHeaderRecord, header.buffer, header.used);
        }
        if (tail.buffer) {
            std::string bytes(file.buffer ? std::string(file.buffer, file.used) : std::string());
            bytes.append(tail.buffer, static_cast<size_t>(tail.used));
            std::ofstream(path, std::ios::binary) << bytes;
        } else {
            WriteBytes(path, file);
        }
        return path;
    }
};

class ProjectFileTest : public ProjectTest {
protected:
    std::string Path(const char* name) { return (env.root() / name).string(); }
};

TEST_F(ProjectFileTest, AJobRoundTripsWithItsSettings) {
    MakeJob();
    ProjectSettings settings;
    settings.insulationToolMil = 7.5;
    settings.resolutionDpi = 1200.7;
    settings.breakoutTabInch = 0.031;
    settings.finalCutFeedEnabled = true;
    settings.finalCutFeedRate = 12.5;
    settings.forcedInsulation = true;
    settings.ruboutTools = {MakeRuboutToolRecord(0.032), MakeRuboutToolRecord(0.0625)};
    settings.ruboutType = 2;
    settings.limitRuboutToMechanical = false;
    settings.cuttingDirection = 2;
    settings.machineProfile = "Shop.mpf";
    std::ofstream(env.root() / "program" / "Shop.mpf") << "[Global]\nRapidHeight=100\n";
    const std::string path = Path("job.MVJ");
    ASSERT_EQ(WriteProjectFile(path, false, settings, nullptr), ProjectWriteResult::Written);
    const double x0 = ObjectTable[0]->x, y1 = ObjectTable[1]->y, angle2 = ObjectTable[2]->angle;
    FreeObjectTable();
    ClearObjectTable();

    const ProjectLoad load = ReadProjectRecords(path, false, ProjectSettings{}, nullptr);
    ASSERT_TRUE(load.succeeded);
    EXPECT_EQ(load.kind, kLoadNone);
    EXPECT_EQ(load.items, 2);
    EXPECT_EQ(load.groups, 1);
    EXPECT_EQ(load.embedded, 1);  // one distinct source file
    EXPECT_NE(load.header.description.find("(project ver.1)"), std::string::npos);
    ASSERT_EQ(ObjectCount, 3);
    EXPECT_EQ(ObjectTable[0]->Layer(), ObjectTable[1]->Layer());
    EXPECT_NEAR(ObjectTable[0]->x, x0, 1);
    EXPECT_NEAR(ObjectTable[1]->y, y1, 1);
    EXPECT_DOUBLE_EQ(ObjectTable[2]->angle, angle2);
    EXPECT_NE(FindGroupOf(ObjectTable[2]), nullptr);
    // The sources come from the extracted copies.
    EXPECT_EQ(ObjectTable[0]->Layer()->SourceName.rfind(load.workFolder, 0), 0u);

    ProjectSettings opened;
    const std::string dataFolder = (env.root() / "program").string();
    std::filesystem::remove(env.root() / "program" / "Shop.mpf");
    const AppliedProjectSettings applied = ApplyProjectSettings(opened, load, false, dataFolder);
    EXPECT_EQ(opened.insulationToolMil, 7.5);
    EXPECT_EQ(opened.resolutionDpi, 1200);
    EXPECT_EQ(opened.breakoutTabInch, 0.031);
    EXPECT_TRUE(opened.finalCutFeedEnabled);
    EXPECT_EQ(opened.finalCutFeedRate, 12.5);
    ASSERT_EQ(opened.ruboutTools.size(), 2u);
    EXPECT_EQ(RuboutToolDiameter(opened.ruboutTools[1]), 0.0625);
    EXPECT_EQ(opened.ruboutType, 2);
    EXPECT_FALSE(opened.limitRuboutToMechanical);
    EXPECT_EQ(opened.cuttingDirection, 2);
    EXPECT_TRUE(applied.forcedInsulation);
    ASSERT_TRUE(applied.switchProfile);
    EXPECT_EQ(applied.profile, "Shop.mpf");
    EXPECT_EQ(ReadBytes(dataFolder + "/Shop.mpf"), "[Global]\nRapidHeight=100\n");

    // Import keeps the job's tools, flags and profile; drilling and the
    // cutting direction are taken all the same.
    ProjectSettings merged;
    merged.machineProfile = "Other.mpf";
    const AppliedProjectSettings imported = ApplyProjectSettings(merged, load, true, dataFolder);
    EXPECT_FALSE(imported.switchProfile);
    EXPECT_EQ(merged.insulationToolMil, ProjectSettings{}.insulationToolMil);
    EXPECT_TRUE(merged.ruboutTools.empty());
    EXPECT_TRUE(merged.limitRuboutToMechanical);
    EXPECT_EQ(merged.cuttingDirection, 2);
    EXPECT_EQ(merged.machineProfile, "Other.mpf");
    EXPECT_TRUE(merged.finalCutFeedEnabled);

    const auto result = mivra::test::RunMvtool("project-info " + path);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("description Mivra VRKE Pro v"), std::string::npos) << result.output;
    for (const char* line : {"version 1\n", "items 2\n", "groups 1\n", "embedded 1\n", "rubout-tools 2\n"})
        EXPECT_NE(result.output.find(line), std::string::npos) << line << result.output;
}

TEST_F(ProjectFileTest, EmptyJobsAndSelectedOnlyWrites) {
    const std::string path = Path("empty.MVJ");
    EXPECT_EQ(WriteProjectFile(path, false, ProjectSettings{}, nullptr), ProjectWriteResult::Empty);
    ASSERT_TRUE(std::filesystem::exists(path));
    const ProjectLoad load = ReadProjectRecords(path, false, ProjectSettings{}, nullptr);
    EXPECT_FALSE(load.succeeded);  // settings only: a failure without a message
    EXPECT_EQ(load.kind, kLoadNone);
    EXPECT_TRUE(load.headerRead);
    EXPECT_EQ(ProjectLoadMessage(load.kind, load.code, path), "");

    MakeJob();
    EXPECT_EQ(WriteProjectFile(path, true, ProjectSettings{}, nullptr), ProjectWriteResult::Empty);
    ObjectTable[1]->selected = 1;
    EXPECT_EQ(WriteProjectFile(path, true, ProjectSettings{}, nullptr), ProjectWriteResult::Written);
    FreeObjectTable();
    ClearObjectTable();
    EXPECT_EQ(ReadProjectRecords(path, false, ProjectSettings{}, nullptr).items, 1);
}

TEST_F(ProjectFileTest, DamagedAndUnusualFilesGiveTheirKindAndCode) {
    MakeJob();
    const std::string good = Path("good.MVJ");
    ASSERT_EQ(WriteProjectFile(good, false, ProjectSettings{}, nullptr), ProjectWriteResult::Written);
    FreeObjectTable();
    ClearObjectTable();
    const std::string bytes = ReadBytes(good);

    struct Case {
        const char* name;
        std::function<std::string()> make;
        int kind, code;
        bool succeeded;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { return Path("missing.MVJ"); }, kLoadNotReadable, 0, false},
        {"version 2",
         [&] {
             FileBuilder b;
             b.header.AddString(0x20000005, "future");
             b.header.AddInt(0x10000017, 2);
             return b.Save(Path("v2.MVJ"));
         },
         kLoadDamaged, 8, false},
        {"no description",
         [&] {
             FileBuilder b;
             b.header.AddInt(0x10000017, 1);
             return b.Save(Path("nodesc.MVJ"));
         },
         kLoadDamaged, 8, false},
        {"an unknown id behind the header stops the load there",
         [&] {
             std::string cut = bytes;
             const char unknown[12] = {0x11, 0, 0, 0x50, 12, 0, 0, 0, 1, 0, 0, 0};
             // Behind the header: only the header is read, then the end.
             uint32_t headerLength = 0;
             std::memcpy(&headerLength, cut.data() + 4, 4);
             cut.insert(headerLength, unknown, sizeof unknown);
             std::ofstream(Path("unknown.MVJ"), std::ios::binary) << cut;
             return Path("unknown.MVJ");
         },
         kLoadNone, 0, false},
        {"cut inside a record ends the loop",
         [&] {
             std::ofstream(Path("cut.MVJ"), std::ios::binary) << bytes.substr(0, bytes.size() - 3);
             return Path("cut.MVJ");
         },
         kLoadNone, 0, true},
        {"damaged item record",
         [&] {
             FileBuilder b;
             CNCProjectClass item;
             item.AddInt(0x10000001, 1);
             item.AddInt(0x10000006, 2);
             item.AddString(0x20000001, "nowhere.gbr");
             b.tail.AddBlob(kItemRecord, item.buffer, item.used);
             return b.Save(Path("item.MVJ"));
         },
         kLoadDamaged, 2, false},
        {"damaged embedded file",
         [&] {
             FileBuilder b;
             CNCProjectClass embedded;
             embedded.AddString(0x20000001, "boards/..");  // a name refused
             embedded.AddCompressed(0x30000001, "G04*", 4);
             b.tail.AddBlob(0x40000007, embedded.buffer, embedded.used);
             return b.Save(Path("embedded.MVJ"));
         },
         kLoadDamaged, 6, false},
    };
    for (const Case& c : cases) {
        FreeObjectTable();
        ClearObjectTable();
        const std::string path = c.make();
        const ProjectLoad load = ReadProjectRecords(path, false, ProjectSettings{}, nullptr);
        EXPECT_EQ(load.kind, c.kind) << c.name;
        EXPECT_EQ(load.code, c.code) << c.name;
        EXPECT_EQ(load.succeeded, c.succeeded) << c.name;
        EXPECT_EQ(LastProjectLoadKind(), c.kind) << c.name;
        EXPECT_EQ(LastProjectLoadCode(), c.code) << c.name;
    }
    EXPECT_EQ(ProjectLoadMessage(kLoadDamaged, 8, ""), "Out of memory (#0008)");
    EXPECT_EQ(ProjectLoadMessage(kLoadNotReadable, 0, "/x.MVJ"), "File '/x.MVJ'\nNot Found!");

    const auto result = mivra::test::RunMvtool("project-info " + Path("v2.MVJ"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output.rfind("error kind 1 code 8", 0), 0u) << result.output;
}

TEST_F(ProjectFileTest, HeaderAndSettingsRules) {
    // The rub-out list is taken only when count x size is its length.
    struct ListCase {
        int32_t size, count, blobBytes;
        size_t tools;
    };
    const ListCase lists[] = {{376, 2, 752, 2}, {136, 3, 408, 3}, {376, 3, 752, 0},       {376, 2, 760, 0},
                              {200, 1, 200, 0}, {376, 0, 0, 0},   {376, 0x40000000, 0, 0}};
    for (const ListCase& c : lists) {
        CNCProjectClass header;
        header.AddString(0x20000005, "d");
        header.AddInt(0x10000018, c.size);
        header.AddInt(0x10000019, c.count);
        std::vector<uint8_t> blob(static_cast<size_t>(c.blobBytes));
        for (size_t i = 0; i + 8 <= blob.size(); i += static_cast<size_t>(c.size)) {
            const double diameter = 0.01 * double(i + 1);
            std::memcpy(&blob[i], &diameter, 8);
        }
        if (!blob.empty()) header.AddBlob(0x40000009, blob.data(), c.blobBytes);
        ProjectHeader out;
        ASSERT_TRUE(ReadProjectHeader(header, ProjectSettings{}, out));
        EXPECT_EQ(out.settings.ruboutTools.size(), c.tools) << c.size << " " << c.count << " " << c.blobBytes;
        if (c.tools == 3) {
            EXPECT_EQ(RuboutToolDiameter(out.settings.ruboutTools[1]), 0.01 * 137);
        }
    }

    // Desk size: 0.5 inch does not count as a change, 0.51 does.
    for (const auto& [delta, changed] : {std::pair{0.5, false}, std::pair{0.51, true}, std::pair{-0.51, true}}) {
        ProjectLoad load;
        load.headerRead = true;
        load.header.deskPresent = true;
        load.header.settings.deskWidthInch = 24;
        load.header.settings.deskHeightInch = 16 + delta;
        load.header.settings.machineProfile = "";
        ProjectSettings current;
        EXPECT_EQ(ApplyProjectSettings(current, load, false, "").deskSizeChanged, changed) << delta;
    }

    // Settings records: -1 leaves a flag, 0x10000037 other than 1 or 2 is 1.
    struct SettingCase {
        int32_t value;
        bool mro;
        int32_t direction;
    };
    for (const SettingCase& c :
         {SettingCase{-1, true, 1}, SettingCase{0, false, 1}, SettingCase{3, true, 1}, SettingCase{2, true, 2}}) {
        ProjectLoad load;
        load.limitRubout = c.value;
        load.cuttingDirection = c.value;
        ProjectSettings current;
        ApplyProjectSettings(current, load, false, "");
        EXPECT_EQ(current.limitRuboutToMechanical, c.mro) << c.value;
        EXPECT_EQ(current.cuttingDirection, c.direction) << c.value;
    }
}

TEST_F(ProjectFileTest, MachineProfileNamesStayInTheDataFolder) {
    struct Case {
        const char* stored;
        const char* name;  // null: refused
    };
    const Case cases[] = {{"Default.mpf", "Default.mpf"},
                          {"..\\..\\evil.mpf", "evil.mpf"},
                          {"../../../tmp/evil.MPF", "evil.MPF"},
                          {"C:shop.mpf", "shop.mpf"},
                          {"..", nullptr},
                          {"profiles/.", nullptr},
                          {"", nullptr},
                          {"../../.bashrc", nullptr},
                          {"settings.ini", nullptr},
                          {".mpf", nullptr}};
    for (const Case& c : cases) {
        const std::optional<std::string> name = SafeProfileName(c.stored);
        EXPECT_EQ(name.has_value(), c.name != nullptr) << c.stored;
        if (name && c.name) {
            EXPECT_EQ(*name, c.name) << c.stored;
        }
    }

    // Opening writes a carried profile only when none of that name exists,
    // and switches to a named profile without contents all the same.
    const std::string data = (env.root() / "data-folder").string();
    std::filesystem::create_directories(data);
    std::ofstream(data + "/Kept.mpf") << "mine";
    for (const auto& [stored, contents, expectSwitch, expectBytes] :
         {std::tuple{"../Kept.mpf", true, true, "mine"}, std::tuple{"New.mpf", true, true, "carried"},
          std::tuple{"Bare.mpf", false, true, ""}, std::tuple{"../../x.sh", true, false, ""}}) {
        ProjectLoad load;
        load.headerRead = true;
        load.header.settings.machineProfile = stored;
        load.header.profileContentsPresent = contents;
        load.header.profileContents = "carried";
        ProjectSettings current;
        const AppliedProjectSettings applied = ApplyProjectSettings(current, load, false, data);
        EXPECT_EQ(applied.switchProfile, expectSwitch) << stored;
        if (*expectBytes) {
            EXPECT_EQ(ReadBytes(data + "/" + applied.profile), expectBytes) << stored;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(env.root() / "x.sh"));
    EXPECT_FALSE(std::filesystem::exists(data + "/Bare.mpf"));
}

TEST_F(ProjectFileTest, AFailedSaveKeepsThePreviousFileWhole) {
    MakeJob();
    const std::string path = Path("kept.MVJ");
    ASSERT_EQ(WriteProjectFile(path, false, ProjectSettings{}, nullptr), ProjectWriteResult::Written);
    const std::string before = ReadBytes(path);
    ObjectTable[0]->SetPosition(false, 10, 10);
    mivra::platform::FailReplacementAfterBytesForTesting(100);
    EXPECT_EQ(WriteProjectFile(path, false, ProjectSettings{}, nullptr), ProjectWriteResult::WriteFailed);
    mivra::platform::FailReplacementAfterBytesForTesting(-1);
    EXPECT_EQ(ReadBytes(path), before);
    for (const auto& entry : std::filesystem::directory_iterator(env.root()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
