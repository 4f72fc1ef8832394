// "Import Bitmap ...": a picture chosen by the operator goes through the
// bitmap import dialog (a one-bit BMP of a chosen size and mode in the work
// folder); an engraving stays a raster item centred between the
// registration pins, a positive or negative Gerber mode is traced into a
// Gerber layer and imported as top copper.

#include <QAction>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <string>

#include "app/core/DebugLog.h"
#include "app/core/ImageFiles.h"
#include "app/core/ModalBrackets.h"
#include "app/core/WorkFolder.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/Raster1.h"
#include "app/importers/BitmapPicture.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/RegistrationPins.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "app/writers/BitmapGerber.h"

namespace {

constexpr int kPathBytes = 4096;

std::string& LastBitmapFolder() {
    static std::string folder;
    return folder;
}

// The one-bit picture with isolated pixels cleared: rows of whole bytes,
// most significant bit first, a set bit white.
bool LoadMonoBitmap(const std::string& file, QImage& mono, std::string& error) {
    mono = MakeMonochrome(LoadPictureChecked(file, error));
    if (mono.isNull()) return false;
    return ErodeMonoBitmap(mono.width(), mono.height(), static_cast<int>(mono.bytesPerLine()), mono.bits());
}

}  // namespace

void TFormCNC::ConnectBitmapImport() {
    if (QAction* action = findChild<QAction*>("ImportBitmap1"))
        connect(action, &QAction::triggered, this, [this] { ImportBitmap1Click(); });
}

void TFormCNC::ImportBitmap1Click() {
    const DepthScope handler(MainHandlerDepth);
    std::string& folder = LastBitmapFolder();
    if (!ImportDialogs().chooseFile) return;
    const std::string path = ImportDialogs().chooseFile(
        this, "Import Bitmap Image", "Pictures (*.bmp *.png *.jpg *.jpeg *.gif *.tif *.tiff)|*.bmp;*.png;*.jpg", folder);
    if (path.empty()) return;
    folder = std::filesystem::path(path).parent_path().string();
    if (!InsertionDialogs().bitmapImport) {
        StandInCall("ShowBitmapImportDialog");
        return;
    }
    // The dialog reads the picture itself, its size before its pixels.
    std::string resultFile, error;
    BitmapImportResult result;
    const bool accepted = InsertionDialogs().bitmapImport(this, path, resultFile, result, error);
    if (!error.empty()) {
        if (ImportDialogs().showError) ImportDialogs().showError(this, "Mivra -> Invalid Bitmap file!", error);
        DebugPrintf("%s\r\n", error.c_str());
        return;
    }
    if (accepted) ImportBitmapItem(resultFile, path, 0, result);
}

bool TFormCNC::ImportBitmapItem(const std::string& file, const std::string& picture, int side,
                                const BitmapImportResult& options) {
    QImage mono;
    std::string error;
    if (!LoadMonoBitmap(file, mono, error) || !(options.resolutionX > 0) || !(options.resolutionY > 0)) {
        DebugPrintf("Bitmap %s: %s\r\n", file.c_str(), error.c_str());
        return false;
    }
    RecordEditStep(UndoOperation::kInsertText);
    bool made = false;
    if (options.mode == 1 || options.mode == 2) {
        Raster1 ink;
        if (!ink.Create(mono.width(), mono.height())) return false;
        const int bytes = (mono.width() + 7) / 8;
        for (int y = 0; y < mono.height(); ++y) std::copy_n(mono.constScanLine(y), bytes, ink.Row(y));
        std::unique_ptr<CNCVector> layer = NewTracedBitmapLayer(std::move(ink), options.resolutionX, options.resolutionY);
        char gerber[kPathBytes];
        if (!layer || !MakeTempFileNameWithExt(gerber, sizeof gerber, file.c_str(), ".gbr") ||
            !BitmapToGerber(*layer, gerber, options.mode == 1, true))
            return false;
        LayerImportRequest request;
        request.topCopper = gerber;
        made = ImportLayerFile(request);
        if (made) ObjectTable[ObjectCount - 1]->userFileName = picture;
    } else {
        auto item = std::make_unique<CNCObj>();
        item->SetLayer(side);
        // A raster at the chosen resolution: the layer scales it to the board's.
        item->SetSourceKind(CNCObject::kScaledBitmapSource);
        const CNCObject::ImageDescription description{mono.width(), mono.height(),
                                                      static_cast<int32_t>(mono.bytesPerLine()), mono.constBits(),
                                                      options.resolutionX, options.resolutionY};
        if (!item->LoadImage(file, &description) || !AddObjectToTable(item.get())) return false;
        CNCObj* added = item.release();
        added->userFileName = picture;
        added->UpdateView(nullptr);
        CheckRegistrationPins(kPinScopeGroup, false, nullptr, added);
        made = true;
    }
    ZoomToFit();
    AfterTableChange();
    return made;
}
