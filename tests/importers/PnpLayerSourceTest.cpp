// A pick-and-place list as an item of the object table: its layer draws the
// list, and the project restores it, mirror flags and all, from the file it
// carries.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "app/core/CNCProjectClass.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/geometry/CNCVector.h"
#include "app/importers/PnpLayerSource.h"
#include "app/objects/ObjectRecords.h"
#include "tests/objects/ObjectsFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Adds the pick-and-place readers to the object-table fixture. They are registered outside the
// fixture object, so TearDown takes them back before the base class cleans up; otherwise a later
// test in the same process could still find them.
class PnpLayerSourceTest : public objects_test::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        InstallPnpLayerReaders();
    }
    void TearDown() override {
        InstallLayerSourceReader(LayerSourceKind::PickAndPlace, nullptr);
        InstallPickAndPlaceRecordHandlers(nullptr, nullptr);
        ObjectsTest::TearDown();
    }
    mivra::test::TestEnvironment env_;
};

}  // namespace

TEST_F(PnpLayerSourceTest, AListItemDrawsItsListAndRoundTripsThroughTheProject) {
    const std::string path = (env_.root() / "board.csv").string();
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the reader opens it.
    std::ofstream(path) << "Designator,Mid X,Mid Y,Layer,Rotation\nR1,1in,2in,T,0\nR2,3in,4in,B,90\n";
    std::string error;
    auto source = OpenPnpLayerSource(path, 1, &error);
    ASSERT_TRUE(source) << error;
    // Taken before the move below empties source; the later comparison shows that the layer uses
    // this very list and not a copy.
    const TPickAndPlaceClass* list = source->ComponentList();
    CNCObj* item = AddItem();
    ASSERT_TRUE(item->ImportPickAndPlace(std::move(source), false, 0, 0));
    EXPECT_EQ(item->kind, LayerKind::kPickAndPlace);
    ASSERT_TRUE(item->Layer()->CopperLayer());
    EXPECT_EQ(item->Layer()->CopperLayer()->PickAndPlaceList, list) << "the layer draws the list it owns";

    CNCProjectClass project;
    ASSERT_EQ(SaveProjectObjects(project, false), 1);
    // With the table emptied here, the one object counted after loading can only come from the
    // project.
    FreeObjectTable();
    ClearObjectTable();

    Tarray map(int(sizeof(EmbeddedFileEntry)), 1, 10);
    // Zero-filled, so copying at most kEmbeddedPathSize - 1 characters leaves a terminator even if
    // strncpy cuts a long path.
    EmbeddedFileEntry pair{};
    std::strncpy(pair.sourcePath, path.c_str(), kEmbeddedPathSize - 1);
    std::strncpy(pair.localPath, path.c_str(), kEmbeddedPathSize - 1);
    map.Put(&pair, 1);
    int loaded = 0;
    ASSERT_EQ(LoadProjectObjects(project, &map, loaded), kObjectsLoaded);
    ASSERT_EQ(ObjectCount, 1);
    const TPickAndPlaceClass* restored = PickAndPlaceOfSource(ObjectTable[0]->Layer()->PickAndPlace());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(ObjectTable[0]->Layer()->CopperLayer()->PickAndPlaceList, restored);
    ASSERT_EQ(restored->Count(), 2);
    EXPECT_TRUE(restored->MirrorX);
    // Items counts from zero, so this is R2: 3 inches in the file, with its sign turned by the X
    // mirror.
    EXPECT_EQ(restored->Items[1].MidX, -3);
    EXPECT_EQ(restored->Items[1].Layer, 'B');
}

TEST_F(PnpLayerSourceTest, AFileWithoutComponentsIsRefused) {
    const std::string path = (env_.root() / "t.csv").string();
    std::ofstream(path) << "no list here\n";
    std::string error;
    // Reaches the reader through the registration made in SetUp, by kind, where the first test
    // calls OpenPnpLayerSource itself.
    EXPECT_FALSE(OpenLayerSource(LayerSourceKind::PickAndPlace, path, &error));
    EXPECT_NE(error.find("no pick-and-place list"), std::string::npos) << error;
}
