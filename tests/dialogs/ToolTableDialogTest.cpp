// The milling tool table as editor and picker, offscreen.

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <cstring>

#include "app/core/ToolTableEntry.h"
#include "app/core/ToolTableFiles.h"
#include "app/dialogs/TFormToolTable.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

// Works the milling tool table in its two roles: an editor that shows every tool, and a picker
// that shows those fitting a mode and hands one back. WriteLibrary saves four tools to the
// fixture's path, a form loads them, and the tests click its grid, header and buttons. The file is
// read again after the form is gone, because that shows what was saved. Grid rows and CurrentRow
// count from 1, while the form's row vector counts from 0. Rows start out sorted by type, then
// diameter.
ToolRecord Tool(double diameter, int32_t type, int32_t operation, const char* comment) {
    ToolRecord tool{};
    tool.Diameter = diameter;
    tool.Type = type;
    tool.Operation = operation;
    tool.ToolID = -1;
    tool.TypeID = -1;
    std::strncpy(tool.Comment, comment, 255);
    return tool;
}

class ToolTableDialogTest : public DialogTest {
public:
    std::string path = Data("ToolTable.tbl").string();

    // Returns void because ASSERT_TRUE needs it. The tools are out of order on purpose, and two of
    // them, the 0x4 router and the end mill, do not fit mode 64.
    void WriteLibrary() {
        std::vector<ListToolEntry> entries = {{Tool(0.050, 0x100000, 0x4, "drilling router"), -1.0},
                                              {Tool(0.040, 0x100000, 0x8, "cutting router"), -1.0},
                                              {Tool(0.062, 0x100000, 0x8, "big router"), -1.0},
                                              {Tool(0.010, 0x10000, 0x2, "end mill"), -1.0}};
        std::string error;
        ASSERT_TRUE(SaveListToolTable(path.c_str(), entries, &error)) << error;
    }
    // Takes a row counted from 1, as CurrentRow gives it, and subtracts 1 for the table widget.
    // The point is in viewport coordinates, so clicks must go to the viewport.
    static QPoint Cell(TFormToolTable& form, int gridRow, int column) {
        return form.Grid()->visualItemRect(form.Grid()->item(gridRow - 1, column)).center();
    }
    static QToolButton* Button(TFormToolTable& form, const char* name) { return form.findChild<QToolButton*>(name); }
};

TEST_F(ToolTableDialogTest, PickerInModeSixtyFourDoubleClickSelectsAndHeaderClickSorts) {
    WriteLibrary();
    TFormToolTable form(nullptr, 0, path.c_str(), nullptr, 64, true);
    form.show();
    // Mode 64 keeps routers whose operation is 0x8; the drilling router has the same type but
    // operation 0x4 and stays hidden.
    ASSERT_EQ(form.Rows().rows.size(), 2u);  // the two routers of the cut
    EXPECT_FALSE(Button(form, "SpeedButtonDel")->isVisibleTo(&form));
    EXPECT_FALSE(Button(form, "SpeedButtonAdd")->isVisibleTo(&form));

    // The sort starts on the type column; a diameter header click sorts by
    // diameter, a second one turns the direction round.
    QHeaderView* header = form.Grid()->horizontalHeader();
    // 10 px inside the section keeps the press off its left border, where a header starts resizing
    // instead of sorting.
    const QPoint diameterHeader(header->sectionViewportPosition(1) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, diameterHeader);
    EXPECT_EQ(form.SortColumn(), 1);
    EXPECT_DOUBLE_EQ(form.Rows().rows[0].Diameter, 0.040);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, diameterHeader);
    EXPECT_TRUE(form.SortDescending());
    EXPECT_DOUBLE_EQ(form.Rows().rows[0].Diameter, 0.062);

    // The sort is descending by now, so grid row 2 is the 0.040 tool, the cutting router.
    QTest::mouseClick(form.Grid()->viewport(), Qt::LeftButton, {}, Cell(form, 2, 2));
    QTest::mouseDClick(form.Grid()->viewport(), Qt::LeftButton, {}, Cell(form, 2, 2));
    ASSERT_TRUE(form.Chosen());
    EXPECT_STREQ(form.ChosenTool().Comment, "cutting router");
    // A picker saves nothing, and the sort is not given back.
    EXPECT_EQ(ProgramMainSettings().tooltableSortField, 2);
}

