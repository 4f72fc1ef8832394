/*
 * Checks that items and groups saved as project records come back as the same tree, and that
 * damaged records give the expected code or lose only their bad part. Helpers build records by
 * hand, nest them in a container and pass it to LoadProjectObjects, which fills the shared object
 * table and the list of registered groups. Round trips save live objects, empty the table and load
 * the container again. Sources are found through a path map, so a record naming a file loads only
 * when the map has its path. Table, groups, region totals and border setting are shared state,
 * which is why cases clear them between loads.
 */
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "app/core/CNCProjectClass.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/PbmFile.h"
#include "app/gerber/CNCGerber.h"
#include "app/joblayer/LoadedGCodeSource.h"
#include "app/objects/ObjectRecords.h"
#include "tests/objects/ObjectsFixture.h"
#include "tests/objects/RecordPathMap.h"
#include "tests/support/TestEnvironment.h"

using namespace objects_test;

namespace {

// The nested container's used bytes become one blob of the outer one. A failed ASSERT only leaves
// this helper, so the calling test runs on.
void AppendNested(CNCProjectClass& to, uint32_t id, const CNCProjectClass& nested) {
    ASSERT_EQ(to.AddBlob(id, nested.buffer, nested.used), 1);
}

// An item record of an image layer with the given sizes over `bits`, and
// its table place unless it is kNoTablePlace.
void AddImageRecord(CNCProjectClass& to, int32_t width, int32_t height, int32_t rowBytes,
                    const std::vector<uint8_t>& bits, int32_t depth = 0, int32_t place = kNoTablePlace) {
    CNCProjectClass record;
    record.AddInt(0x10000001, 1);
    record.AddInt(0x10000008, depth);
    // A record without a place leaves the field out altogether, as older files do, instead of
    // storing a special number.
    if (place != kNoTablePlace) record.AddInt(0x1000003C, place);
    record.AddInt(0x10000006, 6);
    record.AddString(0x20000001, "stored.pbm");
    record.AddInt(0x1000001a, height);
    record.AddInt(0x1000001b, width);
    record.AddInt(0x1000001c, rowBytes);
    // The sizes above are stored as given, whether or not they match the data, so callers can
    // describe an image the bits cannot fill. 64 bytes fit 64 x 8 dots exactly: 8 rows of 8 bytes.
    record.AddCompressed(0x4000000a, bits.data(), static_cast<int>(bits.size()));
    AppendNested(to, kItemRecord, record);
}

// A plain image item record with the region fields given.
void AddRegionRecord(CNCProjectClass& to, int32_t count, int32_t size, int blobRegions) {
    // Count, record size and the regions really in the blob are separate, so a record can
    // contradict itself. A matching one has size 32, which is four doubles, and as many blob
    // regions as the count says.
    CNCProjectClass record;
    const std::vector<uint8_t> bits(8, 0xFF);
    record.AddInt(0x10000001, 1);
    record.AddInt(0x10000006, 6);
    record.AddInt(0x10000009, count);
    record.AddInt(0x10000016, size);
    std::vector<double> regions(static_cast<size_t>(blobRegions) * 4, 0.5);
    // With no regions the blob is left out, so a count can also stand without data behind it.
    if (blobRegions > 0) record.AddBlob(0x40000006, regions.data(), static_cast<int>(regions.size() * 8));
    record.AddInt(0x1000001a, 8);
    record.AddInt(0x1000001b, 8);
    record.AddInt(0x1000001c, 1);
    record.AddCompressed(0x4000000a, bits.data(), 8);
    AppendNested(to, kItemRecord, record);
}

// Only type, kind and source name are written; the item's content has to come from the named file.
void AddItemRecord(CNCProjectClass& to, int32_t type, int32_t kind, const std::string& name) {
    CNCProjectClass record;
    record.AddInt(0x10000001, type);
    record.AddInt(0x10000006, kind);
    record.AddString(0x20000001, name.c_str());
    AppendNested(to, kItemRecord, record);
}

// A group record holding the given member records.
void WrapInGroup(CNCProjectClass& to, int32_t type, int32_t count, const CNCProjectClass& members) {
    // A group record starts with its own fields, followed directly by the bytes of its member
    // records. The count is the caller's and is not checked against the members.
    CNCProjectClass record;
    record.AddInt(0x10000001, type);
    record.AddInt(0x10000002, count);
    char* merged = static_cast<char*>(TrackedAlloc(record.used + members.used + 4));
    std::memcpy(merged, record.buffer, static_cast<size_t>(record.used));
    // An empty member container is skipped, so its buffer is not read at all.
    if (members.used > 0) std::memcpy(merged + record.used, members.buffer, static_cast<size_t>(members.used));
    // Four zero bytes follow the data but are left out of the used size.
    std::memset(merged + record.used + members.used, 0, 4);
    const int total = record.used + members.used;
    // The old fields are already copied into the merged block, so the record can let go of its
    // buffer before it takes the new one.
    record.Clear();
    record.buffer = merged;
    record.used = total;
    AppendNested(to, kGroupRecord, record);
}

// Lowest byte first: 0x10000002 is written as 02 00 00 10.
void PutLE32(std::vector<char>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// `levels` group records, each holding the next as its one member, the
// innermost holding one image item.  Written front to back in one pass.
void AddDeepGroups(CNCProjectClass& to, int levels, const std::vector<uint8_t>& bits) {
    CNCProjectClass item;
    AddImageRecord(item, 64, 8, 8, bits);
    // Each level adds an 8-byte header, made of id and length, and two integer fields of 12 bytes
    // each: id, length and value.
    constexpr uint32_t kGroupOverhead = 8 + 12 + 12;
    std::vector<char> bytes;
    for (int i = 0; i < levels; ++i) {
        PutLE32(bytes, kGroupRecord);
        // A length counts its own header and everything nested inside. With two levels the outer
        // group gets 64 plus the item's bytes and the inner one 32 plus the item's bytes. Knowing
        // this beforehand allows the single pass; wrapping 10,000 levels one by one would copy
        // about 1.6 GB, since each wrap copies all levels inside it.
        PutLE32(bytes, kGroupOverhead * static_cast<uint32_t>(levels - i) + static_cast<uint32_t>(item.used));
        for (uint32_t field : {0x10000001u, 0x10000002u}) {
            PutLE32(bytes, field);
            PutLE32(bytes, 12);
            // The first field is the group type 2, the second the member count, which is 1 at
            // every level.
            PutLE32(bytes, field == 0x10000001u ? 2 : 1);
        }
    }
    bytes.insert(bytes.end(), item.buffer, item.buffer + item.used);
    char* block = static_cast<char*>(TrackedAlloc(static_cast<int>(bytes.size()) + 4));
    std::memcpy(block, bytes.data(), bytes.size());
    std::memset(block + bytes.size(), 0, 4);
    to.Clear();
    to.buffer = block;
    to.used = static_cast<int>(bytes.size());
}

// For tests that need only the result code; the number of loaded layers is dropped.
int Load(CNCProjectClass& container, Tarray* pathMap = nullptr) {
    int loaded = 0;
    return LoadProjectObjects(container, pathMap, loaded);
}

}  // namespace

class ObjectRecordsTest : public ObjectsTest {};

TEST_F(ObjectRecordsTest, ATreeOfItemsAndGroupsRoundTrips) {
    mivra::test::TestEnvironment environment;
    // The project is saved under this border and read under 0.2 inch, so the load has to correct
    // the positions of the Gerber items.
    SetGerberBorderInches(0.1);
    const std::string board = SmallBoard();
    const std::string imagePath = (environment.root() / "logo.pbm").string();
    Raster1 image;
    // A width of 37 does not fill whole bytes, and the left edge of the drawn area moves with y,
    // so a mirrored, shifted or badly padded raster would not compare equal.
    ASSERT_TRUE(image.Create(37, 11));
    for (int y = 2; y < 9; ++y)
        for (int x = 3 + y; x < 30; ++x) image.SetPixel(x, y, true);
    std::ofstream(imagePath, std::ios::binary) << EncodePbm(image);

    LoadGeneration.fetch_add(1);
    CNCObj* copper = AddItem();
    ASSERT_TRUE(copper->LoadGerber(board, 0, 0, 0, 0, 0, false, LayerKind::kCopper)) << copper->Layer()->LoadFailure;
    // The first number is y and the second x: the item stands at x 2500, y 1500, as the checks
    // after the load show.
    copper->SetPosition(false, 1500, 2500);
    copper->selected = 1;
    // The clone uses the same layer at another place, so saving writes two items while loading
    // should read the layer once.
    CNCObj* clone = CloneObject(copper);
    clone->SetPosition(false, 4000, 300);
    CNCObj* picture = AddItem();
    ASSERT_TRUE(picture->LoadImage(imagePath, nullptr)) << picture->Layer()->LoadFailure;
    picture->SetKind(LayerKind::kRasterImage);
    CNCObj* outline = AddItem();
    ASSERT_TRUE(outline->LoadGerber(board, 0, 0, 0, 0, 0, false, LayerKind::kMechanical));
    outline->SetPosition(false, 700.25, 900.5);
    outline->RotateAbout(100, 200, 0.3);
    outline->pivotX = 12;
    outline->pivotY = 34;
    outline->enabled = 0;
    ASSERT_TRUE(outline->AddRuboutRegion({1.5, 2.5, 3.5, 4.5}));
    ASSERT_TRUE(outline->AddRuboutRegion({10, 20, 30, 40}));
    // The tree is outer { middle { inner { picture } }, outline }; copper and its clone stay
    // outside the groups.
    auto* outer = new CNCObjGroup(0);
    auto* middle = new CNCObjGroup(0);
    auto* inner = new CNCObjGroup(0);
    inner->AddObject(picture);
    middle->AddGroup(inner);
    outer->AddGroup(middle);
    outer->AddObject(outline);
    const Raster1& original = picture->Layer()->GetToolLayer(0)->RasterBits;
    // Pixels, positions and offsets are copied out here because the items and their layers are
    // gone before the comparison.
    std::vector<bool> pixels;
    for (int y = 0; y < original.Height(); ++y)
        for (int x = 0; x < original.Width(); ++x) pixels.push_back(original.Pixel(x, y));
    const double outlineX = outline->x, outlineY = outline->y, outlineAngle = outline->angle;
    // Where the rasters put the Gerber drawings: the offset of the file's
    // origin from the item's place (dots).
    const CNCGerber& copperRaster = *copper->Layer()->CopperGerber();
    const double copperOffsetX = copperRaster.offsetX, copperOffsetY = copperRaster.offsetY;
    const CNCGerber& outlineRaster = *outline->Layer()->CopperGerber();
    const double outlineOffsetX = outlineRaster.offsetX, outlineOffsetY = outlineRaster.offsetY;

    CNCProjectClass project;
    // Counts the items written, not the three groups around two of them.
    EXPECT_EQ(SaveProjectObjects(project, false), 4);
    FreeObjectTable();
    ClearObjectTable();
    // Changed after the save and before the load, so the rasters are built with a wider border
    // than the stored positions assume.
    SetGerberBorderInches(0.2);

    PathMap paths({board});
    int loaded = 0;
    ASSERT_EQ(LoadProjectObjects(project, paths.get(), loaded), kObjectsLoaded);
    EXPECT_EQ(loaded, 3);  // the shared layer once
    ASSERT_EQ(ObjectCount, 4);
    CNCObj* copper2 = ObjectTable[0];
    CNCObj* clone2 = ObjectTable[1];
    EXPECT_EQ(copper2->Layer(), clone2->Layer());
    int users = 0;
    ASSERT_TRUE(copper2->GetUserCount(users));
    EXPECT_EQ(users, 2);
    // Read under a border of 0.2 inch, the rasters grow by 0.1 inch on each
    // side: the items move so that the drawing stays where it was saved.
    const CNCGerber& copperRaster2 = *copper2->Layer()->CopperGerber();
    EXPECT_NEAR(copperRaster2.offsetX - copperOffsetX, 100, 0.5);
    // The offset grows by about 100 dots, so x falls from 2500 to about 2400 and their sum stays
    // the same.
    EXPECT_NEAR(copper2->x + copperRaster2.offsetX, 2500 + copperOffsetX, 1e-9);
    EXPECT_NEAR(copper2->y + copperRaster2.offsetY, 1500 + copperOffsetY, 1e-9);
    // The clone needs the same correction from its own position, although its layer was loaded
    // only once.
    EXPECT_NEAR(clone2->x + copperRaster2.offsetX, 300 + copperOffsetX, 1e-9);
    EXPECT_NEAR(clone2->y + copperRaster2.offsetY, 4000 + copperOffsetY, 1e-9);
    EXPECT_EQ(copper2->kind, LayerKind::kCopper);
    // Copper was selected when it was saved, but selection is not brought back.
    for (int i = 0; i < ObjectCount; ++i) EXPECT_EQ(ObjectTable[i]->selected, 0) << i;

    ASSERT_EQ(RegisteredGroups().size(), 3u);
    // The group found for this table place has to be the outer one, with its members in the order
    // they were added: first the nested group, then the outline.
    CNCObjGroup* outer2 = FindGroupOf(ObjectTable[2]);
    ASSERT_NE(outer2, nullptr);
    ASSERT_EQ(outer2->Members().size(), 2u);
    CNCObjGroup* middle2 = outer2->Members()[0].Group();
    CNCObj* outline2 = outer2->Members()[1].Item();
    ASSERT_NE(middle2, nullptr);
    ASSERT_NE(outline2, nullptr);
    ASSERT_EQ(middle2->Members().size(), 1u);
    CNCObjGroup* inner2 = middle2->Members()[0].Group();
    ASSERT_NE(inner2, nullptr);
    // Depth counts the levels from the outermost group at 0, so inner is at 2 and its picture at
    // 3.
    EXPECT_EQ(inner2->depth, 2);
    ASSERT_EQ(inner2->Members().size(), 1u);
    CNCObj* picture2 = inner2->Members()[0].Item();
    EXPECT_EQ(picture2->depth, 3);
    EXPECT_EQ(outline2->depth, 1);

    // The turned outline moves by its raster's shift, turned with it.
    const CNCGerber& outlineRaster2 = *outline2->Layer()->CopperGerber();
    // Turning changes the direction of the shift but not its length, so only the distances are
    // compared. A shift of 100 by 100 dots measures about 141.4 at any angle.
    EXPECT_NEAR(std::hypot(outline2->x - outlineX, outline2->y - outlineY),
                std::hypot(outlineRaster2.offsetX - outlineOffsetX, outlineRaster2.offsetY - outlineOffsetY), 1e-9);
    EXPECT_DOUBLE_EQ(outline2->angle, outlineAngle);
    EXPECT_NEAR(outline2->pivotX, 12, 1e-9);
    EXPECT_NEAR(outline2->pivotY, 34, 1e-9);
    EXPECT_EQ(outline2->enabled, 0);
    EXPECT_EQ(outline2->kind, LayerKind::kMechanical);
    ASSERT_EQ(outline2->GetRuboutRegionCount(), 2);
    CNCObject::RubOutRegion region{};
    ASSERT_TRUE(outline2->GetRuboutRegion(1, region));
    // A region lies in its layer's own frame: stored less 0.1, read plus
    // the 0.1 it was saved with.
    EXPECT_NEAR(region.left, 10, 1e-12);
    EXPECT_NEAR(region.bottom, 40, 1e-12);
    EXPECT_EQ(RubOutRegionTotals[0], 2);
    EXPECT_EQ(outline2->Layer()->SavedValue, 0);

    ASSERT_NE(picture2->Layer()->GetToolLayer(0), nullptr);
    const Raster1& restored = picture2->Layer()->GetToolLayer(0)->RasterBits;
    EXPECT_EQ(restored.Width(), 37);
    EXPECT_EQ(restored.Height(), 11);
    std::vector<bool> restoredPixels;
    for (int y = 0; y < restored.Height(); ++y)
        for (int x = 0; x < restored.Width(); ++x) restoredPixels.push_back(restored.Pixel(x, y));
    EXPECT_EQ(restoredPixels, pixels);
    EXPECT_EQ(picture2->kind, LayerKind::kRasterImage);

    // An undo restore re-attaches the records to the live items' layers.
    CNCProjectClass snapshot;
    SaveProjectObjects(snapshot, false);
    UndoRestoreActive = true;
    // The assignment yields the variable itself, so the count is reset and passed by reference in
    // one go.
    ASSERT_EQ(LoadProjectObjects(snapshot, paths.get(), loaded = 0), kObjectsLoaded);
    UndoRestoreActive = false;
    // No layer is loaded again. Four more items join the table, using the layers and ids of those
    // already there.
    EXPECT_EQ(loaded, 0);
    ASSERT_EQ(ObjectCount, 8);
    EXPECT_EQ(ObjectTable[4]->Layer(), copper2->Layer());
    EXPECT_EQ(ObjectTable[4]->id, copper2->id);
    EXPECT_EQ(ObjectTable[5]->Layer(), copper2->Layer());
    EXPECT_EQ(ObjectTable[5]->id, clone2->id);
    bool pictureShared = false;
    // Any of the four restored places may hold the picture, so the check does not depend on its
    // position.
    for (int i = 4; i < 8; ++i) pictureShared |= ObjectTable[i]->Layer() == picture2->Layer();
    EXPECT_TRUE(pictureShared);
}

TEST_F(ObjectRecordsTest, ASelectionWritesWholeNestedGroupsAndExactCounts) {
    CNCObj* a = AddItem();
    CNCObj* b = AddItem();
    CNCObj* c = AddItem();
    for (CNCObj* item : {a, b, c}) item->SetKind(LayerKind::kRasterImage);
    auto* top = new CNCObjGroup(0);
    auto* nested = new CNCObjGroup(0);
    auto* empty = new CNCObjGroup(0);
    // The top group gets an unselected item, a group with an item and an empty group, so one save
    // meets all three kinds of member.
    nested->AddObject(b);
    top->AddObject(a);
    top->AddGroup(nested);
    top->AddGroup(empty);
    auto* unselected = new CNCObjGroup(0);
    unselected->AddObject(c);
    CNCProjectClass project;
    // Nothing selected: the nested group is still written whole.
    EXPECT_EQ(SaveGroupToProject(*top, project, true), 1);
    // A group whose only member is an unselected item writes nothing in selection mode.
    EXPECT_EQ(SaveGroupToProject(*unselected, project, true), 0);
    CNCProjectClass nestedRecord;
    char* block = nullptr;
    int count = 0;
    ASSERT_TRUE(project.GetBlob(kGroupRecord, &block, &count));
    // The blob holds a record sequence of its own, so it can be read as a container once buffer
    // and size are set.
    nestedRecord.buffer = block;
    nestedRecord.used = count;
    // Three members went in, but the unselected item and the empty group are not written, so the
    // stored count has to be 1. A larger count would announce records that do not follow.
    EXPECT_EQ(nestedRecord.GetInt(0x10000002, -1), 1);  // exactly the records written
}

TEST_F(ObjectRecordsTest, ForgedRecordsGiveTheirCodeOrAreSkipped) {
    mivra::test::TestEnvironment environment;
    const std::vector<uint8_t> bits(64, 0xAA);
    // Each case builds a container and names the result code, the items left in the table and the
    // regions on the first item.
    struct Case {
        const char* what;
        std::function<void(CNCProjectClass&)> build;
        int code;
        int items;
        int regions;
    };
    // The path lies in the test's own directory but the file is never created, so the map can know
    // it while the disk does not.
    const std::string missing = (environment.root() / "gone.gbr").string();
    // Image sizes must agree with the data: 64 dots need rows of 8 bytes, so 7 fails, and 9 rows
    // of 8 bytes need 72 of the 64 present. Two rows of 0x7FFFFFFF bytes make 4,294,967,294, more
    // than a signed 32-bit product can hold. Bad region fields cost only the regions, and the item
    // still loads. Nesting is accepted up to 64 levels; at 65 the whole load fails.
    const Case cases[] = {
        {"item record of type 3", [](CNCProjectClass& p) { AddItemRecord(p, 3, 2, "a.gbr"); }, kItemRecordFailed, 0, 0},
        {"source not in the path map", [](CNCProjectClass& p) { AddItemRecord(p, 1, 2, "elsewhere.gbr"); },
         kItemRecordFailed, 0, 0},
        {"source in the map but not on disk", [&](CNCProjectClass& p) { AddItemRecord(p, 1, 2, missing); },
         kItemRecordFailed, 0, 0},
        {"drill without its record reader", [&](CNCProjectClass& p) { AddItemRecord(p, 1, 3, SmallBoard()); },
         kItemRecordFailed, 0, 0},
        {"program source that is no G-code", [&](CNCProjectClass& p) { AddItemRecord(p, 1, 4, SmallBoard()); },
         kItemRecordFailed, 0, 0},
        {"image rows narrower than the width", [&](CNCProjectClass& p) { AddImageRecord(p, 64, 8, 7, bits); },
         kItemRecordFailed, 0, 0},
        {"image taller than its raster", [&](CNCProjectClass& p) { AddImageRecord(p, 64, 9, 8, bits); },
         kItemRecordFailed, 0, 0},
        {"image of negative size", [&](CNCProjectClass& p) { AddImageRecord(p, -8, 8, 1, bits); }, kItemRecordFailed, 0,
         0},
        {"image of huge rows", [&](CNCProjectClass& p) { AddImageRecord(p, 8, 2, 0x7FFFFFFF, bits); },
         kItemRecordFailed, 0, 0},
        {"a fitting image", [&](CNCProjectClass& p) { AddImageRecord(p, 64, 8, 8, bits); }, kObjectsLoaded, 1, 0},
        {"region blob short of the count", [](CNCProjectClass& p) { AddRegionRecord(p, 2, 32, 1); }, kObjectsLoaded, 1,
         0},
        {"region records of 16 bytes", [](CNCProjectClass& p) { AddRegionRecord(p, 2, 16, 2); }, kObjectsLoaded, 1, 0},
        {"300 regions", [](CNCProjectClass& p) { AddRegionRecord(p, 300, 32, 300); }, kObjectsLoaded, 1, 0},
        {"negative region count", [](CNCProjectClass& p) { AddRegionRecord(p, -1, 32, 0); }, kObjectsLoaded, 1, 0},
        {"matching regions", [](CNCProjectClass& p) { AddRegionRecord(p, 3, 32, 3); }, kObjectsLoaded, 1, 3},
        {"group record of type 5",
         [](CNCProjectClass& p) {
             CNCProjectClass none;
             WrapInGroup(p, 5, 0, none);
         },
         kGroupRecordFailed, 0, 0},
        {"group with a failing member and a foreign record",
         [&](CNCProjectClass& p) {
             // The group still counts as loaded although one member's source is unknown. Of its
             // two images, one on each side of the foreign record, only one arrives.
             CNCProjectClass members;
             AddItemRecord(members, 1, 2, "elsewhere.gbr");
             AddImageRecord(members, 64, 8, 8, bits);
             members.AddInt(0x10000077, 1);
             AddImageRecord(members, 64, 8, 8, bits);
             WrapInGroup(p, 2, 4, members);
         },
         kObjectsLoaded, 1, 0},
        {"groups nested 10,000 deep", [&](CNCProjectClass& p) { AddDeepGroups(p, 10000, bits); }, kGroupRecordFailed, 0,
         0},
        {"groups nested 64 deep", [&](CNCProjectClass& p) { AddDeepGroups(p, 64, bits); }, kObjectsLoaded, 1, 0},
        {"groups nested 65 deep", [&](CNCProjectClass& p) { AddDeepGroups(p, 65, bits); }, kGroupRecordFailed, 0, 0},
    };
    for (const Case& c : cases) {
        ClearObjectTable();
        // The total is summed over loads, so it starts at zero for each case to be comparable with
        // the case's own regions.
        RubOutRegionTotals[0] = 0;
        CNCProjectClass project;
        c.build(project);
        // With this path in the map, the case of a file not on disk gets past the lookup and fails
        // at the file itself.
        PathMap paths({missing});
        EXPECT_EQ(Load(project, paths.get()), c.code) << c.what;
        EXPECT_EQ(ObjectCount, c.items) << c.what;
        if (ObjectCount > 0) {
            EXPECT_EQ(ObjectTable[0]->GetRuboutRegionCount(), c.regions) << c.what;
        }
        EXPECT_EQ(RubOutRegionTotals[0], c.regions) << c.what;
        if (c.code != kObjectsLoaded) {
            // A failed load must leave no half-built groups registered.
            EXPECT_TRUE(RegisteredGroups().empty()) << c.what;
        }
        FreeObjectTable();
    }
}

TEST_F(ObjectRecordsTest, ALoadedItemTakesTheDepthOfItsPlace) {
    const std::vector<uint8_t> bits(64, 0x0F);
    CNCProjectClass project, members;
    // Both stored depths are wrong on purpose: 5 for an item outside any group and 0 for a group's
    // member. The load has to set them from the nesting, to 0 and 1.
    AddImageRecord(project, 64, 8, 8, bits, 5);
    AddImageRecord(members, 64, 8, 8, bits, 0);
    WrapInGroup(project, 2, 1, members);
    ASSERT_EQ(Load(project), kObjectsLoaded);
    ASSERT_EQ(ObjectCount, 2);
    EXPECT_EQ(ObjectTable[0]->depth, 0);
    EXPECT_EQ(ObjectTable[1]->depth, 1);
    // So the next save writes both again.
    CNCProjectClass again;
    EXPECT_EQ(SaveProjectObjects(again, false), 2);
}

TEST_F(ObjectRecordsTest, AFullTableFailsTheLoad) {
    CNCObj* first = AddItem();
    // One item and kMaxObjects - 1 clones of it fill the table to the last place.
    for (int i = 1; i < kMaxObjects; ++i) ASSERT_NE(CloneObject(first), nullptr);
    const std::vector<uint8_t> bits(64, 0);
    CNCProjectClass project;
    AddImageRecord(project, 64, 8, 8, bits);
    EXPECT_EQ(Load(project), kItemRecordFailed);
    CNCProjectClass grouped, members;
    AddImageRecord(members, 64, 8, 8, bits);
    WrapInGroup(grouped, 2, 1, members);
    // A group does not skip a member that finds no room, as it does one with an unknown source:
    // the load fails with the item's code and the group is not kept.
    EXPECT_EQ(Load(grouped), kItemRecordFailed);
    EXPECT_EQ(ObjectCount, kMaxObjects);
    EXPECT_TRUE(RegisteredGroups().empty());
}

// Item records written by hand, some in a group record, with the table
// places given (or none, as older files have): the table follows the places,
// equal ones and then records without one in the order read, behind the
// items already there; the group keeps its members in record order.
TEST_F(ObjectRecordsTest, TheTableFollowsTheStoredPlacesAndOlderRecordsTheirOrder) {
    // For example, places {0, 3} for the items and {2, 1} for the members give the table 0, 3, 2,
    // 1: record 3 has place 1 and record 1 has place 3. In the last case none + 1 is an ordinary
    // place below -7, so its record comes first.
    constexpr int32_t none = kNoTablePlace;
    const struct {
        const char* name;
        std::vector<int32_t> items, members;  // the places of the records in no group and in the group
        int before;                           // items in the table before the load
        std::vector<int> table;               // the records in table order, counted as read
    } cases[] = {
        {"an older file: no places", {none, none}, {none, none}, 0, {0, 1, 2, 3}},
        {"a group's members among items", {0, 3}, {2, 1}, 0, {0, 3, 2, 1}},
        {"a saved selection loaded behind an item", {7}, {12, 2}, 1, {2, 0, 1}},
        {"equal places", {1, 1}, {0}, 0, {2, 0, 1}},
        {"a record without a place", {none, 5}, {0}, 2, {2, 1, 0}},
        {"places at the ends of the range", {INT32_MAX, -7}, {none + 1}, 0, {2, 1, 0}},
    };
    const std::vector<uint8_t> bits(64, 0x5A);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Record k is an image 8 (k + 1) dots wide.
        CNCProjectClass project, members;
        // The number runs on from the items to the members, which matches the reading order
        // because the group record is appended last. The widest image, 32 dots, still fits the
        // 8-byte rows.
        int k = 0;
        for (int32_t place : c.items) AddImageRecord(project, 8 * ++k, 8, 8, bits, 0, place);
        for (int32_t place : c.members) AddImageRecord(members, 8 * ++k, 8, 8, bits, 0, place);
        WrapInGroup(project, 2, static_cast<int32_t>(c.members.size()), members);
        for (int i = 0; i < c.before; ++i) AddItem();
        ASSERT_EQ(Load(project), kObjectsLoaded);
        ASSERT_EQ(ObjectCount, c.before + k);
        // Turns the raster width back into the record number: 24 dots give 24 / 8 - 1 = 2. Items
        // without a layer or image give -1, which marks the ones added before the load.
        const auto record = [](const CNCObj* item) {
            const CNCVector* image = item->Layer() ? item->Layer()->GetToolLayer(0) : nullptr;
            return image ? image->RasterBits.Width() / 8 - 1 : -1;
        };
        std::vector<int> table;
        for (int i = c.before; i < ObjectCount; ++i) table.push_back(record(ObjectTable[i]));
        EXPECT_EQ(table, c.table);
        for (int i = 0; i < c.before; ++i) EXPECT_EQ(record(ObjectTable[i]), -1) << "an item there before moved";
        ASSERT_EQ(RegisteredGroups().size(), 1u);
        std::vector<int> group;
        for (const CNCObjGroup::Member& member : RegisteredGroups().front()->Members())
            group.push_back(member.Item() ? record(member.Item()) : -1);
        std::vector<int> memberOrder(c.members.size());
        // The members were read after the items, so with two items and two members the group has
        // to hold 2, 3, whatever places the table gave them.
        std::iota(memberOrder.begin(), memberOrder.end(), static_cast<int>(c.items.size()));
        EXPECT_EQ(group, memberOrder);
        FreeObjectTable();
        ClearObjectTable();
    }
}

