// The layer matrix and the output names of layers.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/odbpp/OdbMatrix.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

// The layer matrix lives in one table shared by the whole program and reached through
// LayerTable(), which outlives a test, so tests clear or replace it before they look anything up.
// Rows are put in directly, through SetMatrix, or from a file with ReadMatrix. When rows are put
// in by hand, ComputeSignalRowRange has to follow, because top and bottom are judged against the
// lowest and highest signal rows. The lookups then give a layer's output extension from the
// matrix, or from its name when the matrix gives no types.
struct Layer {
    int row;
    const char* type;
    const char* name;
};

// Replaces the whole table with the given rows. Context and subtype stay empty, and an empty
// context counts as the board, so SIGNAL rows made here do set the signal range.
void SetMatrix(const std::vector<Layer>& layers) {
    ResetLayerTable();
    MatrixLayerTable& table = LayerTable();
    for (const Layer& layer : layers) {
        MatrixLayerRecord& record = table.layers[table.count++];
        record = MatrixLayerRecord{};
        record.row = layer.row;
        // The copy is cut to the size of the field and always ends in a zero.
        std::snprintf(record.type, sizeof record.type, "%s", layer.type);
        std::snprintf(record.name, sizeof record.name, "%s", layer.name);
    }
    // This must come after the last row is in, since the range is taken from the rows of the
    // table.
    ComputeSignalRowRange();
}

// Finds the first row with exactly this name. The reference points into the shared table, so it is
// good only until the table is refilled. A name missing from the matrix throws, so a mistyped case
// cannot pass unnoticed.
const MatrixLayerRecord& Named(const char* name) {
    const MatrixLayerTable& table = LayerTable();
    for (int i = 0; i < table.count; ++i)
        if (std::string(table.layers[i].name) == name) return table.layers[i];
    throw std::runtime_error(std::string("no layer ") + name);
}

// The two extensions can differ: Mechanical_40 is classified as .GM40, yet its file extension is
// empty.
struct Expected {
    const char* layer;
    bool classified;
    const char* extension;      // of the classification
    const char* fileExtension;  // of FindLayerFileRow's row, "" for -1
};

// Puts each layer through both lookups: ClassifyMatrixLayer works on the row itself,
// LayerFileExtension starts from the name.
void Check(const char* what, const std::vector<Layer>& matrix, const std::vector<Expected>& expected) {
    SetMatrix(matrix);
    for (const Expected& e : expected) {
        // The preset text tells an empty extension that was written from one never touched:
        // comp_+_top must be classified and come back as "".
        std::string extension = "unchanged";
        EXPECT_EQ(ClassifyMatrixLayer(Named(e.layer), extension), e.classified) << what << ": " << e.layer;
        if (e.classified) {
            EXPECT_EQ(extension, e.extension) << what << ": " << e.layer;
        }
        EXPECT_EQ(LayerFileExtension(e.layer), e.fileExtension) << what << ": " << e.layer;
    }
}

