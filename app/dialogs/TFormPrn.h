#pragma once
// "Print Preview": prints the board layer by layer at true scale on one of
// the system's print queues.  Each print layer with a picture is a page:
// listed as a thumbnail, a tab while it is enabled, and previewed on its
// paper.  Per page it can be printed inverted ("Negative") or mirrored,
// with its name as a caption under it, with the mechanical layer of its
// side, or left out ("Print").  Scales of X and Y (10 to 1,000 %) and the
// chosen printer are kept between openings (PrintSettingsState).
//
// Placement on the paper: the picture's box (10,000 units an inch) times
// the scale at each axis' own printer density, centred on the paper; the
// caption 0.2 inch high in the band 0.4 to 0.2 inch above the paper's
// bottom, drawn only when the image ends above that band.

#include <QDialog>
#include <QPrinter>
#include <QRect>
#include <functional>
#include <string>
#include <vector>

struct PrintBounds;
struct PrintLayerRecord;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPainter;
class QTabBar;
class QToolButton;
class QWidget;

// The dialog's picture of the chosen printer.
struct PrinterPageInfo {
    int ResolutionX = 96, ResolutionY = 96;          // pixels per inch
    int PhysicalWidth = 960, PhysicalHeight = 1152;  // device pixels
    bool Valid = false;
    double PageWidthIn = 10, PageHeightIn = 12;
    int Orientation = 0;  // 0 unknown, 1 landscape, 2 portrait
};
// The record of a printer's values: valid when both resolutions lie from
// 11 to 99,999,999 and both page sizes exceed 0.1 inch, else the fixed
// values (96 x 96, 960 x 1152 pixels, 10 x 12 inches) and not valid.
PrinterPageInfo ReadPrinterPageInfo(int resolutionX, int resolutionY, int physicalWidth, int physicalHeight,
                                    int orientation);
// The label of a valid printer ("Page size [mm]: ... \nResolution: ...
// \nOrientation: ...").
std::string PrinterInfoText(const PrinterPageInfo& info, bool metric);

// Where a page falls on its paper (pixels of the paper's device).
struct PagePlacement {
    QRect image;
    QRect caption;  // empty when the caption is left out
};
// The page's box (metafile units) scaled by the percentages at the densities
// of the two axes (pixels per inch), centred on the paper; the caption's
// box for a caption bitmap of the given size.
PagePlacement PlacePage(const QRect& paper, double pixelsPerInchX, double pixelsPerInchY, const PrintBounds& bounds,
                        double scaleXPercent, double scaleYPercent, QSize captionBitmap);

// The system's print queues and how a QPrinter is pointed at one; tests
// replace them (a PDF file, say).
struct PrinterAccess {
    std::function<std::vector<std::string>()> names;
    std::function<bool(QPrinter& printer, const std::string& name)> select;
    // The printer's own settings dialog; true when confirmed.
    std::function<bool(QWidget* owner, QPrinter& printer)> properties;
};
PrinterAccess& PrintPreviewPrinters();
// A printer is offered (the list is not empty).
bool HasValidPrinter();

// Shows the dialog modally over the collected print layers; `collect`
// draws every page again (after a change of Negative, Mirror or the
// mechanical layer).  True when something was printed.
bool ShowPrintPreviewDialog(QWidget* owner, std::function<int()> collect, const std::string& projectPath);

class TFormPrn : public QDialog {
public:
    TFormPrn(QWidget* owner, std::function<int()> collect, const std::string& projectPath);
    ~TFormPrn() override;

    bool Result() const { return result_; }
    int SelectedPage() const { return selected_; }
    const PrinterPageInfo& PageInfo() const { return info_; }
    const std::string& JobTitle() const { return jobTitle_; }

    void ComboBoxPrinterChange();
    void TntSpeedButtonPrinterSetupClick();
    void EditScaleChange(bool x);
    void DrawingFlagChange(int32_t PrintLayerRecord::*field, bool value);
    void TntCheckBoxPrintClick();
    void TntCheckBoxCaptionClick();
    void TntCheckBoxMirrorCaptionClick();
    void TntTabControlPagesChange();
    void ListBoxPagesClick();
    void ListBoxPagesDblClick();
    void TntSpeedButtonEnablePrintClick();
    void TntSpeedButtonPrintAllClick();
    void TntSpeedButtonPrintSelectedPageClick();
    // Prints the enabled pages with pictures (one slot, or all for -1);
    // true when the document was finished with at least one page.
    bool PrintPages(int slot);
    void UpdateButtons();
    void RebuildPageList(bool keepSelection);

    // Draws a page on its paper with the placement rule (the preview also
    // frames the paper).
    void DrawPage(QPainter& painter, const QRect& paper, double pixelsPerInchX, double pixelsPerInchY,
                  const PrintLayerRecord& page, bool preview) const;
    void PaintPreview(QWidget& box);
    void PaintThumbnail(QPainter& painter, const QRect& item, int slot, bool highlighted) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FillPrinterList();
    void LoadCheckBoxes();
    void PlaceLargeButton();

    std::function<int()> collect_;
    QPrinter printer_;
    PrinterPageInfo info_;
    int selected_ = -1;
    bool printing_ = false;
    int updating_ = 0;
    std::string jobTitle_;
    bool result_ = false;

    QComboBox* ComboBoxPrinter = nullptr;
    QToolButton* TntSpeedButtonPrinterSetup = nullptr;
    QLabel* LabelPrinterInfo = nullptr;
    QLineEdit* EditScaleX = nullptr;
    QLineEdit* EditScaleY = nullptr;
    QCheckBox* TntCheckBoxNegative = nullptr;
    QCheckBox* TntCheckBoxMirror = nullptr;
    QCheckBox* TntCheckBoxPrint = nullptr;
    QCheckBox* TntCheckBoxCaption = nullptr;
    QCheckBox* TntCheckBoxMirrorCaption = nullptr;
    QCheckBox* TntCheckBoxIncludeMechanical = nullptr;
    QGroupBox* TntGroupBoxPageProperties = nullptr;
    QTabBar* TntTabControlPages = nullptr;
    QListWidget* ListBoxPages = nullptr;
    QToolButton* TntSpeedButtonPrintAll = nullptr;
    QToolButton* TntSpeedButtonPrintSelectedPage = nullptr;
    QWidget* PaintBoxPrintPreview = nullptr;
    QToolButton* TntSpeedButtonEnablePrint = nullptr;
};
