// The job tool buttons of the tool bar: "Insulate", "Cut", "Drill tool
// table" (which carries the drill-layer pop-up menu) and "Rubout tool
// table", their captions and their hints, refreshed from the job's tools,
// the drill items' hole sizes and the usable rub-out tools.

// The drill records name a field "slots", which Qt's keywords would
// swallow: they come before the toolkit's headers.
#include "app/importers/DrillLayerSource.h"
#include "app/writers/DrillData.h"
// clang-format off
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
// clang-format on

#include <map>

#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/joblayer/RubOutTools.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/DrillHits.h"
#include "app/writers/JobToolSummaries.h"
#include "app/writers/ToolNames.h"

namespace {

// The project drill tools: one entry per hole size of the job's drill items,
// each drilled by a drill of its own size until the drill tool table
// assigns others; by size.
std::vector<SizedTool> ProjectDrillTools() {
    std::map<int64_t, SizedTool> sizes;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObject* layer = ObjectTable[i] ? ObjectTable[i]->Layer() : nullptr;
        TDrill* drill = layer ? DrillOfSource(layer->Drill()) : nullptr;
        Tarray* tools = drill ? drill->Tools() : nullptr;
        if (!tools) continue;
        for (int k = 0; k < tools->Count(); ++k) {
            std::vector<unsigned char> bytes(static_cast<size_t>(kDrillToolEntrySize));
            if (!tools->GetAt(k, bytes.data())) continue;
            const DrillToolEntry entry = LoadDrillToolEntry(bytes.data());
            if (!(entry.HoleDiameter > 0)) continue;
            SizedTool& sized = sizes[DrillToolKey(entry.HoleDiameter)];
            sized.sizeInch = entry.HoleDiameter;
            if (sized.tool.Type == 0) {
                sized.tool = entry.Tool;
                if (sized.tool.Type == 0) sized.tool.Type = kToolTypeDrill;
                if (!(sized.tool.Diameter > 0)) sized.tool.Diameter = entry.HoleDiameter;
            }
        }
    }
    std::vector<SizedTool> list;
    for (auto& [key, tool] : sizes) list.push_back(tool);
    return list;
}

// The usable rub-out tools with their records.
std::vector<SizedTool> UsableRuboutTools() {
    std::vector<SizedTool> tools;
    for (int i = 0; i < UsableRubOutToolCount(); ++i) {
        SizedTool sized{};
        int32_t holder = 0;
        UsableRubOutTool(i, sized.sizeInch);
        GetToolByKey(kToolKeyRubout | i, sized.tool, holder);
        tools.push_back(sized);
    }
    return tools;
}

QString Text(const std::string& text) {
    return QString::fromLatin1(text.c_str());
}

}  // namespace

void TFormCNC::CreateJobToolButtons() {
    AddToolButton(PanelToolBar1, "TntSpeedButtonInsulate", "Insulate", "Insulate");
    AddToolButton(PanelToolBar1, "TntSpeedButtonCut", "Cut", "Cut");
    QToolButton* drill = AddToolButton(PanelToolBar1, "TntSpeedButtonDrillToolTable", "Drill tool table", "");
    drill->setPopupMode(QToolButton::MenuButtonPopup);
    AddToolButton(PanelToolBar1, "TntSpeedButtonRuboutToolTable", "Rubout tool table", "");
}

void TFormCNC::UpdateDrillToolsCaption() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonDrillToolTable");
    if (!button) return;
    const std::vector<SizedTool> tools = ProjectDrillTools();
    button->setText(Text(FormatDrillToolsText(tools, ProgramMainSettings().unitsMm != 0)));
    button->setToolTip(Text(FormatDrillToolsHint(tools)));
    button->setEnabled(!tools.empty());
}

void TFormCNC::UpdateRuboutToolsCaption() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonRuboutToolTable");
    if (!button) return;
    const std::vector<SizedTool> tools = UsableRuboutTools();
    std::vector<double> diameters;
    for (const SizedTool& tool : tools) diameters.push_back(tool.sizeInch);
    button->setText(Text(FormatRuboutToolsText(diameters, ProgramMainSettings().unitsMm != 0)));
    button->setToolTip(Text(FormatRuboutToolsHint(tools)));
}

void TFormCNC::UpdateToolSummaries() {
    JobToolSettings& job = GetToolStores().job;
    const JobLayerSettings settings = CurrentJobLayerSettings();
    static ToolRecord defaultRouter{};
    JobToolDiameters derived;
    InitToolSlotTable(job, defaultRouter, settings.outlineWidthMil, 0, settings.layerResolution, derived);
    UpdateRuboutToolsCaption();
    UpdateDrillToolsCaption();
    if (auto* insulate = findChild<QToolButton*>("TntSpeedButtonInsulate"))
        insulate->setToolTip(Text(FormatInsulationToolsHint(job.slots)));
    if (auto* cut = findChild<QToolButton*>("TntSpeedButtonCut"))
        cut->setToolTip(Text(FormatCutToolHint(job.tools.cutTool)));
}
