// The main window's layer-set export and target marks: the menu commands
// "Gerber Export ..." and "Target ...", and the window's side of the set
// (its items and the drill tool list) and of a mark (a temporary Gerber
// file imported as a new item).

// Qt's keyword macros would rewrite the drill structures' "slots" field.
#define QT_NO_KEYWORDS

#include <QAction>
#include <QApplication>
#include <QWidget>
#include <vector>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/core/ModalBrackets.h"
#include "app/core/WorkFolder.h"
#include "app/gerber/CNCGerber.h"
#include "app/importers/LayerImport.h"
#include "app/mainwindow/ExportDialogs.h"
#include "app/mainwindow/FiducialFiles.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/OriginMode.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormProcess.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

namespace {

constexpr double kSpecialTargetSizeInch = 3.0 / 25.4;  // "Target 3": 3 mm
constexpr int kTempPathBytes = 4096;
constexpr int kSpecialObjectItemLimit = 8175;

TFormCNC* GetMainForm() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TFormCNC*>(widget)) return form;
    return nullptr;
}

}  // namespace

bool ExportLayerSet(const std::string& folder, const std::string& baseName, uint32_t formatCode) {
    TFormCNC* form = GetMainForm();
    return form && form->ExportLayerSet(folder, baseName, nullptr, formatCode);
}

void TFormCNC::ConnectExportCommands() {
    if (QAction* action = findChild<QAction*>("GerberExport1"))
        connect(action, &QAction::triggered, this, [this] { GerberExport1Click(); });
    if (QAction* action = findChild<QAction*>("Target1"))
        connect(action, &QAction::triggered, this, [this] { Target1Click(); });
}

bool TFormCNC::ExportLayerSet(const std::string& folder, const std::string& baseName, LayerSetOutput* output,
                              uint32_t formatCode) {
    const LayerSetExportSettings& settings = LayerSetSettings();
    // The drill tool list of the project is not kept by the window yet: the
    // tools are the hole sizes themselves.
    LayerSetExporter exporter(LayerSetItemsOfTable(nullptr, view_.deskHeightIn), LayerGerberBodies(settings.frame),
                              nullptr, settings);
    const bool written = exporter.ExportLayerSet(folder, baseName, output, formatCode);
    DebugPrintf("Layer set %s/%s: %s\r\n", folder.c_str(), baseName.c_str(), written ? "written" : "nothing written");
    return written;
}

void TFormCNC::GerberExport1Click() {
    ++MainHandlerDepth;
    ShowGerberExportDialog(this);
    --MainHandlerDepth;
}

bool TFormCNC::InsertTargetMark(double x, double y, double angle, double size) {
    if (ObjectCount >= kTargetMarkItemLimit) return false;
    char path[kTempPathBytes];
    if (!MakeTempFilePath(path, sizeof path, TargetMarkFileName(size).c_str())) return false;
    const std::string text = TargetMarkText(size, angle);
    if (!WriteWholeFile(path, text.data(), static_cast<int>(text.size()))) return false;
    const OriginModeScope origin;
    if (!ImportLayerFile(path)) return false;
    CNCObj* item = ObjectTable[ObjectCount - 1];
    const double dpi = view_.dotsPerInch;
    // Item places are dots from the desk's usable corner, y down; the
    // board's y grows upwards from the desk's bottom.
    const double border = GerberBorderInches();
    item->SetPosition(false, TargetMarkItemPosition(view_.deskHeightIn - y, size, dpi, border),
                      TargetMarkItemPosition(x, size, dpi, border));
    InvalidateBoardView();
    return true;
}

bool TFormCNC::InsertSpecialObject(const std::string& name, double x, double y) {
    const std::string path = FiducialFilePath(name);
    if (!path.empty()) {
        if (ObjectCount > kSpecialObjectItemLimit) return false;
        RecordEditStep(UndoOperation::kInsertPad);
        LayerImportRequest request;
        request.topCopper = path;
        return ImportCentredOn(request, x, y);
    }
    // Without the shipped file the default target is drawn here.
    if (name.empty() || FiducialBaseName(name) == "Target 3") return InsertTargetMark(x, y, 0, kSpecialTargetSizeInch);
    DebugPrintf("No special object named %s\r\n", name.c_str());
    return false;
}

void TFormCNC::Target1Click() {
    RaiseProcessQuietDepth();
    // The command point: the centre of the canvas.
    const int px = CanvasHalfWidth(), py = CanvasHalfHeight();
    double x = 0, y = 0;
    ViewToBoard(view_, px, py, x, y);
    const QPoint screen = canvas_ ? canvas_->mapToGlobal(QPoint(px, py)) : QPoint(px, py);
    const QPoint corner = mapToGlobal(QPoint(width() - 16, height() - 16));
    ++MainHandlerDepth;
    if (!InsertionDialogs().fiducial) {
        StandInCall("ShowInsertFiducialDialog");
        LowerProcessQuietDepth();
        return;
    }
    const bool confirmed = InsertionDialogs().fiducial(this, screen.x(), screen.y(), corner.x(), corner.y());
    --MainHandlerDepth;
    if (confirmed) InsertSpecialObject(ProgramMainSettings().targetMvf, x, y);
    LowerProcessQuietDepth();
}