TEST(OdbMatrix, ClassifiesLayersBySideAndType) {
    // The only signal row is 2, so it is both ends of the range and is taken as the top. Row 1
    // lies before it and becomes .GTO, row 3 after it and becomes .GBS.
    Check("one signal layer is the top",
          {{1, "SILK_SCREEN", "top_overlay"}, {2, "SIGNAL", "top_layer"}, {3, "SOLDER_MASK", "bottom_solder"}},
          {{"top_overlay", true, ".GTO", ".GTO"},
           {"top_layer", true, ".GTL", ".GTL"},
           {"bottom_solder", true, ".GBS", ".GBS"}});
    EXPECT_EQ(LayerTable().lowestSignalRow, 2);
    EXPECT_EQ(LayerTable().highestSignalRow, 2);

    Check("no signal layer: everything is top",
          {{5, "SILK_SCREEN", "silk"}, {7, "SOLDER_PASTE", "paste"}, {9, "SOLDER_MASK", "mask"}},
          {{"silk", true, ".GTO", ".GTO"}, {"paste", true, ".GTP", ".GTP"}, {"mask", true, ".GTS", ".GTS"}});
    // Without a signal row both limits keep their special values, and a layer counts as top
    // whatever its row.
    EXPECT_EQ(LayerTable().lowestSignalRow, kNoSignalLowRow);
    EXPECT_EQ(LayerTable().highestSignalRow, kNoSignalHighRow);

    // The signal rows run from 2 to 6, which makes L1 the top and L4 the bottom. inner1 at row 4
    // is classified but has no extension, while POWER_GROUND and MIXED are not classified at all.
    // Row 7 is past 6, so the overlay is on the bottom.
    Check("four layers",
          {{1, "COMPONENT", "comp_+_top"},
           {2, "SIGNAL", "L1"},
           {3, "POWER_GROUND", "gnd"},
           {4, "SIGNAL", "inner1"},
           {5, "MIXED", "mix"},
           {6, "SIGNAL", "L4"},
           {7, "SILK_SCREEN", "bottom_overlay"},
           {8, "DRILL", "holes"}},
          {{"comp_+_top", true, "", ""},
           {"L1", true, ".GTL", ".GTL"},
           {"gnd", false, "", ""},
           {"inner1", true, "", ""},
           {"mix", false, "", ""},
           {"L4", true, ".GBL", ".GBL"},
           {"bottom_overlay", true, ".GBO", ".GBO"},
           {"holes", true, ".TXT", ".TXT"}});

    // Of the ROUT rows, EDGE_CUTS is taken for the board outline. The one named "drill" gets no
    // .TXT, since its type is not DRILL.
    Check("documents and routs",
          {{1, "SIGNAL", "top"},
           {10, "DOCUMENT", "MECHANICAL_0"},
           {11, "DOCUMENT", "Mechanical_40"},
           {12, "DOCUMENT", "MECHANICAL_13"},
           {13, "DOCUMENT", "Board_Outline"},
           {14, "DOCUMENT", "ASSEMT"},
           {15, "DOCUMENT", "notes"},
           {16, "ROUT", "EDGE_CUTS"},
           {17, "ROUT", "drill"},
           {18, "ROUT", "route"}},
          {{"MECHANICAL_0", true, "", ""},
           {"Mechanical_40", true, ".GM40", ""},
           {"MECHANICAL_13", true, ".GM13", ".GM13"},
           {"Board_Outline", true, ".GM1", ".GM1"},
           {"ASSEMT", true, ".Gmt", ".Gmt"},
           {"notes", true, ".GM15", ".GM15"},
           {"EDGE_CUTS", true, ".GM1", ".GM1"},
           {"drill", false, "", ""},
           {"route", false, "", ""}});
}

