// The "Gerber & Drill Import" window driven as an operator would: clicks in
// the file list and in the layer list's columns, Import and Cancel.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/core/DataFolders.h"
#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"
#include "app/core/Tarray.h"
#include "app/core/Utf8Files.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/GerberShape.h"
#include "app/gerberbrowser/qt/EditedLayerExport.h"
#include "app/gerberbrowser/qt/LayerListDelegate.h"
#include "app/gerberbrowser/qt/TFileListWidget.h"
#include "app/gerberbrowser/qt/TFormGerberBrowser.h"
#include "app/gerberview/PreviewColour.h"
#include "app/gerberview/TFormPaintView.h"
#include "app/pnp/PickAndPlaceClass.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/FolderPickerAnswer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/GerbvFrames.h"

namespace mivra::test {
namespace {

namespace fs = std::filesystem;
using namespace LayerRoleCode;

// A flash or a draw of a Gerber layer in the file's inches (Y up), rounded
// to 1e-5 in so that lists compare exactly.
struct LayerObject {
    bool flash;
    long x1, y1, x2, y2, width, height;
    auto operator<=>(const LayerObject&) const = default;
};

void PrintTo(const LayerObject& o, std::ostream* out) {
    *out << (o.flash ? "flash " : "draw ") << o.x1 << "," << o.y1 << " " << o.x2 << "," << o.y2 << " " << o.width << "x"
         << o.height;
}

long Rounded(double inches) {
    return std::lround(inches * 1e5);
}

// The objects of a Gerber file as our reader reads it (no mirror), sorted.
std::vector<LayerObject> GerberObjects(const fs::path& path, double dpi = 1000.0) {
    std::vector<LayerObject> objects;
    std::FILE* file = Utf8FOpen(path.string().c_str(), "rb");
    if (!file) return objects;
    Gerber layer(file, dpi, 0.0, false, false, false, 0, false);
    std::fclose(file);
    if (layer.failed) return objects;
    for (int i = 0; i < layer.ShapeCount(); ++i) {
        GerberShape shape{};
        if (!layer.GetShape(i, &shape)) break;
        if (shape.regionState != 0 || shape.kind == 0) continue;
        const bool flash = shape.kind == 2 || (shape.a == shape.c && shape.b == shape.d);
        objects.push_back({flash, Rounded(shape.a / dpi), Rounded(-shape.b / dpi), Rounded(shape.c / dpi),
                           Rounded(-shape.d / dpi), Rounded(shape.width / dpi), Rounded(shape.height / dpi)});
    }
    std::sort(objects.begin(), objects.end());
    return objects;
}

// What gerbv reads from a Gerber or drill file, exported by it as RS-274X and
// read by our reader; empty without gerbv.
std::vector<LayerObject> GerbvObjects(const fs::path& path, const fs::path& folder) {
    const fs::path out = folder / (path.filename().string() + ".gerbv.gbr");
    RunCommand("gerbv -x rs274x -o '" + out.string() + "' '" + path.string() + "' 2>/dev/null");
    return GerberObjects(out, 100000.0);
}

// The fixture's layers lie within (0, 0)..(3, 2) in.
constexpr Frame kFixtureFrame{-0.1, -0.1, 3.2, 2.2};
constexpr double kPictureDpi = 250;

// Two Gerber files show the same copper, drawn by our reader and by gerbv:
// no dot differs away from the edges.
void ExpectSamePicture(const fs::path& expected, const fs::path& actual, const fs::path& folder,
                       const std::string& what) {
    const CopperGrid ownExpected = RenderOwn(expected.string(), kFixtureFrame, kPictureDpi);
    const CopperGrid ownActual = RenderOwn(actual.string(), kFixtureFrame, kPictureDpi);
    ASSERT_GT(ownExpected.Count(), 0) << what;
    EXPECT_EQ(Compare(ownExpected, ownActual).farFromEdges, 0) << what << " (ours)";
    if (!GerbvPresent()) return;
    const CopperGrid gerbvExpected =
        GerbvGrid(expected.string(), kFixtureFrame, kPictureDpi, folder / "a.png", nullptr);
    const CopperGrid gerbvActual = GerbvGrid(actual.string(), kFixtureFrame, kPictureDpi, folder / "b.png", nullptr);
    ASSERT_GT(gerbvExpected.Count(), 0) << what;
    EXPECT_EQ(Compare(gerbvExpected, gerbvActual).farFromEdges, 0) << what << " (gerbv)";
}

// The text of a file without the given lines.
std::string WithoutLines(std::string text, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const size_t at = text.find(line + "\r\n");
        if (at != std::string::npos) text.erase(at, line.size() + 2);
    }
    return text;
}

// The holes of a drill file as our reader reads it (no mirror), sorted; a
// slot's end in x2, y2.
std::vector<LayerObject> DrillObjects(const TDrill& drill) {
    std::vector<LayerObject> holes;
    const Tarray* list = drill.Holes();
    for (int i = 0; list && i < list->Count(); ++i) {
        DrillHole hole{};
        if (!list->GetAt(i, &hole) || hole.Deleted) continue;
        const double x2 = hole.Slot ? hole.EndX : hole.X, y2 = hole.Slot ? hole.EndY : hole.Y;
        holes.push_back({!hole.Slot, Rounded(hole.X), Rounded(hole.Y), Rounded(x2), Rounded(y2), Rounded(hole.Diameter),
                         Rounded(hole.Diameter)});
    }
    std::sort(holes.begin(), holes.end());
    return holes;
}

std::vector<LayerObject> DrillObjects(const fs::path& path) {
    TDrill drill(path.string().c_str(), 0);
    if (!drill.ReadLenient()) return {};
    return DrillObjects(drill);
}

// A layer written under each mirror it can be loaded with lies in the frame
// of the file it came from: read back without a mirror it is the file again.
TEST(EditedLayerExport, WrittenUnderEachMirrorReadsBackInTheFrameOfItsFile) {
    TestEnvironment environment;
    const fs::path copper = TestDataPath("gerberbrowser/edited/edit.GTL");
    const fs::path drills = TestDataPath("gerberbrowser/edited/edit.drl");
    const std::vector<LayerObject> holes = DrillObjects(drills);
    ASSERT_EQ(holes.size(), 7u);
    for (int mirror = 0; mirror < 4; ++mirror) {
        const std::string what = "mirror " + std::to_string(mirror);
        TGerberView copperView, drillView;
        ASSERT_TRUE(copperView.LoadGerber(copper.string(), mirror, false)) << what;
        ASSERT_TRUE(drillView.LoadDrill(drills.string(), nullptr, mirror)) << what;
        const fs::path writtenCopper = environment.root() / ("copper" + std::to_string(mirror) + ".gbr");
        const fs::path writtenDrills = environment.root() / ("drills" + std::to_string(mirror) + ".drl");
        ASSERT_TRUE(WriteEditedPreviewLayer(copperView, writtenCopper.string(), mirror)) << what;
        ASSERT_TRUE(WriteEditedPreviewLayer(drillView, writtenDrills.string(), mirror)) << what;
        ExpectSamePicture(copper, writtenCopper, environment.root(), what);
        EXPECT_EQ(DrillObjects(writtenDrills), holes) << what;
        EXPECT_NE(ReadFileBytes(writtenCopper).find(kEditedLayerTitle), std::string::npos) << what;
    }
    TGerberView empty;
    EXPECT_FALSE(WriteEditedPreviewLayer(empty, (environment.root() / "none.gbr").string(), 0));
    EXPECT_FALSE(fs::exists(environment.root() / "none.gbr"));
}

class GerberBrowserDialogTest : public ::testing::Test {
protected:
    GerberBrowserDialogTest() : program(environment.root() / "program"), work(environment.root() / "work") {
        fs::create_directories(program);
        fs::create_directories(work);
        SetProgramFolderForTesting(program.string());
        ResetDataFoldersForTesting();
        ResetIniPathForTesting();
        fs::copy(TestDataPath("gerberbrowser/board"), environment.root() / "board", fs::copy_options::recursive);
        setup.openPath2 = (environment.root() / "board").string();
        setup.dataFolder = program.string();
        setup.workFolder = work.string();
        setup.profileName = "Test";
        BrowserHooks() = GerberBrowserHooks();
    }
    ~GerberBrowserDialogTest() override {
        ResetDataFoldersForTesting();
        ResetIniPathForTesting();
        SetProgramFolderForTesting("");
        BrowserHooks() = GerberBrowserHooks();
    }

