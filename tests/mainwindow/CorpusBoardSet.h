#pragma once
// Test helper: the corpus board protel-pnp (top copper and drill file)
// imported into a window, grouped and moved onto the desk, as the operator
// panelises it, then written as the layer set "source" into a folder.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/importers/LayerImport.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/LayerSetFiles.h"

namespace mivra::test {

// The drill hits of the written set; empty (with the failure recorded) when
// an import or the export fails.
inline std::vector<SetPoint> ImportGroupedBoardAsSource(TFormCNC& window, const std::filesystem::path& board,
                                                        const std::filesystem::path& out) {
    LayerImportRequest drill;
    drill.drills[0] = (board / "SE_SG_IF_V2.TXT").string();
    if (!window.ImportLayerFile((board / "SE_SG_IF_V2.GTL").string()) || !window.ImportLayerFile(drill)) {
        ADD_FAILURE() << "the board did not import";
        return {};
    }
    window.SelectAll(false);
    window.Groupselectedobjects1Click();
    // On the desk: the board's lower left corner an inch from the usable
    // corner, so that a panel of it fits.
    SelectionExtent extent;
    int selected = 0;
    if (!GetSelectionExtent(extent, selected)) {
        ADD_FAILURE() << "the board measures nothing";
        return {};
    }
    const double dpi = window.View().dotsPerInch;
    const double dx = (1.0 - extent.minA) * dpi, dy = (window.View().deskHeightIn - 1.0 - extent.maxB) * dpi;
    for (int i = 0; i < ObjectCount; ++i) {
        ObjectTable[i]->UpdateView(nullptr);
        ObjectTable[i]->SetPosition(false, ObjectTable[i]->y + dy, ObjectTable[i]->x + dx);
    }
    std::filesystem::create_directories(out);
    if (!window.ExportLayerSet(out.string(), "source", nullptr, 0)) {
        ADD_FAILURE() << "the layer set was not written";
        return {};
    }
    return ReadSetHits(out / "source.DRL");
}

}  // namespace mivra::test
