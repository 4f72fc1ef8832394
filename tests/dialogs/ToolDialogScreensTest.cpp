// The tool dialogs as an operator sees them: each is grabbed and checked for
// what it must show.  With MIVRA_SCREENSHOT_DIR set the pictures are kept
// there (run under Xvfb with QT_QPA_PLATFORM=xcb for screenshots to review).

#include <QImage>
#include <QPixmap>
#include <QTableWidget>
#include <cstring>

#include "app/core/ToolKey.h"
#include "app/core/ToolTableFiles.h"
#include "app/dialogs/SingleToolPanel.h"
#include "app/dialogs/TFormInsulation.h"
#include "app/dialogs/TFormSingleTool.h"
#include "app/dialogs/TFormToolTable.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

// Renders three tool dialogs to images and checks them by grid contents and by counting pixels of
// known colours. Tool builds the records, Grab shows a widget and returns its picture, and
// CountColor measures how much of one colour was painted. The table dialog reads its rows from a
// file, so the test saves that file before opening it; the other two take their tools directly.
// Each dialog lives in its own block and is destroyed before the next opens.
ToolRecord Tool(double diameter, int32_t type, int32_t operation, const char* comment, double tip = 0) {
    ToolRecord tool{};
    tool.Diameter = diameter;
    tool.Type = type;
    tool.Operation = operation;
    tool.ToolTip = tip;
    tool.ToolID = -1;
    tool.TypeID = -1;
    std::strncpy(tool.Comment, comment, 255);
    return tool;
}

// Masks off the alpha byte and counts exact matches. Pixels blended at smoothed edges are missed,
// which is why the callers ask for a minimum and not an exact count.
int CountColor(const QImage& image, QRgb color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
    return n;
}

// The size is the widget's own hint, raised to at least 900 x 520 so that tables and pictures have
// room. Converting to RGB32 gives CountColor one pixel format. QImage::save creates no folder, so
// the one named in the environment must exist.
QImage Grab(QWidget& widget, const char* name) {
    widget.resize(widget.sizeHint().expandedTo(QSize(900, 520)));
    widget.show();
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) image.save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
    return image;
}

using ToolDialogScreens = DialogTest;

TEST_F(ToolDialogScreens, TheToolTableTheV60EditorAndTheIsolationDialogShowTheirParts) {
    ResetToolStores();
    const std::string path = Data("ToolTable.tbl").string();
    std::string error;
    ASSERT_TRUE(SaveListToolTable(path.c_str(),
                                  {{Tool(0.0315, 0x100000, 0x8, "0.8mm router"), -1.0},
                                   {Tool(0.010, 0x8003C, 0x1, "V60 engraver", 0.004), -1.0},
                                   {Tool(0.0394, 0x20000, 0x4, "1.0mm drill"), -1.0},
                                   {Tool(0.0625, 0x10000, 0x2, "1/16 end mill"), -1.0}},
                                  &error))
        << error;
    {
        TFormToolTable table(nullptr, 0, path.c_str(), nullptr, 0, false);
        const QImage image = Grab(table, "tool-table");
        EXPECT_EQ(table.Grid()->rowCount(), 4);
        // The end mill was saved last, but its type 0x10000 is the lowest of the four, below
        // 0x20000, 0x8003C and 0x100000.
        EXPECT_EQ(table.Grid()->item(0, 2)->text(), "Stub End Mill");  // sorted by type
        EXPECT_GT(image.width(), 0);
    }
    {
        TFormSingleTool editor(nullptr, SingleToolKind::kInsulation, CutToolDialogStart::kCutTool,
                               Tool(0.020, 0x8003C, 0x1, "V60", 0.004), 0);
        const QImage image = Grab(editor, "single-tool-v60");
        EXPECT_GT(CountColor(image, qRgb(0xF0, 0x78, 0x00)), 100);  // the copper
        EXPECT_GT(CountColor(image, qRgb(0xFF, 0x00, 0x00)), 20);   // the red dimensions
    }
    {
        ToolSlotArray slots{};
        for (int i = 0; i < 8; ++i) {
            // Diameters run from 0.006 to 0.020 in; slots 0 to 3 are V tools of 60 degrees (0x3C)
            // and the rest end mills.
            slots[i].tool = Tool(0.006 + 0.002 * i, i < 4 ? 0x8003C : 0x10000, 0x1, "", 0.004);
            slots[i].enabled = i < 3;
        }
        InsulationDialogOptions options;
        TFormInsulation insulation(nullptr, slots, options);
        const QImage image = Grab(insulation, "isolation-dialog");
        EXPECT_GT(CountColor(image, qRgb(0x56, 0x76, 0xF3)), 100);  // the selected row
        EXPECT_GT(CountColor(image, qRgb(0xF0, 0x78, 0x00)), 100);  // the frame's picture
    }
}

}  // namespace
