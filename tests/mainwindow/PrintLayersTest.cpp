// The print layers: which records get a picture for a two-sided job, the
// mechanical layer added on request, empty layers dropped, everything freed;
// and "Print ..." from the main window's menu with the preview replaced.

#define QT_NO_KEYWORDS  // the job structures have a field named "slots"

#include <gtest/gtest.h>

#include <QAction>
#include <memory>
#include <vector>

#include "app/boarddraw/qt/MetafilePicture.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/mainwindow/PrintLayers.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormCNCPrintDialogs.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ShownWindow;

// A vector layer of one round flash, or of no element.
struct FlashLayer {
    explicit FlashLayer(bool flash = true) {
        GerberShape s{};
        s.kind = kObjectFlash;
        s.shapeType = ApertureShapeType::kCircle;
        s.width = s.height = 50;
        if (flash) elements.Append(&s, 1);
        layer = std::make_unique<CNCVector>(0, nullptr, nullptr, nullptr, nullptr, &elements, 0, 0, 0, 0);
        layer->Resolution = 1000;
    }
    Tarray elements{sizeof(GerberShape), 1, 16};
    std::unique_ptr<CNCVector> layer;
};

LayerSetItem LayerItem(CNCVector* vector, LayerKind kind, int32_t side, bool visible = true, bool stencil = false) {
    LayerSetItem item;
    item.kind = kind;
    item.side = side;
    item.visible = visible;
    item.stencil = stencil;
    item.firstVector = vector;
    return item;
}

std::vector<int> WithContent() {
    std::vector<int> records;
    for (int i = 0; i < kPrintLayerCount; ++i) {
        const PrintLayerRecord& record = PrintLayers()[static_cast<size_t>(i)];
        EXPECT_EQ(record.HasContent, record.Picture != nullptr) << i;
        if (record.HasContent) records.push_back(i);
    }
    return records;
}

TEST(PrintLayers, TwoSidedJobFillsOnlyItsRecordsAndMechanicalIsAddedOnRequest) {
    InstallPictureMetafiles();
    FlashLayer top, bottom, paste, outline, silk, hidden, empty(false);
    const std::vector<LayerSetItem> items = {LayerItem(top.layer.get(), LayerKind::kCopper, 0),
                                             LayerItem(bottom.layer.get(), LayerKind::kCopper, 1),
                                             LayerItem(paste.layer.get(), LayerKind::kPaste, 0, true, true),
                                             LayerItem(outline.layer.get(), LayerKind::kMechanical, 1),
                                             LayerItem(silk.layer.get(), LayerKind::kSilkBottom, 1),
                                             LayerItem(hidden.layer.get(), LayerKind::kMaskTop, 0, false),
                                             LayerItem(empty.layer.get(), LayerKind::kMaskBottom, 1),
                                             LayerItem(nullptr, LayerKind::kInfo1Top, 0)};
    PrintLayerCollector collector(items, 1.5);
    EXPECT_EQ(collector.CollectPrintLayers(), 5);
    // Top and bottom copper, top paste, bottom mechanical, bottom silk; the
    // hidden mask, the empty mask and the item without a layer give nothing.
    EXPECT_EQ(WithContent(), (std::vector<int>{0, 1, 2, 5, 7}));
    EXPECT_EQ(PrintLayers()[1].Name, "Bottom Layer");
    EXPECT_EQ(PrintLayers()[1].MirrorY, 1);
    EXPECT_EQ(PrintLayers()[0].ListIndex, -1);

    // "Include mechanical" on the top copper: the outline of the bottom side
    // (the top side has none) joins its picture.
    auto* plain = static_cast<MetafilePicture*>(PrintLayers()[0].Picture.get());
    const int plainPrimitives = plain->Primitives();
    PrintLayers()[0].IncludeMechanical = 1;
    PrintLayers()[6].IncludeMechanical = 1;  // silk top: mechanical alone makes content
    EXPECT_EQ(collector.CollectPrintLayers(), 6);
    EXPECT_EQ(WithContent(), (std::vector<int>{0, 1, 2, 5, 6, 7}));
    auto* withOutline = static_cast<MetafilePicture*>(PrintLayers()[0].Picture.get());
    EXPECT_EQ(withOutline->Primitives(), plainPrimitives + 1);
    PrintLayers()[0].IncludeMechanical = PrintLayers()[6].IncludeMechanical = 0;

    FreePrintLayers();
    EXPECT_TRUE(WithContent().empty());
    SetMetafileFactory(nullptr);
}

TEST(PrintLayers, PrintCommandShowsThePreviewOverTheLayersAndFreesThem) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    QAction* command = w.findChild<QAction*>("Print1");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), "Print ...");
    const PrintDialogHooks saved = PrintDialogs();
    std::vector<int> shownRecords;
    int previews = 0;
    PrintDialogs().showPreview = [&](QWidget* owner, std::function<int()> collect, const std::string&) {
        EXPECT_EQ(owner, &w);
        ++previews;
        shownRecords = WithContent();
        EXPECT_EQ(collect(), 1) << "the window draws the pages again";
    };
    PrintDialogs().tellNoPrinter = [](QWidget*, const std::string&, const std::string& text) {
        ADD_FAILURE() << "told of no printer with one: " << text;
    };
    command->trigger();
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(shownRecords, std::vector<int>{0});
    EXPECT_TRUE(WithContent().empty());
    // Without a printer there is no preview, and a box says what to do.
    std::vector<std::string> told;
    PrintDialogs().tellNoPrinter = [&](QWidget* owner, const std::string& title, const std::string& text) {
        EXPECT_EQ(owner, &w);
        told.push_back(title + "|" + text);
    };
    PrintDialogs().hasValidPrinter = [] { return false; };
    command->trigger();
    EXPECT_EQ(previews, 1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("Mivra -> Print|There is no printer to print to."), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("Install the Mivra virtual printer"), std::string::npos) << told[0];
    EXPECT_TRUE(WithContent().empty());
    PrintDialogs() = saved;
}

}  // namespace