// A program item keeps the place it was saved at.
TEST_F(ObjectRecordsTest, AProgramItemOpensWhereItWasSaved) {
    mivra::test::TestEnvironment environment;
    const std::string path = (environment.root() / "square.nc").string();
    std::ofstream(path, std::ios::binary) << "G90 G20\nG0 X0 Y0\nG1 X1 Y0 F10\nG1 X1 Y1\nM2\n";
    std::string error;
    std::unique_ptr<TGCode> program = ReadGCodeProgram(path, &error);
    ASSERT_NE(program, nullptr) << error;
    CNCObj* item = AddItem();
    // The program is moved into the item, so the local pointer must not be used afterwards.
    ASSERT_TRUE(item->ImportGCode(std::move(program), true, 0, 0));
    // Moved away from where it was imported, so a load that put the program back at its import
    // place would show. The order is again y, then x.
    item->SetPosition(false, 1500, 2500);
    ASSERT_EQ(item->kind, LayerKind::kGCode);
    CNCProjectClass project;
    EXPECT_EQ(SaveProjectObjects(project, false), 1);
    FreeObjectTable();
    ClearObjectTable();
    // The record refers to the program file, so its path has to be in the map for the load.
    PathMap paths({path});
    int loaded = 0;
    ASSERT_EQ(LoadProjectObjects(project, paths.get(), loaded), kObjectsLoaded);
    ASSERT_EQ(ObjectCount, 1);
    EXPECT_EQ(ObjectTable[0]->kind, LayerKind::kGCode);
    EXPECT_NEAR(ObjectTable[0]->x, 2500, 1e-6);
    EXPECT_NEAR(ObjectTable[0]->y, 1500, 1e-6);
}