// A layer the matrix types takes the slot of that type or none, whatever
// its name; names give slots only in a matrix without types, and say so.
TEST(OdbMatrix, OnlyTheMatrixDecidesASlot) {
    // Unlike Layer, this also carries the context and the subtype, which decide the cases below.
    struct Row {
        int row;
        const char* context;
        const char* type;
        const char* addType;
        const char* name;
    };
    struct Slot {
        const char* name;
        const char* extension;
        bool byName;
    };
    // In the first matrix row 3 is a SIGNAL layer outside the board, so the range stays 1 to 2 and
    // L2 is the bottom. A subtype alone bars the coverlay, although row 1 lies above signal row 2.
    // The inner mask at row 2 lies between signal rows 1 and 3, while MASK_B at row 4 is past
    // them. In the last matrix no row has a type, so names decide, even for "drill", which is not
    // listed.
    const struct {
        const char* what;
        std::vector<Row> matrix;
        std::vector<Slot> slots;
    } cases[] = {
        {"a MISC layer named BOTTOM_LAYER",
         {{1, "BOARD", "SIGNAL", "", "L1"},
          {2, "BOARD", "SIGNAL", "", "L2"},
          {3, "MISC", "SIGNAL", "", "BOTTOM_LAYER"}},
         {{"BOTTOM_LAYER", "", false}, {"L2", ".GBL", false}, {"L1", ".GTL", false}}},
        {"a coverlay named TOP_SOLDER",
         {{1, "BOARD", "SOLDER_MASK", "COVERLAY", "TOP_SOLDER"}, {2, "BOARD", "SIGNAL", "", "L1"}},
         {{"TOP_SOLDER", "", false}, {"L1", ".GTL", false}}},
        {"an inner mask named BOTTOM_SOLDER",
         {{1, "BOARD", "SIGNAL", "", "L1"},
          {2, "BOARD", "SOLDER_MASK", "", "BOTTOM_SOLDER"},
          {3, "BOARD", "SIGNAL", "", "L2"},
          {4, "BOARD", "SOLDER_MASK", "", "MASK_B"}},
         {{"BOTTOM_SOLDER", "", false}, {"MASK_B", ".GBS", false}}},
        {"an inner signal layer named bottom_layer and a folder the matrix does not list",
         {{1, "BOARD", "SIGNAL", "", "L1"},
          {2, "BOARD", "SIGNAL", "", "bottom_layer"},
          {3, "BOARD", "SIGNAL", "", "L3"}},
         {{"bottom_layer", "", false}, {"top_layer", "", false}, {"L3", ".GBL", false}}},
        {"a matrix that gives no types",
         {{1, "", "", "", "top_layer"}, {2, "", "", "", "bottom_solder"}, {3, "", "", "", "misc"}},
         {{"top_layer", ".GTL", true}, {"bottom_solder", ".GBS", true}, {"misc", "", false}, {"drill", ".TXT", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetLayerTable();
        MatrixLayerTable& table = LayerTable();
        for (const Row& row : c.matrix) {
            MatrixLayerRecord& record = table.layers[table.count++];
            record = MatrixLayerRecord{};
            record.row = row.row;
            std::snprintf(record.context, sizeof record.context, "%s", row.context);
            std::snprintf(record.type, sizeof record.type, "%s", row.type);
            std::snprintf(record.addType, sizeof record.addType, "%s", row.addType);
            std::snprintf(record.name, sizeof record.name, "%s", row.name);
        }
        ComputeSignalRowRange();
        for (const Slot& slot : c.slots) {
            // Starts as the opposite of the expected value, so the check fails if the call leaves
            // the flag alone.
            bool byName = !slot.byName;
            EXPECT_EQ(LayerFileExtension(slot.name, &byName), slot.extension) << slot.name;
            EXPECT_EQ(byName, slot.byName) << slot.name;
        }
    }
    // Leaves an empty table for the tests that run after this one.
    ResetLayerTable();
}

// 500 random typed matrices whose layers carry the fallback names: a layer
// takes a copper slot only as the outermost signal layer of the board, a
// mask slot only as a board mask without subtype outside the signal rows,
// on the side its row gives, and never by its name.
TEST(OdbMatrix, RandomTypedMatricesGiveCopperAndMaskSlotsByTheMatrixAlone) {
    // Names that would give a slot in a matrix without types. Every row below has a type, so they
    // must not count.
    const char* const names[] = {"top_layer", "bottom_layer", "top_solder", "bottom_solder",
                                 "top_paste", "bottom_paste", "drill",      "top_overlay"};
    const char* const types[] = {"SIGNAL", "SOLDER_MASK", "MISC", "DOCUMENT", "POWER_GROUND", "SILK_SCREEN"};
    const char* const contexts[] = {"BOARD", "MISC", ""};
    const char* const addTypes[] = {"", "", "COVERLAY"};
    // A fixed seed, with plain remainders instead of a library distribution, gives the same 500
    // matrices on every platform.
    std::mt19937 random(11);
    int copperSlots = 0, maskSlots = 0;
    for (int trial = 0; trial < 500; ++trial) {
        ResetLayerTable();
        MatrixLayerTable& table = LayerTable();
        // From 3 to 8 rows.
        const int rows = 3 + static_cast<int>(random() % 6);
        for (int row = 0; row < rows; ++row) {
            MatrixLayerRecord& record = table.layers[table.count++];
            record = MatrixLayerRecord{};
            record.row = row + 1;
            std::snprintf(record.name, sizeof record.name, "%s", names[random() % 8]);
            std::snprintf(record.type, sizeof record.type, "%s", types[random() % 6]);
            std::snprintf(record.context, sizeof record.context, "%s", contexts[random() % 3]);
            std::snprintf(record.addType, sizeof record.addType, "%s", addTypes[random() % 3]);
        }
        // Names may repeat: the first row of a name is the one the folder has.
        ComputeSignalRowRange();
        // The range is worked out again here, independently of ComputeSignalRowRange. A high of -1
        // after the loop means that no board signal row was found.
        int low = 1 << 30, high = -1;
        for (int i = 0; i < table.count; ++i) {
            const MatrixLayerRecord& r = table.layers[i];
            const bool board = !r.context[0] || std::string(r.context) == "BOARD";
            if (std::string(r.type) == "SIGNAL" && board) low = std::min(low, r.row), high = std::max(high, r.row);
        }
        for (int i = 0; i < table.count; ++i) {
            const MatrixLayerRecord& r = table.layers[i];
            // The lookup by name finds the first row of that name, so later rows with the same
            // name cannot be asked for and are skipped.
            if (FindMatrixLayer(r.name) != &r) continue;
            const bool board = !r.context[0] || std::string(r.context) == "BOARD";
            const std::string type = r.type, slot = LayerFileExtension(r.name);
            SCOPED_TRACE("trial " + std::to_string(trial) + ": " + r.name + " " + type + " row " +
                         std::to_string(r.row) + " context '" + r.context + "' add '" + r.addType + "'");
            // Without a signal row everything is top and nothing is bottom, as high stays
            // negative.
            const bool top = high < 0 || r.row < low, bottom = high >= 0 && r.row > high;
            std::string expected;
            if (type == "SIGNAL" && board && high >= 0 && r.row == low) expected = ".GTL";
            // With a single signal row low equals high, and that layer keeps .GTL.
            if (type == "SIGNAL" && board && high >= 0 && r.row == high && high != low) expected = ".GBL";
            // With signal rows 3 and 5, a plain board mask at row 2 gives .GTS and one at row 6
            // gives .GBS, while one at row 4 gets neither.
            if (type == "SOLDER_MASK" && board && !r.addType[0] && (top || bottom)) expected = top ? ".GTS" : ".GBS";
            // Compares when either side names a copper or mask slot, so both a wrongly given and a
            // missing slot are caught. Other results, such as an overlay's, are not checked here.
            if (slot == ".GTL" || slot == ".GBL" || slot == ".GTS" || slot == ".GBS" || !expected.empty()) {
                EXPECT_EQ(slot, expected);
            }
            copperSlots += slot == ".GTL" || slot == ".GBL";
            maskSlots += slot == ".GTS" || slot == ".GBS";
        }
    }
    // These counts make sure that the random matrices really gave such slots, so the comparisons
    // above had something to compare.
    EXPECT_GT(copperSlots, 100);
    EXPECT_GT(maskSlots, 50);
    ResetLayerTable();
}

TEST(OdbMatrix, LayerFileRowsWithoutMatrixGoByName) {
    ResetLayerTable();
    struct Case {
        const char* name;
        const char* extension;
    };
    // With an empty table the name alone decides, in any case. The numbered mechanical names stop
    // having an extension after 32.
    for (const Case& c :
         {Case{"top_layer", ".GTL"}, Case{"Top_Layer", ".GTL"}, Case{"inner1", ""}, Case{"MECHANICAL_32", ".GM32"},
          Case{"mechanical_33", ""}, Case{"ddb", ".Gdb"}, Case{"keep-out_layer", ".GKO"}, Case{"comp_+_bot", ""}})
        EXPECT_EQ(LayerFileExtension(c.name), c.extension) << c.name;
    // The row number is an index from 0, and -1 means that no row has the name. The checks below
    // fix the order of the list: with 47 rows, 46 is the last index.
    EXPECT_EQ(FindLayerFileRow("bottom_layer"), 0);
    EXPECT_EQ(FindLayerFileRow("nothing"), -1);
    EXPECT_EQ(LayerFileRowCount(), 47);
    EXPECT_STREQ(LayerFileRowAt(11).name, "mechanical_1");
    EXPECT_STREQ(LayerFileRowAt(46).extension, ".Gdb");
    // The whole name has to match: a suffix such as "_2" is enough to refuse it, and null is
    // refused too.
    EXPECT_TRUE(IsBoardOutlineName("edge.cuts"));
    EXPECT_FALSE(IsBoardOutlineName("EDGE_CUTS_2"));
    EXPECT_FALSE(IsBoardOutlineName(nullptr));
}

TEST(OdbMatrix, ReadsLayerBlocksOfTheMatrixFile) {
    TestEnvironment env;
    // Folder and file are written as MATRIX/Matrix but read through "matrix", so both must be
    // found ignoring case.
    const fs::path folder = env.root() / "job" / "MATRIX";
    // The STEP block has a NAME of its own that must not turn into a layer. The lines up to
    // END_LAYER end in a carriage return and line feed, which must not stay in the values.
    std::string text = "STEP {\r\n   COL=1\r\n   NAME=PCB\r\n}\r\n";
    // This block ends with END_LAYER, where the others use a brace. Its OLD_NAME comes after NAME
    // and must not replace it.
    text += "LAYER {\r\n  ROW=3\r\n  CONTEXT=BOARD\r\n  TYPE=SIGNAL\r\n  NAME=" + std::string(200, 'n') +
            "\r\n  START_NAME=a\r\n  END_NAME=b\r\n  OLD_NAME=c\r\nEND_LAYER\r\n";
    text += "layer {\n ROW=9\n}\n";  // lower case opens no block
    text += MatrixLayerBlock(5, "SOLDER_MASK", "bottom_solder");
    text += "LAYER {\n ROW=7\n TYPE=SIGNAL\n";  // open at the end: dropped
    WriteText(folder / "Matrix", text);
    // An earlier row is put in first, so the count of 2 below also shows that reading replaces the
    // table instead of adding to it.
    SetMatrix({{1, "SIGNAL", "old"}});
    ASSERT_TRUE(ReadMatrix((env.root() / "job" / "matrix").c_str()));
    const MatrixLayerTable& table = LayerTable();
    ASSERT_EQ(table.count, 2);
    EXPECT_EQ(table.layers[0].row, 3);
    // The name of 200 characters is cut to 127, and the rest of its block is still read.
    EXPECT_EQ(std::string(table.layers[0].name), std::string(127, 'n'));
    EXPECT_STREQ(table.layers[0].context, "BOARD");
    EXPECT_STREQ(table.layers[0].startName, "a");
    EXPECT_STREQ(table.layers[0].endName, "b");
    EXPECT_STREQ(table.layers[1].name, "bottom_solder");
    EXPECT_EQ(table.layers[1].row, 5);

    // A missing file leaves the table as it was.
    EXPECT_FALSE(ReadMatrix((env.root() / "nowhere").c_str()));
    EXPECT_EQ(LayerTable().count, 2);

    std::string many;
    // More blocks than the table holds: the read still succeeds, keeps the first kMaxMatrixLayers
    // rows and drops the rest, so index 255 holds d256.
    for (int row = 1; row <= 300; ++row) many += MatrixLayerBlock(row, "DOCUMENT", ("d" + std::to_string(row)).c_str());
    WriteText(folder / "Matrix", many);
    ASSERT_TRUE(ReadMatrix(folder.c_str()));
    EXPECT_EQ(LayerTable().count, kMaxMatrixLayers);
    EXPECT_STREQ(LayerTable().layers[255].name, "d256");
}

}  // namespace
}  // namespace mivra::test
