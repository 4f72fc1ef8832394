// Placed vector texts: a double click opens the editor again with the text
// and settings the item's program keeps, "OK" rewrites the program and the
// item as one undo step (and undo brings the old text back), and a saved
// project opens with the same item: text, place and program.

#include <gtest/gtest.h>

#include <QRect>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/geometry/CNCVector.h"
#include "app/importers/PncLayerSource.h"
#include "app/importers/VectorText.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/VectorTextEditing.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

VectorTextSettings Lettering() {
    VectorTextSettings s;
    s.italic = 10;
    s.width = 120;
    s.spacing = 5;
    s.lineSpacing = 12;
    s.fontSize = 30;
    return s;
}

// A window with the program's vector-program reader and a fresh journal;
// the dialogs it installs are removed after.
struct TextWindow : ShownWindow {
    TFormCNC& w = *window;
    TextWindow() {
        InstallPncLayerReader();
        ResetUndoJournalForTesting();
        InitUndoJournal();
    }
    ~TextWindow() {
        ResetInsertionDialogs();
        ResetProjectDialogs();
    }
    // "Vector Text" at a board point writing `text` with `settings`.
    CNCObj* Insert(const std::u16string& text, const VectorTextSettings& settings, double x, double y) {
        InsertionDialogs().vectorText = [&](QWidget*, const std::string& file, const VectorTextSettings*,
                                            const char16_t*) {
            return RenderVectorText(text, settings, nullptr, file.c_str(), nullptr);
        };
        const int before = ObjectCount;
        if (!w.InsertVectorText(nullptr, x, y) || ObjectCount != before + 1) return nullptr;
        return ObjectTable[ObjectCount - 1];
    }
    // The canvas point in the middle of the item.
    QPoint Middle(CNCObj* item) {
        w.RefreshCurrentViewRecord();
        int32_t r[4];
        EXPECT_TRUE(item->GetBoundsRect(r, 0, false, 0));
        return QRect(QPoint(r[0], r[1]), QPoint(r[2], r[3])).center();
    }
};

const TPNCClass* Program(const CNCObj* item) {
    const CNCObject* layer = item ? item->Layer() : nullptr;
    return layer && layer->CopperLayer() ? layer->CopperLayer()->PncProgram.get() : nullptr;
}

TEST(VectorTextItems, ADoubleClickReopensTheTextAndOkRewritesTheItemAsOneUndoStep) {
    TextWindow t;
    CNCObj* item = t.Insert(u"MV", Lettering(), 1.0, 2.0);
    ASSERT_NE(item, nullptr);
    const std::string file = item->Layer()->VectorText()->SourceName();
    const double x0 = item->x, y0 = item->y, width0 = item->textMaxX - item->textMinX;
    const int steps = UndoStepCount();

    // The editor gets the stored text and settings; "OK" writes "MVX".
    std::u16string given;
    VectorTextSettings seen;
    int opened = 0;
    InsertionDialogs().vectorText = [&](QWidget*, const std::string& path, const VectorTextSettings* settings,
                                        const char16_t* text) {
        ++opened;
        EXPECT_NE(path, file) << "the editor writes beside the item's program";
        if (settings) seen = *settings;
        given = text ? text : u"";
        return RenderVectorText(u"MVX", seen, nullptr, path.c_str(), nullptr);
    };
    t.w.FormPaintDblClick(t.Middle(item).x(), t.Middle(item).y());
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(given, u"MV");
    EXPECT_EQ(seen.italic, 10);
    EXPECT_EQ(seen.width, 120);
    EXPECT_EQ(seen.spacing, 5);
    EXPECT_EQ(seen.lineSpacing, 12);
    EXPECT_DOUBLE_EQ(seen.fontSize, 30);

    ASSERT_EQ(ObjectCount, 1);
    item = ObjectTable[0];
    ASSERT_NE(Program(item), nullptr);
    EXPECT_EQ(Program(item)->Text(), u"MVX");
    EXPECT_EQ(item->Layer()->VectorText()->SourceName(), file) << "the item keeps its file";
    EXPECT_NE(mivra::test::ReadFileBytes(file).find("#Text=004D00560058"), std::string::npos);
    EXPECT_GT(item->textMaxX - item->textMinX, width0 + 0.05);
    EXPECT_EQ(item->x, x0);
    EXPECT_EQ(item->y, y0);
    EXPECT_EQ(UndoStepCount(), steps + 1);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kVectorTextChanged);

    // Undo: the old text again, one item.
    ASSERT_TRUE(UndoLastStep());
    ASSERT_EQ(ObjectCount, 1);
    ASSERT_NE(Program(ObjectTable[0]), nullptr);
    EXPECT_EQ(Program(ObjectTable[0])->Text(), u"MV");
    EXPECT_NEAR(ObjectTable[0]->textMaxX - ObjectTable[0]->textMinX, width0, 1e-9);
    EXPECT_NEAR(ObjectTable[0]->x, x0, 1e-6);
    EXPECT_NEAR(ObjectTable[0]->y, y0, 1e-6);

    // "Cancel" changes nothing and records nothing.
    item = ObjectTable[0];
    const int kept = UndoStepCount();
    InsertionDialogs().vectorText = [&](QWidget*, const std::string&, const VectorTextSettings*, const char16_t*) {
        ++opened;
        return false;
    };
    EXPECT_FALSE(EditVectorText(t.w, item));
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(UndoStepCount(), kept);
    EXPECT_EQ(Program(item)->Text(), u"MV");
}

