// Pages printed to Mivra's virtual printer or rendered by the text entry:
// the main timer takes the oldest page of the spool list and imports it as a
// bitmap item or, by the page's polarity (else "PDI"), as a positive or
// negative Gerber layer written into "~Temp".

#define QT_NO_KEYWORDS

#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>

#include "app/core/DebugLog.h"
#include "app/core/SingleInstance.h"
#include "app/core/UniqueNames.h"
#include "app/core/WorkFolder.h"
#include "app/geometry/Asm_utils.h"
#include "app/geometry/CNCVector.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/PrinterSpool.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/RegistrationPins.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "app/virtualprinter/SpoolPage.h"
#include "app/virtualprinter/SpoolWatcher.h"
#include "app/virtualprinter/VirtualPrinter.h"
#include "app/writers/BitmapGerber.h"
#include "platform/RuntimeFolder.h"

namespace {

constexpr int kPathBytes = 4096;

struct PageWaitCursor {
    PageWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~PageWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The page traced as the bitmap import traces it and written as Gerber
// regions (Y turned over as the board draws); false when nothing closed was
// found or the file cannot be written.
bool WritePageAsGerber(const Raster1& ink, double dpiX, double dpiY, bool positive, const std::string& path) {
    std::unique_ptr<CNCVector> layer = NewTracedBitmapLayer(ink.Clone(), dpiX, dpiY);
    return layer && BitmapToGerber(*layer, path, positive, true);
}

}  // namespace

void TFormCNC::StartVirtualPrinter() {
    std::string problem;
    const bool installed = InstallVirtualPrinter(nullptr, &problem);
    if (installed) StartSpoolWatcher();
    DebugPrintf("Install Mivra Printer (NT) : %i\n", installed ? 1 : 0);
    // The printer's folder lies in the runtime folder: a name another user
    // took is told with it.
    const std::string runtime = mivra::platform::RuntimeFolderWarning();
    if (!runtime.empty()) DebugPrintf("%s\r\n", runtime.c_str());
    // Told once the window is up, not from inside its construction.
    for (const auto& [title, text] : {std::pair{"Mivra", runtime}, std::pair{"Mivra Printer", problem}})
        if (!text.empty())
            QTimer::singleShot(0, this, [this, title = std::string(title), text = text] {
                if (ImportDialogs().showWarning) ImportDialogs().showWarning(this, title, text);
            });
    if (auto* text = findChild<QToolButton*>("TntSpeedButtonText"))
        connect(text, &QToolButton::clicked, this, [this] { TntSpeedButtonTextClick(); });
}

void TFormCNC::TntSpeedButtonTextClick() {
    if (!VirtualPrinterPresent || cncMode_) return;
    if (InsertionDialogs().text)
        InsertionDialogs().text(this, nullptr);
    else
        StandInCall("ShowTextDialog");
}

bool TFormCNC::CheckPrinterSpool() {
    if (SpoolCheckSuspended() || spoolBusy_) return false;
    spoolBusy_ = true;
    SpoolPage page;
    if (!TakeNextSpoolJob(page)) {
        spoolBusy_ = false;
        return false;
    }
    SuspendSpoolCheck();
    bool imported = false;
    {
        const PageWaitCursor wait;
        RecordEditStep(UndoOperation::kInsertText);
        char name[64];
        NewObjectName(name, sizeof name);
        CNCObj* item = nullptr;
        imported = ImportSpoolPage(nullptr, name, page, false, 6, &item, 0);
        if (imported) {
            MarkJobChanged();
            PostToMainWindow(UM_BRING_TO_FRONT, 0, 0);
        }
        PaintBoxPanorame->update();
    }
    ResumeSpoolCheck();
    spoolBusy_ = false;
    return imported;
}

bool TFormCNC::ImportSpoolPage(CNCObj* given, const std::string& name, const SpoolPage& page, bool showErrors,
                               int imageOption, CNCObj** out, int side) {
    (void)imageOption;  // one raster form: monochrome, black is ink
    if (out) *out = nullptr;
    const PageWaitCursor wait;
    auto fail = [&](const std::string& reason) {
        DebugPrintf("Printed page '%s': %s\r\n", name.c_str(), reason.c_str());
        if (showErrors && ImportDialogs().showError) ImportDialogs().showError(this, "Mivra -> Error!", reason);
        if (given) delete given;
        return false;
    };
    const double dpiX = page.ResolutionX, dpiY = page.ResolutionY;
    if (!(dpiX > 0) || !(dpiY > 0)) return fail("the page has no resolution");
    if (page.Width < 1 || page.Height < 1 || page.RowBytes < (page.Width + 7) / 8 ||
        page.Bits.size() < static_cast<size_t>(page.RowBytes) * static_cast<size_t>(page.Height))
        return fail("the page holds no raster");
    Raster1 ink;
    if (!ink.Create(page.Width, page.Height, page.RowBytes)) return fail("not enough memory for the page");
    std::copy_n(page.Bits.data(), static_cast<size_t>(page.RowBytes) * page.Height, ink.Bits());
    // Black is the drawing: clear bits of the layer.
    InvertBytes(ink.Bits(), ink.ImageBytes());
    std::unique_ptr<CNCObj> item(given ? given : new CNCObj());
    given = nullptr;  // `item` owns it now
    item->SetLayer(side);
    item->SetSourceKind(CNCObject::kScaledBitmapSource);
    const CNCObject::ImageDescription description{ink.Width(), ink.Height(), ink.Stride(), ink.Bits(), dpiX, dpiY};
    if (!item->LoadImage(name, &description)) {
        return fail(item->Layer() ? item->Layer()->LoadFailure : "the page did not load");
    }
    CNCObj* result = nullptr;
    // A page that carries its polarity (the text entry's) keeps it; "PDI"
    // is the printer's.
    const int mode = page.Polarity >= 0 ? page.Polarity : ProgramMainSettings().pdi;
    if (mode == 1 || mode == 2) {
        // The bitmap item gives way to the Gerber layer of the same page.
        item.reset();
        char path[kPathBytes];
        const std::string file = SpoolGerberFileName(NextUniqueId(), mode == 1);
        if (!MakeTempFilePath(path, sizeof path, file.c_str())) return fail("no temporary folder for " + file);
        if (!WritePageAsGerber(ink, dpiX, dpiY, mode == 1, path))
            return fail("the page could not be written as " + file);
        const int before = ObjectCount;
        if (!ImportLayerFile(std::string(path)) || ObjectCount == before) return fail("the Gerber page did not import");
        result = ObjectTable[ObjectCount - 1];
    } else {
        if (!AddObjectToTable(item.get())) return fail("the object table is full");
        result = item.release();
        InvalidateItemRect(result);
    }
    UpdateScrollBars(true);
    EndObjectsProgress(false);
    ZoomToFit();
    InvalidateBoardView();
    RebuildObjectTree();
    UpdateObjectInfo();
    if (out) *out = result;
    CheckRegistrationPins(kPinScopeGroup, false, nullptr, result);
    return true;
}
