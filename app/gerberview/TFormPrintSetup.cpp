/*
 * Runs the modal printer choice and leaves its result in two process-wide variables, the printer's
 * name and the settings made for it. The dialog works through borrowed pointers to both, so Setup
 * and closing write straight into them. List lines read "name on location"; the whole line is
 * stored first and cut back to the name when the dialog closes. Settings are stored when the
 * properties dialog is accepted, and a click in the list drops them. The printer list and the
 * properties dialog sit behind replaceable functions.
 */
#include "app/gerberview/TFormPrintSetup.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPageSetupDialog>
#include <QPrinterInfo>
#include <QToolButton>
#include <algorithm>
#include <cctype>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/ModalBrackets.h"
#include "app/core/qt/LanguageTables.h"

std::string SelectedPrinterName;
std::unique_ptr<PrinterDevMode> SelectedPrinterDevMode;

namespace {

// Counted in bytes of the whole UTF-8 line, location included, because the cut is made before the
// name is split off.
constexpr size_t kPrinterNameLimit = 131;

// The default is built on the first call and returned by reference, so the setter can replace it.
// The source runs again for each fill; printers are not cached here.
PrinterListSource& ListSource() {
    static PrinterListSource source = [] {
        std::vector<PrinterEntry> entries;
        for (const QPrinterInfo& info : QPrinterInfo::availablePrinters())
            entries.push_back({info.printerName(), info.location()});
        return entries;
    };
    return source;
}

PrinterPropertiesRunner& PropertiesRunner() {
    static PrinterPropertiesRunner runner = [](QWidget* owner, QPrinter& printer) {
        QPageSetupDialog dialog(&printer, owner);
        return dialog.exec() == QDialog::Accepted;
    };
    return runner;
}

// Position of " on " at or after the second character, letter case ignored.
size_t FindOn(const std::string& line) {
    // Starting at index 1 keeps a line that begins with " on " from yielding an empty name, and
    // min keeps the start inside an empty line. "Laser ON Desk" gives 5.
    return FindNoCase(line, " on ", std::min<size_t>(1, line.size()));
}

}  // namespace

void SetPrinterListSource(PrinterListSource source) {
    ListSource() = std::move(source);
}

void SetPrinterPropertiesRunner(PrinterPropertiesRunner runner) {
    PropertiesRunner() = std::move(runner);
}

// printerName is not applied: the caller has to name the printer first, as EditPrinterProperties
// does.
void PrinterDevMode::ApplyTo(QPrinter& printer) const {
    printer.setPageLayout(pageLayout);
    printer.setColorMode(colorMode);
    printer.setDuplex(duplex);
}

PrinterDevMode PrinterDevMode::Of(const QPrinter& printer, const std::string& name) {
    return PrinterDevMode{name, printer.pageLayout(), printer.colorMode(), printer.duplex()};
}

std::string PrinterNameOfLine(const std::string& line) {
    const size_t at = FindOn(line);
    return at == std::string::npos ? line : line.substr(0, at);
}

TFormPrintSetup::TFormPrintSetup(QWidget* owner, std::unique_ptr<PrinterDevMode>* devMode, std::string* name,
                                 const QString& caption)
    : QDialog(owner), devMode_(devMode), name_(name) {
    setObjectName("TFormPrintSetup");
    setWindowTitle("Printer setup");
    resize(398, 211);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    Label1 = new QLabel("Printer's:", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 4, 200, 16);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setGeometry(8, 20, 312, 190);
    SpeedButtonSetup = new QToolButton(this);
    SpeedButtonSetup->setObjectName("SpeedButtonSetup");
    SpeedButtonSetup->setText("Setup");
    SpeedButtonSetup->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    SpeedButtonSetup->setGeometry(328, 20, 62, 52);
    TranslateFormIfNeeded(this, false);
    // Set after the translation, so the caller's caption is the title that stays.
    setWindowTitle(caption);
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
    connect(SpeedButtonSetup, &QToolButton::clicked, this, [this] { SpeedButtonSetupClick(); });
    FillPrinterList();
    UpdateSetupButton();
}

