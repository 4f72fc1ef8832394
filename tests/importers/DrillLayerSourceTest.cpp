// A drill file as an item of the object table, saved in a project and
// loaded back through the installed drill readers.

#include <gtest/gtest.h>

#include <cstring>

#include "app/core/CNCProjectClass.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/importers/DrillLayerSource.h"
#include "app/objects/ObjectRecords.h"
#include "tests/importers/ExcellonTestSupport.h"
#include "tests/objects/ObjectsFixture.h"

namespace {

// The drill readers, record handlers and format defaults are shared by the whole process. SetUp
// resets the defaults, so a format left by another test cannot change how coordinates are read,
// and TearDown removes the hooks before the base fixture cleans up.
class DrillLayerSourceTest : public objects_test::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        ExcellonDefaults() = ExcellonFormat{};
        InstallDrillLayerReaders();
    }
    void TearDown() override {
        InstallLayerSourceReader(LayerSourceKind::Drill, nullptr);
        InstallDrillRecordHandlers(nullptr, nullptr);
        ObjectsTest::TearDown();
    }
    mivra::test::TestEnvironment env_;
};

}  // namespace

TEST_F(DrillLayerSourceTest, ADrillItemRoundTripsThroughTheProject) {
    const std::string path = (env_.root() / "board.drl").string();
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is opened below.
    std::ofstream(path) << "M48\nT1C0.0320\n%\nT1\nX010000Y010000\nX020000Y005000\nM30\n";
    std::string error;
    auto source = OpenLayerSource(LayerSourceKind::Drill, path, &error);
    ASSERT_TRUE(source) << error;
    CNCObj* item = AddItem();
    ASSERT_TRUE(item->ImportDrill(std::move(source), false, 0, 0));
    EXPECT_EQ(item->kind, LayerKind::kDrill);

    CNCProjectClass project;
    ASSERT_EQ(SaveProjectObjects(project, false), 1);
    // The table is emptied so that the single object counted after loading can only come from the
    // project.
    FreeObjectTable();
    ClearObjectTable();

    Tarray map(int(sizeof(EmbeddedFileEntry)), 1, 10);
    EmbeddedFileEntry pair{};
    // The struct starts zeroed and at most size - 1 bytes are copied, so the path stays
    // terminated.
    std::strncpy(pair.sourcePath, path.c_str(), kEmbeddedPathSize - 1);
    std::strncpy(pair.localPath, path.c_str(), kEmbeddedPathSize - 1);
    map.Put(&pair, 1);
    int loaded = 0;
    ASSERT_EQ(LoadProjectObjects(project, &map, loaded), kObjectsLoaded);
    ASSERT_EQ(ObjectCount, 1);
    const TDrill* drill = DrillOfSource(ObjectTable[0]->Layer()->Drill());
    ASSERT_NE(drill, nullptr);
    EXPECT_EQ(drill->Holes()->Count(), 2);
    EXPECT_EQ(std::string(drill->Path()), path);
}

// Each text has one defect: the first ends properly but drills nothing, the second has a hole but
// no M30. The error is matched by substring, so wording around it may change.
TEST_F(DrillLayerSourceTest, FilesWithoutHolesOrEndAreRefused) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"M48\nT1C0.8\n%\nM30\n", "holds no holes"},
        {"M48\nT1C0.8\n%\nT1\nX1Y1\n", "not a complete drill file"},
    };
    for (const auto& c : cases) {
        const std::string path = (env_.root() / "t.drl").string();
        std::ofstream(path) << c.text;
        std::string error;
        EXPECT_FALSE(OpenLayerSource(LayerSourceKind::Drill, path, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}
