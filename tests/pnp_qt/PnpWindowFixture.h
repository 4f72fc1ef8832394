#pragma once
// What the pick-and-place window tests share: board items whose lists come
// through the list reader, numbered as the main window numbers them; a host
// that records what the window asks of the main window; a stand-in package
// source that draws a plain outline; and the board point of a component as
// the layer's hit test places it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSize>
#include <QTest>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AsciiText.h"
#include "app/core/SmallRoutines.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/importers/PnpLayerSource.h"
#include "app/mainwindow/MainCommandRules.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/pnp/qt/PnpWindowHost.h"
#include "app/pnp/qt/TFormFilterPNP.h"
#include "app/writers/PickAndPlaceList.h"
#include "tests/support/TestEnvironment.h"

namespace pnp_window_test {

struct Message {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool sent;
    bool operator==(const Message&) const = default;
};

// The main window as the tests see it: every message, scroll and zoom kept.
struct RecordingHost : PnpWindowHost {
    std::vector<Message> messages;
    std::vector<std::pair<int, int>> scrolls;
    std::vector<double> zooms;
    ViewRecord view;
    QSize size{800, 600};
    double zoom = 100;
    char side = 'T';
    bool cnc = false;
    bool mm = false;
    int refreshRequests = 0;

    void Post(uint32_t m, uintptr_t w, intptr_t l) override { messages.push_back({m, w, l, false}); }
    intptr_t Send(uint32_t m, uintptr_t w, intptr_t l) override {
        messages.push_back({m, w, l, true});
        return 1;
    }
    char QueryMainPnpSetting(char) override { return side; }
    ViewRecord CurrentView() override { return view; }
    QSize BoardViewSize() override { return size; }
    bool ScrollMainView(int dx, int dy) override {
        scrolls.emplace_back(dx, dy);
        return true;
    }
    double GetMainViewScale() override { return zoom; }
    void SetMainViewScale(int, double z) override { zooms.push_back(z); }
    bool DisplayUnitIsMm() override { return mm; }
    bool CncModeActive() override { return cnc; }
    void RaiseRefreshRequest() override { ++refreshRequests; }

    int Count(uint32_t m, uintptr_t w = ~uintptr_t{0}) const {
        int n = 0;
        for (const Message& x : messages) n += x.message == m && (w == ~uintptr_t{0} || x.wParam == w);
        return n;
    }
};

// Packages named "0603" (60 x 30 mil, pitch 50 mil) and "SO8" (0.2 x 0.15
// inch, pitch 50 mil), found without regard to ASCII case; drawing one
// records the request and draws its outline rectangle in orange.
struct StandInPackages : PnpPackageData {
    struct Package {
        const char* name;
        PackageSizeRecord size;
    };
    std::vector<Package> packages{{"0603", {0.05, -0.03, -0.015, 0.03, 0.015}},
                                  {"SO8", {0.05, -0.1, -0.075, 0.1, 0.075}}};
    mutable std::vector<std::pair<int, PackageDrawRequest>> drawn;