void TFormPrintSetup::FillPrinterList() {
    ListBox1->clear();
    int stored = -1;
    const std::vector<PrinterEntry> printers = ListSource()();
    for (const PrinterEntry& entry : printers) {
        // When a name is listed twice, the later row wins.
        if (entry.name.toStdString() == *name_) stored = ListBox1->count();
        ListBox1->addItem(entry.name + " on " + entry.location);
    }
    // setCurrentRow does not raise itemClicked, so opening the dialog keeps the settings chosen
    // earlier.
    if (ListBox1->count() > 0) ListBox1->setCurrentRow(stored >= 0 ? stored : 0);
}

void TFormPrintSetup::UpdateSetupButton() {
    SpeedButtonSetup->setEnabled(ListBox1->currentRow() >= 0);
}

void TFormPrintSetup::ListBox1Click() {
    // Another printer was picked: the settings chosen for the last one go.
    devMode_->reset();
    UpdateSetupButton();
}

void TFormPrintSetup::ListBox1DblClick() {
    if (ListBox1->currentRow() < 0) {
        LoggedBeepDefault();
        return;
    }
    SpeedButtonSetupClick();
}

void TFormPrintSetup::SpeedButtonSetupClick() {
    if (ListBox1->currentRow() < 0) return;
    const std::string line = ListBox1->currentItem()->text().toStdString();
    *name_ = line.substr(0, kPrinterNameLimit);
    // An empty location still leaves "Laser on ", which is found.
    if (FindOn(line) == std::string::npos) return;
    EditPrinterProperties(PrinterNameOfLine(line));
}

void TFormPrintSetup::EditPrinterProperties(const std::string& printerName) {
    QPrinter printer;
    printer.setPrinterName(QString::fromStdString(printerName));
    // Earlier settings are loaded just for the printer they were made for; a cancelled dialog
    // leaves the stored ones untouched.
    if (*devMode_ && (*devMode_)->printerName == printerName) (*devMode_)->ApplyTo(printer);
    if (PropertiesRunner()(this, printer))
        *devMode_ = std::make_unique<PrinterDevMode>(PrinterDevMode::Of(printer, printerName));
}

void TFormPrintSetup::FormCloseQuery() {
    // Has to run before FormClose, which cuts the line stored here. With no row selected the
    // earlier name stays.
    if (ListBox1->currentRow() >= 0) *name_ = ListBox1->currentItem()->text().toStdString().substr(0, kPrinterNameLimit);
}

void TFormPrintSetup::FormClose() {
    *name_ = PrinterNameOfLine(*name_);
    hide();
}

// Accepting, rejecting, Escape and closing the window all end here. closed_ lets the closing steps
// run once; it is not reset, so a dialog object serves one showing.
void TFormPrintSetup::done(int result) {
    if (!closed_) {
        closed_ = true;
        FormCloseQuery();
        FormClose();
    }
    QDialog::done(result);
}

void TFormPrintSetup::closeEvent(QCloseEvent* event) {
    done(QDialog::Accepted);
    event->accept();
}

void TFormPrintSetup::keyPressEvent(QKeyEvent* event) {
    // Escape does not cancel: it keeps the selected printer, just as closing the window does.
    if (event->key() == Qt::Key_Escape) {
        done(QDialog::Accepted);
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ShowPrinterSelect(QWidget* owner) {
    EnterModal();
    {
        // The inner block destroys the dialog before LeaveModal. The result of exec is not needed,
        // since closing stores the selection whatever the result.
        TFormPrintSetup dialog(owner, &SelectedPrinterDevMode, &SelectedPrinterName, "Printer Select");
        dialog.exec();
    }
    LeaveModal();
    return true;
}