    // Shows the dialog and waits until it is drawn.
    void Open() {
        dialog = std::make_unique<TFormGerberBrowser>(nullptr, setup);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    void ClickFile(const std::string& name) {
        const FolderListing& files = dialog->Session().Files();
        for (int i = 0; i < files.Count(); ++i)
            if (files.Entry(i).name == name) {
                dialog->FileList().SelectEntry(i);
                QCoreApplication::processEvents();
                return;
            }
        ADD_FAILURE() << name;
    }
    // Clicks the column of a role code in the row of the layer list.
    void ClickColumn(int row, int code) {
        QListWidget& list = dialog->LayerList();
        list.viewport()->repaint();
        const QRect rect = list.visualItemRect(list.item(row));
        for (int x = rect.left(); x < rect.right(); ++x)
            if (dialog->LayerRows().CodeAt(row, x) == code) {
                QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(x + 1, rect.center().y()));
                return;
            }
        ADD_FAILURE() << "no column for code " << code << " in row " << row;
    }
    int Row(const std::string& name) {
        const BrowserLayerTable& table = dialog->Session().Layers();
        for (int i = 0; i < table.Count(); ++i)
            if (fs::path(table.EntryPath(i)).filename() == name) return i;
        return -1;
    }
    LayerRoleState& Roles() { return dialog->Session().Layers().roles; }
    // With MIVRA_SCREENSHOT_DIR set the window is kept there as a picture to review.
    void SaveScreenshot(const char* name) {
        const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        QTest::qWait(200);
        dialog->grab().save(QString::fromUtf8(folder) + "/" + name);
    }
    BrowserLayer& Layer(const std::string& name) { return *dialog->Session().Layers().View(Row(name)); }
    QToolButton* PreviewButton(const char* name) { return dialog->Preview().findChild<QToolButton*>(name); }
    // A rubber rectangle dragged in the large preview between two board points (inches).
    void DragInPreview(double x1, double y1, double x2, double y2) {
        TFormPaintView& view = dialog->Preview();
        double x0, y0, xs, ys;
        view.PixelToBoard(0, 0, &x0, &y0);
        view.PixelToBoard(1, 1, &xs, &ys);
        auto pixel = [&](double x, double y) {
            return QPoint(static_cast<int>(std::lround((x - x0) / (xs - x0))),
                          static_cast<int>(std::lround((y - y0) / (ys - y0))));
        };
        QWidget* box = view.PaintBox();
        const QPoint from = pixel(x1, y1), to = pixel(x2, y2);
        ASSERT_TRUE(box->rect().contains(from) && box->rect().contains(to));
        QTest::mousePress(box, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, box->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        QTest::mouseRelease(box, Qt::LeftButton, {}, to);
    }
    QToolButton* Import() { return dialog->findChild<QToolButton*>("TntSpeedButtonExport"); }

    TestEnvironment environment;
    fs::path program, work;
    GerberBrowserSetup setup;
    std::unique_ptr<TFormGerberBrowser> dialog;
};

// Select opens the program's plain folder picker (with its new-folder
// button) at the listed folder and lists the folder chosen there.
TEST_F(GerberBrowserDialogTest, SelectOpensThePlainFolderPickerAndListsTheChosenFolder) {
    const fs::path chosen = environment.root() / "board" / "nested";
    fs::create_directories(chosen);
    std::ofstream(chosen / "inner.GTL") << "G04 top*\n";
    Open();
    mivra::test::FolderPickerSeen seen;
    mivra::test::AnswerNextFolderPicker(seen, chosen.string());
    dialog->FileList().findChild<QToolButton*>("TntSpeedButtonSelectFolder")->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(seen.programs) << "not the program's folder picker";
    EXPECT_EQ(seen.start.toStdString(), (environment.root() / "board").string());
    EXPECT_TRUE(seen.newFolderButton);
    EXPECT_EQ(dialog->FileList().Folder(), chosen.string());
    const FolderListing& files = dialog->Session().Files();
    bool listed = false;
    for (int i = 0; i < files.Count(); ++i) listed = listed || files.Entry(i).name == "inner.GTL";
    EXPECT_TRUE(listed);
}

TEST_F(GerberBrowserDialogTest, ClicksInTheColumnsGiveRolesAndTheSizeFollows) {
    Open();
    EXPECT_FALSE(Import()->isEnabled());
    ClickFile("board.GTL");
    ASSERT_EQ(dialog->LayerList().count(), 1);
    ClickColumn(0, kTop);
    EXPECT_EQ(Roles().top, 0);
    EXPECT_TRUE(Import()->isEnabled());
    EXPECT_EQ(dialog->Preview().ViewCount(), 1);
    EXPECT_EQ(dialog->Preview().SelectedView(), 0);
    EXPECT_EQ(dialog->findChild<QLabel*>("LabelBordSize")->text().toStdString(), "51.105 x 25.705 mm");
    ClickFile("board.GM1");
    ClickColumn(Row("board.GM1"), kMechanical);
    EXPECT_TRUE(Roles().mechanical.Has(Row("board.GM1")));
    ClickColumn(Row("board.GM1"), kBottom);
    EXPECT_EQ(Roles().bottom, Row("board.GM1"));
    EXPECT_FALSE(Roles().mechanical.Has(Row("board.GM1")));
    EXPECT_EQ(dialog->Preview().ViewCount(), 2);
    EXPECT_EQ(dialog->Preview().ViewColour(0).role, PreviewRole::kBottom);  // the bottom layer is drawn first
    ClickColumn(0, kTop);                                                   // toggles off
    EXPECT_EQ(Roles().top, -1);
    EXPECT_EQ(dialog->Preview().ViewCount(), 1);
}

TEST_F(GerberBrowserDialogTest, ImportHandsOverCopiesInANewHandOverFolder) {
    Open();
    ClickFile("board.GTL");
    ClickColumn(Row("board.GTL"), kTop);
    ClickFile("board.GBL");
    ClickColumn(Row("board.GBL"), kBottom);
    ClickFile("board.GM1");
    ClickColumn(Row("board.GM1"), kMechanical);
    ClickFile("board.drl");
    ClickColumn(Row("board.drl"), kTop);
    ClickFile("second.drl");
    ClickColumn(Row("second.drl"), kTop);
    ASSERT_EQ(Roles().drills.Count(), 2);
    QTest::mouseClick(Import(), Qt::LeftButton);
    ASSERT_TRUE(dialog->Imported());
    GerberBrowserResult& result = dialog->Result();
    EXPECT_TRUE(result.somethingToImport);
    const fs::path handOver = fs::path(result.top).parent_path();
    EXPECT_EQ(handOver.parent_path(), work);
    EXPECT_EQ(handOver.filename().string().substr(0, 1), "~");
    for (const std::string* path :
         {&result.top, &result.bottom, &result.mechanical, &result.drills[0], &result.drills[1]}) {
        EXPECT_EQ(fs::path(*path).parent_path(), handOver) << *path;
        EXPECT_TRUE(fs::exists(*path)) << *path;
    }
    ASSERT_TRUE(result.drillReaders[0] && result.drillReaders[1]);
    EXPECT_EQ(std::string(result.drillReaders[1]->Path()), result.drills[1]);
    EXPECT_EQ(dialog->Remembered().openPath2, setup.openPath2);
    EXPECT_EQ(LoadFolderHistory(program.string()).front(), setup.openPath2);
}

// Region deletes in the large preview: the layers are marked edited (and
// unmarked when every delete is undone); Import writes them out and hands
// the written copies over, which hold everything but what was deleted, for
// our readers and for gerbv; the files in the folder stay as they were.
TEST_F(GerberBrowserDialogTest, LayersEditedInThePreviewAreWrittenAndHandedOver) {
    fs::copy(TestDataPath("gerberbrowser/edited"), environment.root() / "edited", fs::copy_options::recursive);
    setup.openPath2 = (environment.root() / "edited").string();
    const fs::path sourceCopper = environment.root() / "edited" / "edit.GTL";
    const fs::path sourceDrills = environment.root() / "edited" / "edit.drl";
    const std::string copperBytes = ReadFileBytes(sourceCopper), drillBytes = ReadFileBytes(sourceDrills);
    Open();
    ClickFile("edit.GTL");
    ClickColumn(Row("edit.GTL"), kTop);
    ClickFile("edit.drl");
    ClickColumn(Row("edit.drl"), kTop);
    ASSERT_EQ(dialog->Preview().ViewCount(), 2);
    ASSERT_GE(dialog->Preview().SelectedView(), 0);
    PreviewButton("TntSpeedButtonSelectGerber")->click();
    PreviewButton("TntSpeedButtonAllLayers")->click();

    // The left column of flashes and holes (x = 0.5 in) goes; the board
    // outline is not wholly inside and stays.
    DragInPreview(0.2, 1.8, 0.8, 0.2);
    QTest::qWait(150);  // the dialog's timer notices the edit
    EXPECT_TRUE(Layer("edit.GTL").edited);
    EXPECT_TRUE(Layer("edit.drl").edited);
    PreviewButton("TntSpeedButtonUndo")->click();
    QTest::qWait(150);
    EXPECT_FALSE(Layer("edit.GTL").edited) << "every delete undone";
    EXPECT_FALSE(Layer("edit.drl").edited);
    DragInPreview(0.2, 1.8, 0.8, 0.2);
    SaveScreenshot("gerber-browser-edited.png");

    QTest::mouseClick(Import(), Qt::LeftButton);  // the edit is taken even before the timer runs
    ASSERT_TRUE(dialog->Imported());
    GerberBrowserResult& result = dialog->Result();
    EXPECT_TRUE(result.problems.empty());
    const fs::path handOver = fs::path(result.top).parent_path();
    EXPECT_EQ(handOver.parent_path(), work);
    EXPECT_EQ(fs::path(result.top).filename(), "edit.GTL");
    EXPECT_EQ(fs::path(result.drills[0]).parent_path(), handOver);
    EXPECT_EQ(fs::path(result.drills[0]).filename(), "edit.drl");
    EXPECT_NE(ReadFileBytes(result.top).find(kEditedLayerTitle), std::string::npos);
    EXPECT_NE(ReadFileBytes(result.drills[0]).find(kEditedLayerTitle), std::string::npos);
    EXPECT_EQ(ReadFileBytes(sourceCopper), copperBytes) << "the original is untouched";
    EXPECT_EQ(ReadFileBytes(sourceDrills), drillBytes);

    // Copper: the picture of the file without its two left flashes.
    const fs::path expectedCopper = environment.root() / "expected.GTL";
    const std::string withoutLeft = WithoutLines(copperBytes, {"X5000Y5000D03*", "X5000Y15000D03*"});
    ASSERT_EQ(withoutLeft.size() + 16 + 17, copperBytes.size());
    WriteFileBytes(expectedCopper, withoutLeft);
    ExpectSamePicture(expectedCopper, result.top, environment.root(), "edited copper");
    EXPECT_GT(Compare(RenderOwn(sourceCopper.string(), kFixtureFrame, kPictureDpi),
                      RenderOwn(result.top, kFixtureFrame, kPictureDpi))
                  .farFromEdges,
              0)
        << "the deleted flashes are gone";

    // Drills: the holes handed over and those deleted add up to the file's.
    const std::vector<LayerObject> holes = DrillObjects(sourceDrills);
    std::vector<LayerObject> expectedHoles = holes;
    std::erase_if(expectedHoles, [](const LayerObject& o) { return o.x1 == Rounded(0.5); });
    ASSERT_EQ(expectedHoles.size(), holes.size() - 2);
    EXPECT_EQ(DrillObjects(result.drills[0]), expectedHoles);
    ASSERT_TRUE(result.drillReaders[0]);
    EXPECT_EQ(std::string(result.drillReaders[0]->Path()), result.drills[0]);
    EXPECT_EQ(result.drillReaders[0]->Holes()->Count() + 2, static_cast<int>(holes.size()));

    if (!GerbvPresent()) GTEST_SKIP() << "gerbv is not installed";
    const fs::path out = environment.root() / "gerbv";
    fs::create_directories(out);
    std::vector<LayerObject> gerbvHoles = GerbvObjects(sourceDrills, out);
    ASSERT_EQ(gerbvHoles.size(), holes.size());
    std::erase_if(gerbvHoles, [](const LayerObject& o) { return o.x1 == Rounded(0.5); });
    EXPECT_EQ(GerbvObjects(result.drills[0], out), gerbvHoles);
}

// A workbook's list is a layer; a refused workbook is named in the reader
// dispatch's box, read here through its hook.
TEST_F(GerberBrowserDialogTest, SpreadsheetListIsReadAndARefusedOneIsNamedInItsBox) {
    fs::copy(TestDataPath("gerberbrowser/spreadsheet"), environment.root() / "spreadsheet",
             fs::copy_options::recursive);
    fs::copy(TestDataPath("xlsx/hostile/crc.xlsx"), environment.root() / "spreadsheet" / "broken.xlsx");
    std::vector<std::string> boxes;
    SetPnpMessageBox([&](const std::string& title, const std::string& text) { boxes.push_back(title + "|" + text); });
    setup.openPath2 = (environment.root() / "spreadsheet").string();
    Open();
    auto label = [this](const char* name) { return dialog->findChild<QLabel*>(name)->text().toStdString(); };
    ClickFile("board-pos.xlsx");
    EXPECT_EQ(dialog->LayerList().count(), 1);
    EXPECT_NE(label("LabelInfo1"), "no gerber data");
    EXPECT_TRUE(boxes.empty());
    ClickFile("broken.xlsx");
    EXPECT_EQ(label("LabelInfo1"), "no gerber data");
    EXPECT_EQ(label("TntLabelFileName"), "broken.xlsx");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front(), "Pick & Place XLSX import|ZIP CRC/size mismatch: xl/worksheets/sheet1.xml");
    SetPnpMessageBox(nullptr);
}

// A drill file without holes (an empty NPTH file as KiCad writes it, one
// whose header follows comment lines, or a tool table without hits) is
// named as what it is and listed as no layer,
// so no role and no import takes it; files that are no drill file, among
// them one that begins with "M48" and a program that ends with "M30", are
// still "no gerber data"; a drill file with holes is a layer.  The set
// imported beside the empty file is handed over whole, without it.
TEST_F(GerberBrowserDialogTest, ADrillFileWithoutHolesIsNamedAndNeverALayer) {
    fs::copy(TestDataPath("gerberbrowser/empty-drills"), environment.root() / "empty-drills",
             fs::copy_options::recursive);
    setup.openPath2 = (environment.root() / "empty-drills").string();
    Open();
    auto label = [this](const char* name) { return dialog->findChild<QLabel*>(name)->text().toStdString(); };
    const struct {
        const char* file;
        const char* info;  // the first info label; null: a layer's size
        bool layer;
    } files[] = {
        {"board-NPTH.drl", "drill file with no holes", false},
        {"tools-without-holes.drl", "drill file with no holes", false},
        {"commented-NPTH.drl", "drill file with no holes", false},
        {"notes.txt", "no gerber data", false},
        {"program.nc", "no gerber data", false},
        {"board-PTH.drl", nullptr, true},
        {"board.GTL", nullptr, true},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const int listed = dialog->LayerList().count();
        ClickFile(f.file);
        if (!f.layer) {
            EXPECT_EQ(dialog->LayerList().count(), listed);
        }
        EXPECT_EQ(Row(f.file) >= 0, f.layer);
        if (f.info) {
            EXPECT_EQ(label("LabelInfo1"), f.info);
            EXPECT_EQ(label("TntLabelFileName"), f.file);
        } else {
            EXPECT_NE(label("LabelInfo1"), "no gerber data");
            EXPECT_NE(label("LabelInfo1"), "drill file with no holes");
        }
    }
    ClickFile("board.GTL");
    ClickColumn(Row("board.GTL"), kTop);
    ClickFile("board-PTH.drl");
    ClickColumn(Row("board-PTH.drl"), kTop);
    ClickFile("board-NPTH.drl");
    ASSERT_EQ(Roles().drills.Count(), 1);
    QTest::mouseClick(Import(), Qt::LeftButton);
    ASSERT_TRUE(dialog->Imported());
    GerberBrowserResult& result = dialog->Result();
    EXPECT_EQ(fs::path(result.drills[0]).filename(), "board-PTH.drl");
    for (size_t slot = 1; slot < result.drills.size(); ++slot) EXPECT_EQ(result.drills[slot], "") << slot;
    ASSERT_TRUE(result.drillReaders[0]);
    EXPECT_EQ(result.drillReaders[0]->Holes()->Count(), 2);
}

TEST_F(GerberBrowserDialogTest, CancelDeletesTheDrillReadersWithTheViews) {
    Open();
    ClickFile("board.drl");
    ClickColumn(Row("board.drl"), kBottom);
    ClickFile("second.drl");
    ClickColumn(Row("second.drl"), kBottom);
    ASSERT_EQ(Roles().drills.Count(), 2);
    dialog->reject();
    EXPECT_FALSE(dialog->Imported());
    EXPECT_FALSE(dialog->Result().drillReaders[0]);
    dialog.reset();  // the sanitizer reports any reader left behind
}

TEST_F(GerberBrowserDialogTest, ApplyAssignsTheRolesOfTheProfile) {
    std::ofstream(program / "Test.CGIC") << "[GerberImport]\r\nTop=.GTL\r\nBottom=.GBL\r\nMech=.GKO\r\nDRILL=.drl\r\n";
    Open();
    auto* combo = dialog->findChild<QComboBox*>("ComboBoxGerberImportProfiles");
    ASSERT_EQ(combo->currentText(), "Test");
    QTest::mouseClick(dialog->findChild<QToolButton*>("TntSpeedButtonApplyProfile"), Qt::LeftButton);
    EXPECT_EQ(Roles().top, Row("board.GTL"));
    EXPECT_EQ(Roles().bottom, Row("board.GBL"));
    EXPECT_EQ(Roles().drills.Count(), 2);
    EXPECT_TRUE(Import()->isEnabled());
    dialog->findChild<QCheckBox*>("TntCheckBoxInvertedY")->click();  // "Mirror X" keeps the roles
    EXPECT_EQ(Roles().top, Row("board.GTL"));
    EXPECT_EQ(Roles().drills.Count(), 2);
    EXPECT_EQ(dialog->Session().Layers().mirrorFlags, 2);
}

// After "Apply" on a real folder the window shows every role.
TEST_F(GerberBrowserDialogTest, ApplyOnACorpusFolderShowsItsRoles) {
    const auto corpus = CorpusPath("gerbv/example/protel-pnp");
    if (!corpus) GTEST_SKIP() << "the corpus is absent";
    fs::copy_file(TestDataPath("../../data/Altium Designer.CGIC"), program / "Altium Designer.CGIC");
    setup.openPath2 = corpus->string();
    setup.profileName = "Altium Designer";
    Open();
    QTest::mouseClick(dialog->findChild<QToolButton*>("TntSpeedButtonApplyProfile"), Qt::LeftButton);
    EXPECT_GE(Roles().top, 0);
    EXPECT_GE(Roles().bottom, 0);
    EXPECT_EQ(Roles().drills.Count(), 1);
    EXPECT_TRUE(Import()->isEnabled());
    dialog->LayerList().setCurrentRow(Roles().top);
    QCoreApplication::processEvents();
    SaveScreenshot("gerber-browser-apply.png");
}

}  // namespace
}  // namespace mivra::test
