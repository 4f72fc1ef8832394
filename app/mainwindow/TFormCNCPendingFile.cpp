// The pending file of the command line or of a later start: a project goes
// to the project loader; any other file is imported as the top copper layer
// of a new item.

#include <QMessageBox>
#include <QTreeWidget>
#include <cctype>

#include "app/core/DebugLog.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/mainwindow/OpenFileHandOff.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"

namespace {

constexpr int32_t kCopperLayerKind = 2;

bool IsProjectFile(const std::string& path) {
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension == ".MVJ";
}

}  // namespace

bool TFormCNC::OpenPendingFile() {
    const PendingOpenFile pending = GetPendingOpenFile();
    if (pending.path.empty()) return false;
    ClearPendingOpenFile();
    if (IsProjectFile(pending.path)) {
        bool cancelled = false;
        if (JobChanged() && !AskSaveChanges(&cancelled) && cancelled) return true;
        if (ObjectCount > 0) ResetProject(false);
        if (LoadProject(pending.path, pending.path, false, false)) currentProjectPath_ = pending.path;
        return true;
    }
    if (!ImportLayerFile(pending.path)) {
        auto* box = new QMessageBox(QMessageBox::Warning, "Mivra",
                                    QString::fromStdString("Cannot import " + pending.path), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    return true;
}

// The new item lies at the desk's usable corner; the view is fitted again so
// that the user sees it.
bool TFormCNC::ImportLayerFile(const std::string& path) {
    auto item = std::make_unique<CNCObj>();
    LoadGeneration.fetch_add(1);  // a layer loads once per request
    BeginLongOperation();
    const bool loaded = item->LoadGerber(path, 0, 0, 0, 0, 0, false, kCopperLayerKind);
    EndLongOperation();
    if (!loaded) {
        DebugPrintf("Import of %s failed: %s\r\n", path.c_str(),
                    item->Layer() ? item->Layer()->LoadFailure.c_str() : "no layer");
        return false;
    }
    item->SetKind(kCopperLayerKind);
    item->SetLayer(0);
    item->SetPosition(false, 2 * view_.deskMarginYIn * view_.dotsPerInch, 0);
    CNCObj* added = item.get();
    if (!AddObjectToTable(added)) return false;
    item.release();
    RebuildObjectTree();
    UpdateObjectInfo();
    DebugPrintf("Imported %s as the top copper layer\r\n", path.c_str());
    UpdateCaptions(true);
    InvalidateBoardView();
    return true;
}