// The kind field of an item record holds the plain number: every Gerber kind
// read from a record written by hand is the item's kind, and the record the
// item writes reads back as the same kind.  Numbers of no Gerber kind load
// nothing.
TEST_F(ObjectRecordsTest, EveryGerberKindKeepsItsStoredNumber) {
    const std::string board = SmallBoard();
    // Pairs the number in the file with the kind it must become. The numbers are part of the
    // stored format, so reordering the enum must not change them.
    const struct {
        int32_t stored;
        LayerKind kind;
    } gerberKinds[] = {
        {2, LayerKind::kCopper},           {5, LayerKind::kMechanical},
        {9, LayerKind::kTopRubOutRegions}, {10, LayerKind::kInfo1Top},
        {11, LayerKind::kInfo2Bottom},     {12, LayerKind::kInfo3Top},
        {13, LayerKind::kInfo4Bottom},     {14, LayerKind::kSilkTop},
        {15, LayerKind::kSilkBottom},      {16, LayerKind::kMaskTop},
        {17, LayerKind::kMaskBottom},      {18, LayerKind::kVCutTop},
        {19, LayerKind::kVCutBottom},      {21, LayerKind::kBottomRubOutRegions},
        {22, LayerKind::kSpareImported},
    };
    for (const auto& c : gerberKinds) {
        ClearObjectTable();
        CNCProjectClass written;
        AddItemRecord(written, 1, c.stored, board);
        PathMap paths({board});
        ASSERT_EQ(Load(written, paths.get()), kObjectsLoaded) << c.stored;
        ASSERT_EQ(ObjectCount, 1) << c.stored;
        EXPECT_EQ(ObjectTable[0]->kind, c.kind) << c.stored;
        // The layer carries a kind of its own, which has to agree with the item's.
        EXPECT_EQ(ObjectTable[0]->Layer()->Kind, c.kind) << c.stored;

        CNCProjectClass saved;
        LoadGeneration.fetch_add(1);
        // The second half starts from the loaded item, not the handwritten record, so it checks
        // the number the save writes as well as the one the load reads.
        ASSERT_EQ(SaveProjectObjects(saved, false), 1) << c.stored;
        // The table is emptied before the second load, so the single item found afterwards can
        // only come from the saved record.
        FreeObjectTable();
        ClearObjectTable();
        ASSERT_EQ(Load(saved, paths.get()), kObjectsLoaded) << c.stored;
        ASSERT_EQ(ObjectCount, 1) << c.stored;
        EXPECT_EQ(ObjectTable[0]->kind, c.kind) << c.stored;
        FreeObjectTable();
    }
    // The board exists and its path is in the map, as in the loop above, so the kind number is the
    // only reason left for the load to fail. It must fail without leaving an item in the table.
    for (int32_t stored : {-1, 0, 1, 7, 23, 10001}) {
        ClearObjectTable();
        CNCProjectClass written;
        AddItemRecord(written, 1, stored, board);
        PathMap paths({board});
        EXPECT_EQ(Load(written, paths.get()), kItemRecordFailed) << stored;
        EXPECT_EQ(ObjectCount, 0) << stored;
        FreeObjectTable();
    }
}
