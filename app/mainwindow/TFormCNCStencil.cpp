// The stencil tool of the job: its tool-bar button "Stencil", the choice of
// the tool through the installed stencil tool dialog, the recomputation of
// every stencil item's paths when the tool changes, and the button's caption
// and hint.

// The job tool settings name a field "slots", which Qt's keywords would
// swallow: they come before the toolkit's headers.
#include "app/core/ToolKey.h"
// clang-format off
#include <QToolButton>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/core/ModalBrackets.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/GerberShape.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/mainwindow/JobToolState.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ItemThreads.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/objects/StencilProgram.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/JobToolSummaries.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/ToolParameters.h"
#include "app/writers/WriterGlobals.h"

void TFormCNC::TntSpeedButtonStencilToolClick() {
    const DepthScope depth(MainHandlerDepth);
    ChooseStencilTool(this);
    setEnabled(true);
}

bool TFormCNC::ChooseStencilTool(QWidget* owner) {
    InitJobToolSlotTable();
    WriterGlobals.Profile.CurrentOperation = kOperationStencil;
    JobToolState& state = MainJobToolState();
    ToolRecord& tool = GetToolStores().job.tools.singleTool;
    const double offsetBefore = ProgramMainSettings().stencilOffsetMil;
    const auto& show = InstalledJobToolDialogHooks().stencilTool;
    bool confirmed = false;
    if (show)
        confirmed = show(owner, tool, FindSmallestStencilFeature());
    else
        StandInCall("ShowStencilToolDialog");
    if (confirmed) {
        const double diameterMil = tool.Diameter * 1000;
        const double offsetMil = ProgramMainSettings().stencilOffsetMil;
        if (diameterMil != state.stencilDiameterMil || offsetMil != offsetBefore) {
            state.stencilOffsetMil = offsetMil;
            state.stencilOffsetDots = offsetMil * 0.001 * MainSettings::kRasterDpi;
            if (ComputeStencil(true, 1, diameterMil)) CountObjectChange();
        }
        UpdateStencilToolHint();
        UpdateObjectInfo();
    }
    InitJobToolSlotTable();
    return confirmed;
}

bool TFormCNC::ComputeStencil(bool full, int progressMode, double diameterMil) {
    if (!StencilDiameterAccepted(diameterMil, ProgramMainSettings().mtdiMil)) return false;
    BeginLongOperation();
    CountObjectChange();
    JobToolState& state = MainJobToolState();
    state.stencilDiameterMil = diameterMil;
    state.stencilDiameterDots = diameterMil * 0.001 * MainSettings::kRasterDpi;
    UpdateStencilCaption();
    if (!full) ResetVToolDepth(GetToolStores().job.tools.singleTool, GetRunningJobCount());
    const int computed = ComputeAllStencils(diameterMil, state.stencilOffsetMil, progressMode != 0);
    EndLongOperation();
    if (!IsLongOperationRunning() && computed > 0) InvalidateBoardView();
    UpdateStencilToolHint();
    UpdateObjectInfo();
    UpdateRuboutToolsCaption(true);
    UpdateStencilCaption();
    return true;
}

double TFormCNC::FindSmallestStencilFeature() const {
    double smallest = 1.1e9;
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        if (!item || !item->IsStencilLayer()) continue;
        const CNCVector* layer = item->Layer()->CopperLayer();
        const CNCGerber* reader = item->Layer()->CopperGerber();
        if (!layer || !layer->ArrayVectorInfo || !reader || !reader->Layer()) continue;
        const double dpi = reader->Layer()->dotsPerInch;
        for (int k = 0; k < layer->ArrayVectorInfo->Count(); ++k) {
            GerberShape shape;
            if (!layer->ArrayVectorInfo->GetAt(k, &shape) || shape.dCode <= 0 || shape.clear) continue;
            if (shape.shapeType != kShapeCircle && shape.shapeType != kShapeRectangle &&
                shape.shapeType != kShapeObround && shape.shapeType != kShapePolygon)
                continue;
            const double size = std::min(shape.width, shape.height) / dpi;
            if (size >= 0.0001) smallest = std::min(smallest, size);
        }
    }
    return smallest >= 1e9 ? 0 : smallest;
}

void TFormCNC::UpdateStencilCaption() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonStencilTool");
    if (!button) return;
    const bool metric = ProgramMainSettings().unitsMm != 0;
    const JobToolState& state = MainJobToolState();
    const double diameterMil =
        state.stencilDiameterMil > 0 ? state.stencilDiameterMil : GetToolStores().job.tools.singleTool.Diameter * 1000;
    std::string unit;
    const std::string diameter = FormatSnappedLength(diameterMil, metric, &unit);
    char offset[64];
    std::snprintf(offset, sizeof offset, metric ? "%.3f" : "%.2f",
                  metric ? state.stencilOffsetMil * 0.0254 : state.stencilOffsetMil);
    const std::string text = "Stencil: " + diameter + " + " + offset + " " + unit;
    button->setText(QString::fromUtf8(text.c_str()));
}

void TFormCNC::UpdateStencilToolHint() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonStencilTool");
    if (!button) return;
    const std::string text =
        FormatStencilToolText(GetToolStores().job.tools.singleTool, MainJobToolState().stencilOffsetMil);
    button->setToolTip(QString::fromLatin1(text.c_str()));
}
