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
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/DrillHits.h"
#include "app/writers/JobToolSummaries.h"
#include "app/writers/ToolNames.h"

namespace {

// The project drill tools: the project drill tool list, kept to the hole
// sizes of the job's drill items; a size without an assigned tool shows as
// drilled by a drill of its own size.  By size.
std::vector<SizedTool> ProjectDrillTools() {
    SyncProjectDrillTools();
    std::vector<SizedTool> list;
    const Tarray* tools = GetToolStores().drillTools;
    std::vector<unsigned char> bytes(static_cast<size_t>(kDrillToolEntrySize));
    for (int k = 0; tools && k < tools->Count(); ++k) {
        if (!tools->GetAt(k, bytes.data())) continue;
        const DrillToolEntry entry = LoadDrillToolEntry(bytes.data());
        SizedTool sized{entry.HoleDiameter, entry.Tool};
        if (sized.tool.Type == 0) sized.tool.Type = kToolTypeDrill;
        if (!(sized.tool.Diameter > 0)) sized.tool.Diameter = entry.HoleDiameter;
        list.push_back(sized);
    }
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
    ConnectDrillToolButton();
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
    JobToolDiameters derived;
    InitToolSlotTable(job, DefaultDrillRouter(), settings.outlineWidthMil, 0, settings.layerResolution, derived);
    UpdateRuboutToolsCaption();
    UpdateDrillToolsCaption();
    if (auto* insulate = findChild<QToolButton*>("TntSpeedButtonInsulate"))
        insulate->setToolTip(Text(FormatInsulationToolsHint(job.slots)));
    if (auto* cut = findChild<QToolButton*>("TntSpeedButtonCut"))
        cut->setToolTip(Text(FormatCutToolHint(job.tools.cutTool)));
}
