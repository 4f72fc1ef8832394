#pragma once
// The printer choice of the layer preview's print command: the modal dialog
// "Printer Select" listing the system's print queues as "name on location",
// with "Setup" for the chosen printer's settings, and the process-wide
// choice it fills (kept for the program's run, never saved).

#include <QDialog>
#include <QPageLayout>
#include <QPrinter>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QToolButton;

// The settings "Setup" chose, for the printer they were chosen for.
struct PrinterDevMode {
    std::string printerName;
    QPageLayout pageLayout;
    QPrinter::ColorMode colorMode = QPrinter::Color;
    QPrinter::DuplexMode duplex = QPrinter::DuplexNone;

    void ApplyTo(QPrinter& printer) const;
    static PrinterDevMode Of(const QPrinter& printer, const std::string& name);
};

extern std::string SelectedPrinterName;
extern std::unique_ptr<PrinterDevMode> SelectedPrinterDevMode;

struct PrinterEntry {
    QString name;
    QString location;
};
// The installed printers (Qt's print support over CUPS); tests replace the
// list and the settings dialog (true: accepted, the printer holds the new
// settings).
using PrinterListSource = std::function<std::vector<PrinterEntry>()>;
using PrinterPropertiesRunner = std::function<bool(QWidget* owner, QPrinter& printer)>;
void SetPrinterListSource(PrinterListSource source);
void SetPrinterPropertiesRunner(PrinterPropertiesRunner runner);

class TFormPrintSetup : public QDialog {
public:
    TFormPrintSetup(QWidget* owner, std::unique_ptr<PrinterDevMode>* devMode, std::string* name,
                    const QString& caption);

    void FillPrinterList();
    void ListBox1Click();
    void ListBox1DblClick();
    void SpeedButtonSetupClick();
    // The closing steps: the selected line into the name, then the name cut
    // before " on ".
    void FormCloseQuery();
    void FormClose();

    QListWidget* ListBox1 = nullptr;
    QToolButton* SpeedButtonSetup = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateSetupButton();
    // Opens the settings of the named printer into the device-mode holder.
    void EditPrinterProperties(const std::string& printer);

    std::unique_ptr<PrinterDevMode>* devMode_;
    std::string* name_;
    QLabel* Label1 = nullptr;
    bool closed_ = false;
};

// The part of a list line before " on " (found after its first character,
// letter case ignored); the whole line when there is none.
std::string PrinterNameOfLine(const std::string& line);
// Shows the dialog modally on the process-wide choice; true when it was made.
bool ShowPrinterSelect(QWidget* owner);
