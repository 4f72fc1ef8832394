// The pending file of the command line or of a later start: a project goes
// to the project loader; any other file is imported (one undo step), a
// drill file as a drill layer, others as a top copper layer.

#include <QMessageBox>
#include <cctype>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/ModalBrackets.h"
#include "app/importers/LayerImport.h"
#include "app/mainwindow/OpenFileHandOff.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

namespace {

// The last four characters of a path, upper case.
std::string Extension(const std::string& path) {
    if (path.size() < 4) return {};
    return AsciiUpper(std::string_view(path).substr(path.size() - 4));
}

bool IsProjectFile(const std::string& path) {
    return Extension(path) == ".MVJ";
}

bool IsDrillFile(const std::string& path) {
    const std::string extension = Extension(path);
    return extension == ".DRL" || extension == ".TXT" || extension == ".XLN";
}

}  // namespace

bool TFormCNC::OpenPendingFile() {
    const PendingOpenFile pending = GetPendingOpenFile();
    if (pending.path.empty()) return false;
    ClearPendingOpenFile();
    if (IsProjectFile(pending.path)) {
        bool cancelled = false;
        if (JobChanged() && !AskSaveChanges(&cancelled) && cancelled) return true;
        if (LoadProject(pending.path, pending.path, false, false)) currentProjectPath_ = pending.path;
        return true;
    }
    RecordUndoStep(UndoOperation::kImport);
    UpdateUndoMenu();
    if (!ImportLayerFile(pending.path)) {
        EnterModal();
        auto* box = new QMessageBox(QMessageBox::Warning, "Mivra",
                                    QString::fromStdString("Cannot import " + pending.path), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QObject::destroyed, [] { LeaveModal(); });
        box->open();
    }
    return true;
}

// A drill file becomes a drill layer, any other file a top copper layer;
// either goes through the one layer import.
bool TFormCNC::ImportLayerFile(const std::string& path) {
    LayerImportRequest request;
    const bool drill = IsDrillFile(path);
    if (drill)
        request.drills[0] = path;
    else
        request.topCopper = path;
    if (!ImportLayerFile(request)) return false;
    DebugPrintf("Imported %s as %s\r\n", path.c_str(), drill ? "a drill layer" : "the top copper layer");
    return true;
}
