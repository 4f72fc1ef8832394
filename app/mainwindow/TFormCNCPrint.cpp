// The main window's print command: "Print ..." draws the job's print layers
// into pictures, shows the print preview and frees the pictures.  The
// printer query and the preview come through PrintDialogs, which the
// program installs and tests replace.

// Qt's keyword macros would rewrite the job structures' "slots" field.
#define QT_NO_KEYWORDS

#include <QAction>
#include <QMessageBox>

#include "app/boarddraw/qt/MetafilePicture.h"
#include "app/core/ModalBrackets.h"
#include "app/geometry/DeskMargins.h"
#include "app/mainwindow/PrintLayers.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormCNCPrintDialogs.h"

namespace {

// The board view's vertical origin: the extended desk height and the
// desk margin below it.
constexpr double kDeskOriginMarginInch = 0.75;

}  // namespace

PrintDialogHooks& PrintDialogs() {
    static PrintDialogHooks hooks{
        [] { return true; },
        [](QWidget*, std::function<int()>, const std::string&) { StandInCall("ShowPrintPreviewDialog"); },
        [](QWidget* owner, const std::string& title, const std::string& text) {
            QMessageBox::warning(owner, QString::fromStdString(title), QString::fromStdString(text));
        }};
    return hooks;
}

void TFormCNC::ConnectPrintCommands() {
    if (QAction* action = findChild<QAction*>("Print1"))
        connect(action, &QAction::triggered, this, [this] { Print1Click(); });
}

int TFormCNC::CollectPrintLayers() {
    InstallPictureMetafiles();
    PrintLayerCollector collector(LayerSetItemsOfTable(nullptr), ExtendedDeskHeight + kDeskOriginMarginInch);
    return collector.CollectPrintLayers();
}

void TFormCNC::Print1Click() {
    ++MainHandlerDepth;
    const bool printer = PrintDialogs().hasValidPrinter();
    if (!printer && PrintDialogs().tellNoPrinter) PrintDialogs().tellNoPrinter(this, kNoPrinterTitle, kNoPrinterText);
    if (printer && CollectPrintLayers() > 0)
        PrintDialogs().showPreview(
            this, [this] { return CollectPrintLayers(); }, CurrentProjectPath());
    FreePrintLayers();
    --MainHandlerDepth;
}