TEST_F(ToolTableDialogTest, AddLeavesTheSelectionModeAndTheSaveWritesShownThenHiddenTools) {
    WriteLibrary();
    {
        // The flag is combined with the mode: the rows are still filtered as for 64, but the Add
        // button is offered too.
        TFormToolTable form(nullptr, 0, path.c_str(), nullptr, 64 | kToolTableAddFlag, true);
        form.show();
        EXPECT_TRUE(Button(form, "SpeedButtonAdd")->isVisibleTo(&form));
        EXPECT_TRUE(Button(form, "SpeedButtonSelect")->isVisibleTo(&form));
        QTest::mouseClick(Button(form, "SpeedButtonAdd"), Qt::LeftButton);
        // After Add the form acts as an editor, which is why leaving it by Escape still saves.
        EXPECT_FALSE(form.SelectionMode());
        EXPECT_EQ(form.CurrentRow(), 3);
        // The new row is edited in place: a typed "12" is 0.012 in.
        auto* diameter = form.findChild<QComboBox*>("ComboBoxDiameter");
        ASSERT_TRUE(diameter->isVisible());
        diameter->setEditText("12");
        EXPECT_DOUBLE_EQ(form.Rows().rows[2].Diameter, 0.012);
        // The size of the number decides its unit: 12 was taken as mils, 2.5 is taken as inches.
        diameter->setEditText("2.5");
        EXPECT_DOUBLE_EQ(form.Rows().rows[2].Diameter, 2.5);
        form.reject();  // Escape: no choice, but the edits are saved
        EXPECT_FALSE(form.Chosen());
    }
    std::vector<std::string> comments;
    // The drilling router and the end mill were not shown, yet they must survive the save.
    for (const ListToolEntry& e : ReadListToolTable(path.c_str())) comments.push_back(e.Tool.Comment);
    // Shown rows (sorted by type, then diameter), the added row, then the
    // hidden tools in file order.
    EXPECT_EQ(comments, (std::vector<std::string>{"cutting router", "big router", "", "drilling router", "end mill"}));
}

TEST_F(ToolTableDialogTest, ClosingThePickerWithARowCurrentPicksItAndTheStartingToolIsCurrent) {
    WriteLibrary();
    // Differs from the big router by 0.0001 in and in its comment, so the match cannot rest on
    // equal diameters or on the text.
    const ToolRecord start = Tool(0.0621, 0x100000, 0x8, "other");
    {
        TFormToolTable form(nullptr, 0, path.c_str(), &start, 64, true);
        form.show();
        EXPECT_EQ(form.CurrentRow(), 2);  // 0.062 within 0.0002, same type and operation
        // Closing the window counts as accepting the current row, even with no click in the grid;
        // Escape, tried below on the same starting tool, picks nothing.
        form.close();
        ASSERT_TRUE(form.Chosen());
        EXPECT_STREQ(form.ChosenTool().Comment, "big router");
    }
    TFormToolTable escaped(nullptr, 0, path.c_str(), &start, 64, true);
    escaped.show();
    QTest::keyClick(&escaped, Qt::Key_Escape);
    EXPECT_FALSE(escaped.Chosen());
}

TEST_F(ToolTableDialogTest, TheEditorSavesItsSortAndDeletesRows) {
    WriteLibrary();
    {
        TFormToolTable form(nullptr, 0, path.c_str(), nullptr, 0, false);
        form.show();
        ASSERT_EQ(form.Rows().rows.size(), 4u);
        // Delete works on the current row, so one is clicked first. Grid row 1 is the end mill,
        // whose type is the lowest.
        QTest::mouseClick(form.Grid()->viewport(), Qt::LeftButton, {}, Cell(form, 1, 2));
        QTest::mouseClick(Button(form, "SpeedButtonDel"), Qt::LeftButton);
        EXPECT_EQ(form.Rows().rows.size(), 3u);
        form.accept();
    }
    EXPECT_EQ(ReadListToolTable(path.c_str()).size(), 3u);
    // No header was clicked, so the sort saved is still the type column.
    EXPECT_EQ(ProgramMainSettings().tooltableSortField, 2);
}

}  // namespace
