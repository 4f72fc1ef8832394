// Pages printed to the virtual printer, offscreen: the main window's spool
// check takes the oldest page as one undo step and makes a bitmap item
// ("PDI" 0) or a Gerber item from "~Temp/Obj..(+).gbr" / "Obj..(-).gbr"
// (1, 2), whose picture in gerbv is the page (its inverse for 2) but within
// one dot of edges; a page's own polarity wins over "PDI"; a page that does
// not load leaves no item.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/core/WorkFolder.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/PrinterSpool.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "app/virtualprinter/SpoolPage.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/writers/GerbvFrames.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

// A 240 x 160 page at 1,000 dpi: a frame, a filled block with a hole and a
// dot in the hole, a bar; 3 blank dots at every border.
constexpr int kPageWidth = 240, kPageHeight = 160;

bool Ink(int x, int y) {
    auto in = [&](int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
    const bool frame = in(10, 10, 230, 150) && !in(16, 16, 224, 144);
    const bool block = in(40, 40, 120, 120) && !in(60, 60, 100, 100);
    const bool dot = in(74, 74, 86, 86);
    const bool bar = in(140, 30, 200, 46);
    return frame || block || dot || bar;
}

// The page as the spool list holds it; the list thins it by one dot at
// every edge, which the comparisons allow.
SpoolPage MakePage(int polarity = -1) {
    SpoolPage page;
    page.Width = kPageWidth;
    page.Height = kPageHeight;
    page.RowBytes = kPageWidth / 8;
    page.Bits.assign(static_cast<size_t>(page.RowBytes) * kPageHeight, 0);
    for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x)
            if (Ink(x, y)) page.Bits[y * page.RowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    page.ResolutionX = page.ResolutionY = 1000;
    page.Polarity = polarity;
    return page;
}

struct SpoolWindow {
    ShownWindow w;
    SpoolWindow() { CreateSpoolList(); }
    ~SpoolWindow() {
        FreeSpoolList();
        ResumeSpoolCheck();
    }
    void Queue(SpoolPage page) { ASSERT_TRUE(QueueSpoolPage(page)); }
    fs::path TempFolder() const {
        char path[1040];
        MakeTempFilePath(path, sizeof path, "x");
        return fs::path(path).parent_path();
    }
};

TEST(PrinterPages, ModeNoughtKeepsThePageAsABitmapItemInOneUndoStep) {
    SpoolWindow s;
    ProgramMainSettings().pdi = 0;
    EXPECT_FALSE(s.w.window->CheckPrinterSpool());  // nothing waits
    s.Queue(MakePage());
    const int steps = UndoStepCount();
    ASSERT_TRUE(s.w.window->CheckPrinterSpool());
    ASSERT_EQ(ObjectCount, 1);
    EXPECT_EQ(UndoStepCount(), steps + 1);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kInsertText);
    const CNCObject* layer = ObjectTable[0]->Layer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->WidthDots, kPageWidth);
    EXPECT_EQ(layer->HeightDots, kPageHeight);
    EXPECT_EQ(SpoolJobCount(), 0);
    EXPECT_FALSE(SpoolCheckSuspended());
}

TEST(PrinterPages, APageWithoutResolutionLeavesNoItemAndASuspendedCheckWaits) {
    SpoolWindow s;
    SpoolPage page = MakePage();
    page.ResolutionX = 0;
    s.Queue(std::move(page));
    SuspendSpoolCheck();
    EXPECT_FALSE(s.w.window->CheckPrinterSpool());
    EXPECT_EQ(SpoolJobCount(), 1);  // still waiting
    ResumeSpoolCheck();
    EXPECT_FALSE(s.w.window->CheckPrinterSpool());
    EXPECT_EQ(ObjectCount, 0);
    EXPECT_EQ(SpoolJobCount(), 0);
    EXPECT_FALSE(SpoolCheckSuspended());
}

TEST(PrinterPages, GerberModesWriteThePageAndImportItAsCopper) {
    if (!mivra::test::GerbvPresent()) GTEST_SKIP() << "gerbv is not installed";
    SpoolWindow s;
    mivra::test::CopperGrid page{kPageWidth, kPageHeight, {}};
    for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x) page.cells.push_back(Ink(x, y) ? 1 : 0);
    // By "PDI", and by the page's own polarity with "PDI" saying otherwise.
    for (auto [mode, pdi] : {std::pair{1, 1}, {2, 2}, {2, 0}, {1, 2}}) {
        ProgramMainSettings().pdi = pdi;
        const int before = ObjectCount;
        s.Queue(MakePage(mode == pdi ? -1 : mode));
        ASSERT_TRUE(s.w.window->CheckPrinterSpool()) << mode;
        ASSERT_EQ(ObjectCount, before + 1) << mode;
        EXPECT_NE(ObjectTable[ObjectCount - 1]->Layer()->CopperGerber(), nullptr) << "a Gerber item, not a bitmap";
        // The file the item came from.
        fs::path file;
        const std::regex name(mode == 1 ? R"(Obj\d{2,}\(\+\)\.gbr)" : R"(Obj\d{2,}\(-\)\.gbr)");
        for (const auto& entry : fs::directory_iterator(s.TempFolder()))
            if (std::regex_match(entry.path().filename().string(), name)) file = entry.path();
        ASSERT_FALSE(file.empty()) << mode;
        std::string messages;
        const mivra::test::CopperGrid back = mivra::test::GerbvGrid(
            file.string(), {0, -kPageHeight / 1000.0, kPageWidth / 1000.0, kPageHeight / 1000.0}, 1000,
            s.w.program.env.root() / "back.png", &messages);
        ASSERT_EQ(back.width, kPageWidth) << messages;
        mivra::test::CopperGrid expected = page;
        if (mode == 2)
            for (uint8_t& cell : expected.cells) cell = !cell;
        const mivra::test::Difference d = mivra::test::Compare(expected, back);
        EXPECT_EQ(d.farFromEdges, 0) << "mode " << mode << ": first at (" << d.firstFarX << ", " << d.firstFarY << ")";
        fs::remove(file);
        EXPECT_EQ(ProgramMainSettings().pdi, pdi) << "the page's polarity leaves \"PDI\" alone";
    }
}

}  // namespace