// A vector program without a text (a V-cut list) opens no editor, and a
// double click beside every item opens none either.
TEST(VectorTextItems, AProgramWithoutTextOpensNoEditor) {
    TextWindow t;
    const fs::path lines = t.program.env.root() / "lines.PNC";
    mivra::test::WriteFileBytes(lines, "MI\nTI\nU\nX0Y0\nX1Y0\nU\nX0Y1\nX1Y1\n");
    CNCObj* item = t.w.AddVectorFileObject(lines.string(), 0, 1.0, 2.0);
    ASSERT_NE(item, nullptr);
    int opened = 0;
    InsertionDialogs().vectorText = [&](QWidget*, const std::string&, const VectorTextSettings*, const char16_t*) {
        ++opened;
        return false;
    };
    EXPECT_FALSE(EditVectorText(t.w, item));
    t.w.FormPaintDblClick(t.Middle(item).x(), t.Middle(item).y());
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(UndoStepCount(), 0);
}

// Save, then open in a fresh job: the item comes back with its text, its
// place and a program of the same length, which its layer draws and cuts.
TEST(VectorTextItems, ASavedProjectOpensWithTheSameVectorText) {
    TextWindow t;
    ProjectDialogs().showError = [](QWidget*, const std::string& title, const std::string& text) {
        ADD_FAILURE() << title << ": " << text;
    };
    CNCObj* item = t.Insert(u"Mivra 1", Lettering(), 1.5, 3.0);
    ASSERT_NE(item, nullptr);
    const double x = item->x, y = item->y, length = Program(item)->PathLength();
    const double extents[4] = {item->textMinX, item->textMaxX, item->textMinY, item->textMaxY};
    const std::string path = (t.program.folder / "text.MVJ").string();
    ASSERT_TRUE(t.w.SaveProjectAs(path));

    t.w.ResetProject(false);
    ASSERT_EQ(ObjectCount, 0);
    ASSERT_TRUE(t.w.LoadProject(path, path, false, false));
    ASSERT_EQ(ObjectCount, 1);
    const CNCObj* back = ObjectTable[0];
    EXPECT_EQ(back->kind, LayerKind::kVectorText);
    EXPECT_NEAR(back->x, x, 1e-6);
    EXPECT_NEAR(back->y, y, 1e-6);
    const double got[4] = {back->textMinX, back->textMaxX, back->textMinY, back->textMaxY};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(got[i], extents[i]) << i;
    const TPNCClass* program = Program(back);
    ASSERT_NE(program, nullptr) << "the opened item draws its program";
    EXPECT_EQ(program->Text(), u"Mivra 1");
    EXPECT_EQ(program->Settings().width, 120);
    EXPECT_NEAR(program->PathLength(), length, 1e-9);
    EXPECT_GT(const_cast<CNCObj*>(back)->GetViewWidthDots(), 100);
}

}  // namespace