    int FindPackage(const char* name) const override {
        for (size_t i = 0; i < packages.size(); ++i)
            if (SameTextAscii(packages[i].name, name)) return static_cast<int>(i);
        return -1;
    }
    bool PackageSize(int index, PackageSizeRecord& size) const override {
        if (index < 0 || index >= static_cast<int>(packages.size())) return false;
        size = packages[static_cast<size_t>(index)].size;
        return true;
    }
    bool DrawPackage(int index, const PackageDrawRequest& r) const override {
        if (index < 0 || index >= static_cast<int>(packages.size()) || !r.canvas) return false;
        drawn.emplace_back(index, r);
        const PackageSizeRecord& s = packages[static_cast<size_t>(index)].size;
        const double k = r.scale * r.zoom;
        auto at = [&](double x, double y) {
            return CanvasPoint{static_cast<int32_t>(std::floor(x * k + r.centreX + 0.5)),
                               static_cast<int32_t>(std::floor(-y * k + r.centreY + 0.5))};
        };
        const CanvasPoint outline[5] = {at(s.minX, s.minY), at(s.maxX, s.minY), at(s.maxX, s.maxY), at(s.minX, s.maxY),
                                        at(s.minX, s.minY)};
        r.canvas->SetPenWidth(r.componentOutline ? 2 : 0);
        r.canvas->SetPenColor(0x00A5FF);
        r.canvas->Polyline(outline, 5);
        return true;
    }
};

struct BoardPointResult {
    double x, y;
};

class PnpWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearObjectTable();
        CurrentViewRecord = ViewRecord{};
        PnpFilter = PnpFilterState{};
        BoardView.PickAndPlaceShowsBottom = false;
        SetPickAndPlaceFilter({});
        auto recording = std::make_unique<RecordingHost>();
        host = recording.get();
        // 0.1 pixel per dot at 1,000 dots per inch: 100 pixels per inch.
        host->view.ViewScaleX = host->view.ViewScaleY = host->view.ViewPenScale = 0.1;
        host->view.ViewInverseScale = 10;
        host->view.ViewResolution = 1000;
        CurrentViewRecord = host->view;
        SetPnpWindowHost(std::move(recording));
    }
    void TearDown() override {
        ClosePickAndPlaceWindow();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetPnpWindowHost(nullptr);
        FreeObjectTable();
        ClearObjectTable();
        PnpFilter = PnpFilterState{};
        BoardView.PickAndPlaceShowsBottom = false;
        SetPickAndPlaceFilter({});
        ScreenRotation = 0;
        ScreenRotationHeight = ScreenRotationWidth = 0;
    }

    // A board item showing the list of the file (read by the list reader).
    CNCObj* AddListItem(const std::string& name, const std::string& text, double xDots = 0, double yDots = 0) {
        const std::string path = (env.root() / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return AddListFile(path, xDots, yDots);
    }
    CNCObj* AddListFile(const std::string& path, double xDots = 0, double yDots = 0) {
        std::string error;
        auto source = OpenPnpLayerSource(path, 0, &error);
        EXPECT_TRUE(source) << error;
        if (!source) return nullptr;
        auto* item = new CNCObj;
        EXPECT_TRUE(AddObjectToTable(item));
        // The frame is the list's extents, Y down, as the layer import sets it.
        const TPickAndPlaceClass& list = *source->ComponentList();
        item->textMinX = list.MinX;
        item->textMaxX = list.MaxX;
        item->textMinY = -list.MaxY;
        item->textMaxY = -list.MinY;
        EXPECT_TRUE(item->ImportPickAndPlace(std::move(source), false, yDots - item->textMinY * 1000,
                                             xDots - item->textMinX * 1000));
        item->Layer()->CopperLayer()->Resolution = 1000;
        return item;
    }
    // Lists and items numbered as the main window's object tree numbers them.
    static void NumberLists() {
        std::vector<PlacementEntry> entries;
        for (int i = 0; i < ObjectCount; ++i) {
            TPickAndPlaceClass* list = ListOf(ObjectTable[i]);
            if (list) entries.push_back({list, &list->ObjectId, &ObjectTable[i]->placeListNumber});
        }
        NumberPlacementLists(entries);
    }
    static TPickAndPlaceClass* ListOf(CNCObj* item) {
        return item && item->Layer() ? PickAndPlaceOfSource(item->Layer()->PickAndPlace()) : nullptr;
    }

    // Where the item's layer places the component on the board (inches, the
    // hit test's frame): the layer asked with that component alone.
    BoardPointResult BoardPointOf(CNCObj* item, const char* designator) {
        ViewRecord view = host->view;
        item->UpdateView(&view);
        CNCVector* layer = item->Layer()->CopperLayer();
        TPickAndPlaceClass* list = ListOf(item);
        TPickAndPlaceClass alone;
        alone.FoundColumns = list->FoundColumns;
        for (const PNP_COMPONENT_STRUCT& r : list->Items)
            if (std::strcmp(r.Designator, designator) == 0) alone.Items.push_back(r);
        EXPECT_EQ(alone.Items.size(), 1u) << designator;
        const TPickAndPlaceClass* saved = layer->PickAndPlaceList;
        layer->PickAndPlaceList = &alone;
        PNP_COMPONENT_STRUCT placed{};
        uint32_t columns = 0;
        double best = 1e12;
        const bool found = layer->FindComponentAt(&placed, &columns, &best, 0, 0, alone.Items.at(0).Layer);
        layer->PickAndPlaceList = saved;
        EXPECT_TRUE(found) << designator;
        double x = 0, y = 0;
        SelectComponentPosition(placed, columns, x, y);
        return {x, y};
    }

    TFormFilterPNP* Open() {
        EXPECT_TRUE(ShowPickAndPlaceWindow(nullptr));
        host->messages.clear();
        host->scrolls.clear();
        host->zooms.clear();
        return FormFilterPNP;
    }

    // Types into the designator box and presses Enter.
    static void Type(TFormFilterPNP* w, const char* text) {
        QLineEdit* edit = w->ComboBoxDesignator->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The entries of the designator list; only the selected ones.
    static std::vector<std::string> Entries(TFormFilterPNP* w, bool selectedOnly = false) {
        std::vector<std::string> entries;
        for (int i = 0; i < w->ListBoxDesignator->count(); ++i)
            if (!selectedOnly || w->ListBoxDesignator->item(i)->isSelected())
                entries.push_back(w->ListBoxDesignator->item(i)->text().toStdString());
        return entries;
    }

    mivra::test::TestEnvironment env;
    RecordingHost* host = nullptr;
};

}  // namespace pnp_window_test
