// The window "Pick & Place" beside the board as a person sees it: KiCad's
// ecc83-pp top copper with its position file, a group chosen, its
// components highlighted and marked with the stand-in package, the
// footprint panel showing that package.  Checked by colour; with
// MIVRA_SCREENSHOT_DIR set the picture is kept there ("pnp-window.png").

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QTreeWidget>
#include <map>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/mainwindow/BoardItemDrawing.h"
#include "tests/pnp_qt/PnpWindowFixture.h"

namespace pnp_window_test {
namespace {

int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

TEST_F(PnpWindowTest, WindowBesideTheBoardWithAGroupSelected) {
    auto* copper = new CNCObj;
    ASSERT_TRUE(AddObjectToTable(copper));
    ASSERT_TRUE(copper->LoadGerber(mivra::test::TestDataPath("kicad/F_Cu.gbr").string(), 0, 0, 0, 0, 0, false,
                                   LayerKind::kCopper));
    CNCObj* item = AddListFile(mivra::test::TestDataPath("kicad/ecc83-pp-all-pos.csv").string());
    ASSERT_TRUE(item);
    const CNCVector& theirs = *copper->Layer()->CopperLayer();
    const CNCVector& mine = *item->Layer()->CopperLayer();
    item->SetPosition(false, copper->y + theirs.OriginY - mine.OriginY, copper->x + theirs.OriginX - mine.OriginX);
    NumberLists();
    auto packages = std::make_unique<StandInPackages>();
    TPickAndPlaceClass* list = ListOf(item);
    // The largest group of the top side; the stand-in knows its footprint.
    std::map<std::pair<std::string, std::string>, int> groups;
    for (const PNP_COMPONENT_STRUCT& r : list->Items)
        if (r.Layer == 'T') ++groups[{r.Footprint, r.Comment}];
    ASSERT_FALSE(groups.empty());
    auto largest = groups.begin();
    for (auto g = groups.begin(); g != groups.end(); ++g)
        if (g->second > largest->second) largest = g;
    const std::string footprint = largest->first.first;
    std::string designator;
    for (const PNP_COMPONENT_STRUCT& r : list->Items)
        if (designator.empty() && r.Layer == 'T' && r.Footprint == footprint && r.Comment == largest->first.second)
            designator = r.Designator;
    packages->packages[0].name = footprint.c_str();
    packages->packages[0].size = {0.1, -0.15, -0.05, 0.15, 0.05};
    list->Packages = std::move(packages);

    // The board at a quarter pixel a dot, its corner 40 pixels in.
    const double minX = copper->x, minY = copper->y;
    host->view.ViewScaleX = host->view.ViewScaleY = host->view.ViewPenScale = 0.25;
    host->view.ViewInverseScale = 4;
    host->view.ViewScrollX = 40 - minX * 0.25;
    host->view.ViewScrollY = 40 - minY * 0.25;
    host->size = QSize(900, 700);
    CurrentViewRecord = host->view;

    TFormFilterPNP* w = Open();
    ASSERT_TRUE(w);
    w->resize(560, 520);
    w->show();
    Type(w, designator.c_str());
    w->ListBoxCommentFootPrintClick();  // the whole group
    ASSERT_GT(w->ListBoxDesignator->count(), 1) << "a group of several components";
    PnpFilter.GoldHighlight = true;

    QImage board(900, 700, QImage::Format_RGB32);
    board.fill(Qt::black);
    {
        QImageCanvas canvas(&board);
        BoardCanvas = &canvas;
        ViewRecord view = host->view;
        view.ViewCanvas = &canvas;
        view.ViewFlags = kViewFilled;
        for (int i = 0; i < ObjectCount; ++i) DrawBoardItem(*ObjectTable[i], view);
        BoardCanvas = nullptr;
    }
    const QImage window = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage shot(board.width() + window.width() + 10, std::max(board.height(), window.height()), QImage::Format_RGB32);
    shot.fill(Qt::darkGray);
    {
        QPainter painter(&shot);
        painter.drawImage(0, 0, board);
        painter.drawImage(board.width() + 10, 0, window);
    }
    const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) shot.save(QString::fromUtf8(folder) + "/pnp-window.png");

    // The selected components' texts and bodies in gold, the package mark
    // and the preview in the stand-in's orange, the selection in the lists
    // on blue.
    EXPECT_GT(CountColour(board, QColorFromColorWord(kPnpGoldHighlight).rgb()), 50);
    EXPECT_GT(CountColour(board, qRgb(255, 165, 0)), 50);
    const QImage panel = w->PaintBoxFootPrint->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(CountColour(panel, qRgb(255, 165, 0)), 50);
    EXPECT_GT(CountColour(window, qRgb(86, 117, 243)), 200);
    EXPECT_TRUE(w->PanelFootPrint->isVisible());
}

}  // namespace
}  // namespace pnp_window_test
