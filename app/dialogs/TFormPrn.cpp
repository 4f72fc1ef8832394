// The print layers' records reach the job structures, whose field "slots"
// Qt's keyword macros would rewrite.
#define QT_NO_KEYWORDS

#include "app/dialogs/TFormPrn.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinterInfo>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/boarddraw/qt/MetafilePicture.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/ImageFiles.h"
#include "app/core/ModalBrackets.h"
#include "app/core/NumberText.h"
#include "app/core/PathParts.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/WaitCursor.h"
#include "app/dialogs/DialogUnits.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/PrintLayers.h"
#include "app/mainwindow/Skins.h"

namespace {

constexpr int kItemHeight = 135;
// Room for a base name of 80 bytes and its terminating zero.
constexpr int kTitleBytes = 81;
constexpr unsigned kBeepOk = 0;
// Values of a record's Id, compared in LoadCheckBoxes. They are not positions in PrintLayers().
constexpr int kMechanicalTop = 4, kMechanicalBottom = 5;

// Rounds halves upwards, also below zero: 2.5 gives 3 and -2.5 gives -2.
int Rounded(double value) {
    return static_cast<int>(std::floor(value + 0.5));
}

bool HasPage(const PrintLayerRecord& record) {
    return record.Picture != nullptr;
}

// Null both for a record without a picture and for a picture of another class, so callers need one
// test for either case.
const MetafilePicture* PictureOf(const PrintLayerRecord& record) {
    return dynamic_cast<const MetafilePicture*>(record.Picture.get());
}

// Replays a picture so that its box fills `target`, upright (recorded y
// grows upwards).
void PlayInto(QPainter& painter, const MetafilePicture& picture, const PrintBounds& b, const QRect& target) {
    // Empty bounds would divide by zero below, so nothing is drawn for them.
    if (b.Width() <= 0 || b.Height() <= 0 || target.isEmpty()) return;
    painter.save();
    painter.setClipRect(target);
    const double sx = static_cast<double>(target.width()) / b.Width();
    const double sy = static_cast<double>(target.height()) / b.Height();
    // The negative y scale turns the picture over, so the largest recorded y must land on the top
    // edge. A point at b.Bottom comes to target.top() + b.Bottom * sy - b.Bottom * sy, which is
    // target.top(); one at b.Left comes to target.left().
    painter.translate(target.left() - b.Left * sx, target.top() + b.Bottom * sy);
    const QPaintDevice* device = painter.device();
    // drawPicture scales a QPicture by the ratio of the device's dpi to the picture's. These
    // factors are the inverse and cancel it, which leaves the box filling the target on a screen
    // and on a printer alike.
    const double fx = device ? static_cast<double>(picture.Picture().logicalDpiX()) / device->logicalDpiX() : 1;
    const double fy = device ? static_cast<double>(picture.Picture().logicalDpiY()) / device->logicalDpiY() : 1;
    painter.scale(sx * fx, -sy * fy);
    painter.drawPicture(0, 0, picture.Picture());
    painter.restore();
}

QCheckBox* Check(QWidget* parent, const char* name, const char* text) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    SetComponentKind(box, "TTntCheckBox");
    return box;
}

QToolButton* Button(QWidget* parent, const char* name, const char* text, const char* hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    if (hint) button->setToolTip(hint);
    button->setMinimumSize(32, 28);
    SetComponentKind(button, "TTntSpeedButton");
    return button;
}

// A widget that hands its paint event to a function. Qt lets a widget be painted only during its
// paint event, so the function gets the widget and opens its painter there.
class PaintArea : public QWidget {
public:
    PaintArea(QWidget* parent, const char* name, std::function<void(QWidget&)> paint)
        : QWidget(parent), paint_(std::move(paint)) {
        setObjectName(name);
    }

protected:
    void paintEvent(QPaintEvent*) override { paint_(*this); }

private:
    std::function<void(QWidget&)> paint_;
};

// Draws the rows of the layer list through the form. A row's text is not shown: it is the layer's
// index in PrintLayers(), written by RebuildPageList and read back here and in ListBoxPagesClick.
class PageThumbnails : public QStyledItemDelegate {
public:
    explicit PageThumbnails(TFormPrn& form) : QStyledItemDelegate(&form), form_(form) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        form_.PaintThumbnail(*painter, option.rect, index.data(Qt::DisplayRole).toInt(),
                             option.state & QStyle::State_Selected);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {150, kItemHeight}; }

private:
    TFormPrn& form_;
};

}  // namespace

// ---- widget-free rules ----------------------------------------------------------------

PrinterPageInfo ReadPrinterPageInfo(int resolutionX, int resolutionY, int physicalWidth, int physicalHeight,
                                    int orientation) {
    // Starts invalid, and Valid is set last, so each early return hands back a record that the
    // callers treat as having no printer.
    PrinterPageInfo info;
    // Resolutions outside 11 to 99999999 are refused, which also keeps the divisions below away
    // from zero.
    auto resolutionOk = [](int r) { return r >= 11 && r <= 99999999; };
    if (!resolutionOk(resolutionX) || !resolutionOk(resolutionY)) return info;
    // The size in inches is pixels over resolution: 5100 by 6600 pixels at 600 dpi give 8.5 by 11.
    const double width = static_cast<double>(physicalWidth) / resolutionX;
    const double height = static_cast<double>(physicalHeight) / resolutionY;
    // Written as a negated comparison so that a NaN would be refused too.
    if (!(width > 0.1) || !(height > 0.1)) return info;
    info.ResolutionX = resolutionX;
    info.ResolutionY = resolutionY;
    info.PhysicalWidth = physicalWidth;
    info.PhysicalHeight = physicalHeight;
    info.PageWidthIn = width;
    info.PageHeightIn = height;
    info.Orientation = orientation;
    info.Valid = true;
    return info;
}

std::string PrinterInfoText(const PrinterPageInfo& info, bool metric) {
    char text[256];
    int n = metric
                ? std::snprintf(text, sizeof text, "Page size [mm]: %.1f x %.1f ", info.PageWidthIn * 25.4,
                                info.PageHeightIn * 25.4)
                : std::snprintf(text, sizeof text, "Page size [in]: %.2f x %.2f ", info.PageWidthIn, info.PageHeightIn);
    // Equal resolutions are shown once. Each part is appended at offset n, with the remaining size
    // passed along so that the buffer bounds hold.
    if (info.ResolutionX == info.ResolutionY)
        n += std::snprintf(text + n, sizeof text - n, "\nResolution: %idpi", info.ResolutionX);
    else
        n += std::snprintf(text + n, sizeof text - n, "\nResolution: %ix%idpi", info.ResolutionX, info.ResolutionY);
    static const char* kOrientations[] = {"Unknown", "Landscape", "Portrait"};
    // Orientation is 1 for landscape and 2 for portrait, as ComboBoxPrinterChange sets it. The
    // clamp keeps any other value inside the table.
    std::snprintf(text + n, sizeof text - n, "\nOrientation: %s", kOrientations[std::clamp(info.Orientation, 0, 2)]);
    return text;
}

// Centres the scaled page image on the paper and finds room for the caption under it, all in
// device pixels. The preview and the printer both use it with their own pixels per inch, which is
// why they agree.
PagePlacement PlacePage(const QRect& paper, double pixelsPerInchX, double pixelsPerInchY, const PrintBounds& bounds,
                        double scaleXPercent, double scaleYPercent, QSize captionBitmap) {
    PagePlacement placement;
    // A layer 2 inches wide at 100 percent and 600 pixels per inch gives 1200 pixels. On paper
    // 5100 wide its left edge is then (5100 - 1200) / 2 = 1950.
    const int width = Rounded(scaleXPercent * 0.01 * (bounds.Width() / kMetafileUnitsPerInch) * pixelsPerInchX);
    const int height = Rounded(scaleYPercent * 0.01 * (bounds.Height() / kMetafileUnitsPerInch) * pixelsPerInchY);
    placement.image =
        QRect(paper.left() + (paper.width() - width) / 2, paper.top() + (paper.height() - height) / 2, width, height);
    if (captionBitmap.width() > 0 && captionBitmap.height() > 0) {
        // The caption is 0.2 inch high and keeps the bitmap's proportions. At 600 pixels per inch
        // a bitmap of 200 by 20 becomes 1200 by 120.
        const int captionHeight = Rounded(0.2 * pixelsPerInchY);
        const int captionWidth = Rounded(captionBitmap.width() * 0.2 / captionBitmap.height() * pixelsPerInchX);
        const int paperBottom = paper.top() + paper.height();
        // The band starts two caption heights above the paper's lower edge, so one height stays
        // free below it. With 6600 rows and a height of 120 it covers rows 6360 to 6479.
        const QRect band(placement.image.left() + (width - captionWidth) / 2, paperBottom - 2 * captionHeight,
                         captionWidth, captionHeight);
        // The caption is left out, as an empty rectangle, unless the image ends above the band.
        // The image is not moved or shrunk to make room.
        if (placement.image.top() + placement.image.height() < band.top()) placement.caption = band;
    }
    return placement;
}

// Gives the three printer operations the dialog uses: listing names, selecting a printer and
// showing its page setup. They are function objects behind a mutable reference, so a caller can
// replace them, and users here test each for being empty.
PrinterAccess& PrintPreviewPrinters() {
    static PrinterAccess access{[] {
                                    std::vector<std::string> names;
                                    for (const QString& name : QPrinterInfo::availablePrinterNames())
                                        names.push_back(name.toStdString());
                                    return names;
                                },
                                [](QPrinter& printer, const std::string& name) {
                                    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(name));
                                    // A name that is no longer installed gives a null info, and
                                    // the printer object is left unchanged.
                                    if (info.isNull()) return false;
                                    printer.setPrinterName(info.printerName());
                                    return true;
                                },
                                [](QWidget* owner, QPrinter& printer) {
                                    QPageSetupDialog dialog(&printer, owner);
                                    return dialog.exec() == QDialog::Accepted;
                                }};
    return access;
}

bool HasValidPrinter() {
    return PrintPreviewPrinters().names && !PrintPreviewPrinters().names().empty();
}

bool ShowPrintPreviewDialog(QWidget* owner, std::function<int()> collect, const std::string& projectPath) {
    EnterModal();
    // The result is read and the form destroyed inside the block, before LeaveModal ends the modal
    // state.
    bool result = false;
    {
        TFormPrn form(owner, std::move(collect), projectPath);
        form.exec();
        result = form.Result();
    }
    LeaveModal();
    return result;
}

// ---- the form ---------------------------------------------------------------------------

TFormPrn::TFormPrn(QWidget* owner, std::function<int()> collect, const std::string& projectPath)
    : QDialog(owner), collect_(std::move(collect)), printer_(QPrinter::HighResolution) {
    setObjectName("FormPrn");
    setWindowTitle("Print Preview");
    // updating_ is a counter, not a flag, because FillPrinterList, RebuildPageList and
    // LoadCheckBoxes raise it again inside this bracket. Handlers act on the user's changes while
    // it is 0.
    ++updating_;
    ++PrintSettingsState().Changed;

    auto* printerGroup = new QGroupBox(" Printer ", this);
    printerGroup->setObjectName("TntGroupBoxPrinter");
    ComboBoxPrinter = new QComboBox(printerGroup);
    ComboBoxPrinter->setObjectName("ComboBoxPrinter");
    ComboBoxPrinter->setMinimumWidth(220);
    TntSpeedButtonPrinterSetup = Button(printerGroup, "TntSpeedButtonPrinterSetup", "...", "Printer setup");
    LabelPrinterInfo = new QLabel(printerGroup);
    LabelPrinterInfo->setObjectName("LabelPrinterInfo");
    auto* printerGrid = new QGridLayout(printerGroup);
    printerGrid->addWidget(ComboBoxPrinter, 0, 0, 1, 2);
    printerGrid->addWidget(TntSpeedButtonPrinterSetup, 0, 2);
    printerGrid->addWidget(new QLabel("Settings:", printerGroup), 1, 0, Qt::AlignTop);
    printerGrid->addWidget(LabelPrinterInfo, 1, 1, 1, 2);

    auto* scaleGroup = new QGroupBox(" Scale factor ", this);
    scaleGroup->setObjectName("TntGroupBoxScale");
    EditScaleX = new QLineEdit(scaleGroup);
    EditScaleX->setObjectName("EditScaleX");
    EditScaleY = new QLineEdit(scaleGroup);
    EditScaleY->setObjectName("EditScaleY");
    auto* scaleGrid = new QGridLayout(scaleGroup);
    scaleGrid->addWidget(new QLabel("Scale X:", scaleGroup), 0, 0);
    scaleGrid->addWidget(EditScaleX, 0, 1);
    scaleGrid->addWidget(new QLabel("Scale Y:", scaleGroup), 1, 0);
    scaleGrid->addWidget(EditScaleY, 1, 1);

    TntGroupBoxPageProperties = new QGroupBox(" Print", this);
    TntGroupBoxPageProperties->setObjectName("TntGroupBoxPageProperties");
    TntCheckBoxPrint = Check(TntGroupBoxPageProperties, "TntCheckBoxPrint", "Print");
    TntCheckBoxNegative = Check(TntGroupBoxPageProperties, "TntCheckBoxNegative", "Negative");
    TntCheckBoxMirror = Check(TntGroupBoxPageProperties, "TntCheckBoxMirror", "Mirror");
    TntCheckBoxIncludeMechanical =
        Check(TntGroupBoxPageProperties, "TntCheckBoxIncludeMechanical", "Include mechanical layer");
    auto* captionGroup = new QGroupBox(" Caption ", TntGroupBoxPageProperties);
    captionGroup->setObjectName("TntGroupBoxCaption");
    TntCheckBoxCaption = Check(captionGroup, "TntCheckBoxCaption", "Visible");
    TntCheckBoxMirrorCaption = Check(captionGroup, "TntCheckBoxMirrorCaption", "Mirror");
    auto* captionRow = new QHBoxLayout(captionGroup);
    captionRow->addWidget(TntCheckBoxCaption);
    captionRow->addWidget(TntCheckBoxMirrorCaption);
    auto* pageGrid = new QVBoxLayout(TntGroupBoxPageProperties);
    for (QWidget* w : std::initializer_list<QWidget*>{TntCheckBoxPrint, TntCheckBoxNegative, TntCheckBoxMirror,
                                                      TntCheckBoxIncludeMechanical, captionGroup})
        pageGrid->addWidget(w);

    ListBoxPages = new QListWidget(this);
    ListBoxPages->setObjectName("ListBoxPages");
    ListBoxPages->setItemDelegate(new PageThumbnails(*this));
    ListBoxPages->setFixedWidth(180);
    ListBoxPages->setUniformItemSizes(true);

    TntTabControlPages = new QTabBar(this);
    TntTabControlPages->setObjectName("TntTabControlPages");
    TntTabControlPages->setExpanding(false);
    TntSpeedButtonPrintAll = Button(this, "TntSpeedButtonPrintAll", "Print all", "Print all pages");
    TntSpeedButtonPrintSelectedPage =
        Button(this, "TntSpeedButtonPrintSelectedPage", "Print page", "Print current page");
    PaintBoxPrintPreview = new PaintArea(this, "PaintBoxPrintPreview", [this](QWidget& box) { PaintPreview(box); });
    PaintBoxPrintPreview->setMinimumSize(420, 480);
    // A child of the preview area outside any layout, so PlaceLargeButton has to position it.
    TntSpeedButtonEnablePrint = Button(PaintBoxPrintPreview, "TntSpeedButtonEnablePrint", "", nullptr);
    TntSpeedButtonEnablePrint->setMinimumSize(240, 40);
    TntSpeedButtonEnablePrint->hide();

    auto* left = new QVBoxLayout;
    left->addWidget(printerGroup);
    left->addWidget(scaleGroup);
    left->addWidget(TntGroupBoxPageProperties);
    left->addStretch();
    auto* header = new QHBoxLayout;
    header->addWidget(TntTabControlPages, 1);
    header->addWidget(TntSpeedButtonPrintSelectedPage);
    header->addWidget(TntSpeedButtonPrintAll);
    header->addSpacing(4);
    auto* right = new QVBoxLayout;
    right->addLayout(header);
    right->addWidget(PaintBoxPrintPreview, 1);
    auto* pages = new QVBoxLayout;
    pages->addWidget(new QLabel("Layers:", this));
    pages->addWidget(ListBoxPages, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(pages);
    layout->addLayout(right, 1);
    resize(1000, 700);

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    BeginWaitCursor();
    info_ = PrinterPageInfo{};
    const PrintSettings& settings = PrintSettingsState();
    // The text is set before textChanged is connected. Otherwise the rounded display would be
    // stored back: a scale of 99.996 would turn into 100.00.
    EditScaleX->setText(QString::asprintf("%.2f %%", settings.ScaleX));
    EditScaleY->setText(QString::asprintf("%.2f %%", settings.ScaleY));
    // Selects the first row but runs no handler, so ListBoxPagesClick is called below to take that
    // layer over into selected_.
    RebuildPageList(false);
    // The default stands when there is no project, when its base name is empty or when extracting
    // the name throws.
    jobTitle_ = "Mivra";
    if (!projectPath.empty()) {
        char base[kTitleBytes] = {};
        try {
            ExtractFileBaseName(projectPath.c_str(), base, sizeof base);
            if (*base) jobTitle_ = base;
        } catch (const EConvertError&) {
            // A longer name keeps the program's name as the title.
        }
    }
    // Comes after the default resize, which would otherwise overwrite a restored size.
    RestoreFormPlacement(this, "PrintPreview", false);
    // The list has to be filled before ComboBoxPrinterChange is called below, because that reads
    // the current entry.
    FillPrinterList();
    QPalette list = ListBoxPages->palette();
    list.setColor(QPalette::Base, GetSkinColor(SkinColour::kFace));
    ListBoxPages->setPalette(list);
    ListBoxPagesClick();
    ComboBoxPrinterChange();
    UpdateButtons();
    --updating_;
    EndWaitCursor();

    connect(ComboBoxPrinter, &QComboBox::currentIndexChanged, this, [this] {
        if (!updating_) ComboBoxPrinterChange();
    });
    connect(TntSpeedButtonPrinterSetup, &QToolButton::clicked, this, [this] { TntSpeedButtonPrinterSetupClick(); });
    connect(EditScaleX, &QLineEdit::textChanged, this, [this] { EditScaleChange(true); });
    connect(EditScaleY, &QLineEdit::textChanged, this, [this] { EditScaleChange(false); });
    // toggled also fires when code sets a box, as LoadCheckBoxes does, so the handlers test
    // updating_ before they change a record.
    connect(TntCheckBoxNegative, &QCheckBox::toggled, this,
            [this](bool on) { DrawingFlagChange(&PrintLayerRecord::Negative, on); });
    connect(TntCheckBoxMirror, &QCheckBox::toggled, this,
            [this](bool on) { DrawingFlagChange(&PrintLayerRecord::MirrorY, on); });
    connect(TntCheckBoxIncludeMechanical, &QCheckBox::toggled, this,
            [this](bool on) { DrawingFlagChange(&PrintLayerRecord::IncludeMechanical, on); });
    connect(TntCheckBoxPrint, &QCheckBox::toggled, this, [this] { TntCheckBoxPrintClick(); });
    connect(TntCheckBoxCaption, &QCheckBox::toggled, this, [this] { TntCheckBoxCaptionClick(); });
    connect(TntCheckBoxMirrorCaption, &QCheckBox::toggled, this, [this] { TntCheckBoxMirrorCaptionClick(); });
    connect(TntTabControlPages, &QTabBar::currentChanged, this, [this] { TntTabControlPagesChange(); });
    connect(ListBoxPages, &QListWidget::currentRowChanged, this, [this] {
        if (!updating_) ListBoxPagesClick();
    });
    connect(ListBoxPages, &QListWidget::itemDoubleClicked, this, [this] { ListBoxPagesDblClick(); });
    connect(TntSpeedButtonEnablePrint, &QToolButton::clicked, this, [this] { TntSpeedButtonEnablePrintClick(); });
    connect(TntSpeedButtonPrintAll, &QToolButton::clicked, this, [this] { TntSpeedButtonPrintAllClick(); });
    connect(TntSpeedButtonPrintSelectedPage, &QToolButton::clicked, this,
            [this] { TntSpeedButtonPrintSelectedPageClick(); });
}

TFormPrn::~TFormPrn() = default;

void TFormPrn::closeEvent(QCloseEvent* event) {
    SaveFormPlacement(this, "PrintPreview");
    QDialog::closeEvent(event);
}

void TFormPrn::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlaceLargeButton();
}

// Centres the large button over the preview. Its width depends on the layer name in its text, so
// UpdateButtons calls this after a text change as well as resizeEvent after a change of size.
void TFormPrn::PlaceLargeButton() {
    TntSpeedButtonEnablePrint->adjustSize();
    const QSize size = TntSpeedButtonEnablePrint->size();
    TntSpeedButtonEnablePrint->move((PaintBoxPrintPreview->width() - size.width()) / 2,
                                    (PaintBoxPrintPreview->height() - size.height()) / 2);
}

void TFormPrn::FillPrinterList() {
    ++updating_;
    ComboBoxPrinter->clear();
    const std::vector<std::string> names =
        PrintPreviewPrinters().names ? PrintPreviewPrinters().names() : std::vector<std::string>{};
    for (const std::string& name : names) ComboBoxPrinter->addItem(QString::fromStdString(name));
    const std::string& wanted = PrintSettingsState().PrinterName;
    // An empty stored name or one that is not in the list ends at the first printer. With no
    // printers the index stays -1, which ComboBoxPrinterChange reports as invalid.
    int index = wanted.empty() ? -1 : ComboBoxPrinter->findText(QString::fromStdString(wanted));
    if (index < 0 && ComboBoxPrinter->count() > 0) index = 0;
    ComboBoxPrinter->setCurrentIndex(index);
    --updating_;
}

void TFormPrn::ComboBoxPrinterChange() {
    // The old page data is dropped first, so each failure below leaves the form without a valid
    // printer and printing disabled.
    info_ = PrinterPageInfo{};
    info_.Valid = false;
    if (ComboBoxPrinter->currentIndex() < 0) {
        LabelPrinterInfo->setText("Invalid Printer!");
        LabelPrinterInfo->setStyleSheet("color: red");
        PaintBoxPrintPreview->update();
        UpdateButtons();
        return;
    }
    const std::string name = ComboBoxPrinter->currentText().toStdString();
    bool selected = false;
    // Selecting can call into a driver. An exception counts as a printer that could not be
    // selected.
    try {
        selected = PrintPreviewPrinters().select && PrintPreviewPrinters().select(printer_, name);
    } catch (...) {
        selected = false;
    }
    if (selected) {
        PrintSettingsState().PrinterName = name.substr(0, 128);
        // Makes coordinates start at the paper's edge instead of the printable area's. The full
        // paper rectangle read below and the one PrintPages draws into depend on this.
        printer_.setFullPage(true);
        const int resolution = printer_.resolution();
        const QRect full = printer_.pageLayout().fullRectPixels(resolution);
        const int orientation = printer_.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 2;
        info_ = ReadPrinterPageInfo(printer_.logicalDpiX(), printer_.logicalDpiY(), full.width(), full.height(),
                                    orientation);
    }
    if (info_.Valid) {
        LabelPrinterInfo->setText(QString::fromStdString(PrinterInfoText(info_, DisplayIsMetric())));
        LabelPrinterInfo->setStyleSheet("color: black");
    } else {
        LabelPrinterInfo->setText("Invalid Printer!");
        LabelPrinterInfo->setStyleSheet("color: red");
    }
    PaintBoxPrintPreview->update();
    UpdateButtons();
}

void TFormPrn::TntSpeedButtonPrinterSetupClick() {
    try {
        // Cancelling, or an exception, leaves the page data as it was.
        if (!PrintPreviewPrinters().properties || !PrintPreviewPrinters().properties(this, printer_)) return;
    } catch (...) {
        return;
    }
    // The settings chosen stay with the printer for the print that follows.
    const int resolution = printer_.resolution();
    const QRect full = printer_.pageLayout().fullRectPixels(resolution);
    const int orientation = printer_.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 2;
    // The dialog can change paper size and orientation, so both are measured again before the
    // preview is redrawn.
    info_ =
        ReadPrinterPageInfo(printer_.logicalDpiX(), printer_.logicalDpiY(), full.width(), full.height(), orientation);
    if (info_.Valid) LabelPrinterInfo->setText(QString::fromStdString(PrinterInfoText(info_, DisplayIsMetric())));
    PaintBoxPrintPreview->update();
    UpdateButtons();
}

void TFormPrn::EditScaleChange(bool x) {
    // The text may carry a percent sign: "100.00 %" is read as 100. A value that is not valid, as
    // can occur in the middle of typing, is ignored and the last good scale stays in use.
    const double value = ParseLeadingDouble((x ? EditScaleX : EditScaleY)->text().toStdString());
    if (!PrintScaleValid(value)) return;
    (x ? PrintSettingsState().ScaleX : PrintSettingsState().ScaleY) = value;
    PaintBoxPrintPreview->update();
}

// Rebuilds the tab bar and the layer list from the records and writes each record's tab and row
// index. Both lose their selection, so callers follow it with ListBoxPagesClick. Signals sent
// meanwhile are ignored through updating_.
void TFormPrn::RebuildPageList(bool keepSelection) {
    ++updating_;
    const int tab = TntTabControlPages->currentIndex();
    const int item = ListBoxPages->currentRow();
    // The row under the point (4, 4) is the first visible one. It is remembered so that the list
    // does not jump after a change.
    const int topRow = ListBoxPages->count() > 0 ? ListBoxPages->indexAt(QPoint(4, 4)).row() : -1;
    while (TntTabControlPages->count() > 0) TntTabControlPages->removeTab(0);
    ListBoxPages->clear();
    int tabNumber = 1;
    for (int i = 0; i < kPrintLayerCount; ++i) {
        PrintLayerRecord& record = PrintLayers()[static_cast<size_t>(i)];
        // -2 stands for no tab. It must differ from -1, the current index of an empty tab bar, or
        // TntTabControlPagesChange would match layers that have no tab.
        record.TabIndex = -2;
        record.ListIndex = -1;
        const MetafilePicture* picture = PictureOf(record);
        if (!picture) continue;
        const QRect b = picture->Bounds();
        record.Bounds = PrintBounds{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
        // A disabled layer keeps its list row but gets no tab, and tab numbers count enabled
        // layers alone. With three recorded layers and the second disabled, the rows are 0, 1 and
        // 2 while the tabs read "Page 1" and "Page 2" for the first and third.
        if (record.Enabled)
            record.TabIndex =
                TntTabControlPages->addTab(QString::asprintf("Page %i - %s", tabNumber++, record.Name.c_str()));
        auto* row = new QListWidgetItem(QString::number(i), ListBoxPages);
        row->setSizeHint(QSize(150, kItemHeight));
        record.ListIndex = ListBoxPages->row(row);
    }
    if (keepSelection) {
        // The tab comes back by position and may belong to another layer when one was enabled or
        // disabled. ListBoxPagesClick then sets the tab of the selected layer.
        if (tab >= 0 && tab < TntTabControlPages->count()) TntTabControlPages->setCurrentIndex(tab);
        if (item >= 0 && item < ListBoxPages->count()) ListBoxPages->setCurrentRow(item);
        if (topRow >= 0 && topRow < ListBoxPages->count())
            ListBoxPages->scrollToItem(ListBoxPages->item(topRow), QAbstractItemView::PositionAtTop);
    } else if (ListBoxPages->count() > 0) {
        ListBoxPages->setCurrentRow(0);
    }
    --updating_;
}

void TFormPrn::LoadCheckBoxes() {
    const PrintLayerRecord& record = PrintLayers()[static_cast<size_t>(selected_)];
    // Without this bracket every setChecked that changes a box would run its handler and write to
    // the record, or collect the layers again.
    ++updating_;
    TntCheckBoxPrint->setChecked(record.Enabled);
    TntCheckBoxNegative->setChecked(record.Negative != 0);
    TntCheckBoxMirror->setChecked(record.MirrorY != 0);
    TntCheckBoxCaption->setChecked(record.CaptionVisible != 0);
    TntCheckBoxMirrorCaption->setChecked(record.MirrorCaption != 0);
    const bool mechanical = record.Id == kMechanicalTop || record.Id == kMechanicalBottom;
    // A mechanical layer cannot include itself, so its flag is cleared and the box disabled.
    // record refers to the same element, so the next line already reads the cleared value.
    if (mechanical) PrintLayers()[static_cast<size_t>(selected_)].IncludeMechanical = 0;
    TntCheckBoxIncludeMechanical->setChecked(record.IncludeMechanical != 0);
    TntCheckBoxIncludeMechanical->setEnabled(!mechanical);
    --updating_;
}

// Takes the current list row as the selected layer and brings check boxes, preview, tab, group
// title and buttons in line with it. The other handlers call it to synchronise the form, which is
// why it does not test updating_ itself.
void TFormPrn::ListBoxPagesClick() {
    const QListWidgetItem* item = ListBoxPages->currentItem();
    if (!item) {
        UpdateButtons();
        return;
    }
    selected_ = item->text().toInt();
    LoadCheckBoxes();
    const PrintLayerRecord& record = PrintLayers()[static_cast<size_t>(selected_)];
    PaintBoxPrintPreview->update();
    // A layer without a tab leaves the tab bar on the tab it has. The bracket keeps the tab's
    // signal from coming back here through TntTabControlPagesChange.
    if (record.TabIndex >= 0 && record.TabIndex != TntTabControlPages->currentIndex()) {
        ++updating_;
        TntTabControlPages->setCurrentIndex(record.TabIndex);
        --updating_;
    }
    TntGroupBoxPageProperties->setTitle(QString::fromStdString(record.Name));
    UpdateButtons();
}

void TFormPrn::TntTabControlPagesChange() {
    if (updating_) return;
    const int tab = TntTabControlPages->currentIndex();
    for (int i = 0; i < kPrintLayerCount; ++i) {
        const PrintLayerRecord& record = PrintLayers()[static_cast<size_t>(i)];
        // Tab and row indices differ once a layer is disabled, so the row is found through the
        // record that holds this tab index.
        if (record.TabIndex == tab && record.ListIndex >= 0) {
            ++updating_;
            ListBoxPages->setCurrentRow(record.ListIndex);
            --updating_;
            break;
        }
    }
    ListBoxPagesClick();
}

// Changes a flag that affects how a layer is recorded. DrawPage reads neither the mirror nor the
// mechanical flag, so a repaint would not show the change: the pictures are freed and collected
// again. The caption flags are applied while drawing and have handlers that only repaint.
void TFormPrn::DrawingFlagChange(int32_t PrintLayerRecord::*field, bool value) {
    if (updating_ || selected_ < 0) return;
    PrintLayerRecord& record = PrintLayers()[static_cast<size_t>(selected_)];
    if ((record.*field != 0) == value) return;
    // The choice of layers to print is saved and put back, so it survives whatever freeing and
    // collecting do to the records.
    bool enabled[kPrintLayerCount];
    for (int i = 0; i < kPrintLayerCount; ++i) enabled[i] = PrintLayers()[static_cast<size_t>(i)].Enabled;
    FreePrintLayers();
    // Set after the old pictures are freed and before the collector runs, so that the new
    // recording can see it.
    record.*field = value ? 1 : 0;
    if (collect_) collect_();
    for (int i = 0; i < kPrintLayerCount; ++i) PrintLayers()[static_cast<size_t>(i)].Enabled = enabled[i];
    RebuildPageList(true);
    ListBoxPagesClick();
    PaintBoxPrintPreview->update();
    ListBoxPages->viewport()->update();
}

void TFormPrn::TntCheckBoxPrintClick() {
    if (updating_ || selected_ < 0) return;
    PrintLayers()[static_cast<size_t>(selected_)].Enabled = TntCheckBoxPrint->isChecked();
    // Enabling or disabling a layer adds or removes its tab and renumbers the tabs after it, so
    // the whole list is rebuilt.
    RebuildPageList(true);
    ListBoxPagesClick();
    PaintBoxPrintPreview->update();
}

void TFormPrn::TntCheckBoxCaptionClick() {
    if (updating_ || selected_ < 0) return;
    PrintLayers()[static_cast<size_t>(selected_)].CaptionVisible = TntCheckBoxCaption->isChecked() ? 1 : 0;
    UpdateButtons();
    PaintBoxPrintPreview->update();
}

void TFormPrn::TntCheckBoxMirrorCaptionClick() {
    if (updating_ || selected_ < 0) return;
    PrintLayers()[static_cast<size_t>(selected_)].MirrorCaption = TntCheckBoxMirrorCaption->isChecked() ? 1 : 0;
    PaintBoxPrintPreview->update();
}

void TFormPrn::ListBoxPagesDblClick() {
    if (selected_ < 0) return;
    PrintLayerRecord& record = PrintLayers()[static_cast<size_t>(selected_)];
    record.Enabled = !record.Enabled;
    RebuildPageList(true);
    ListBoxPagesClick();
    PaintBoxPrintPreview->update();
}

void TFormPrn::TntSpeedButtonEnablePrintClick() {
    // Ticking the box fires toggled, and TntCheckBoxPrintClick does the work. Writing the record
    // here as well would duplicate that path.
    TntCheckBoxPrint->setChecked(true);
}

// Derives the state of the buttons from the records, the printer and printing_. Call it after
// changing any of these, since no button follows them by itself.
void TFormPrn::UpdateButtons() {
    bool anyPage = false;
    for (const PrintLayerRecord& record : PrintLayers()) anyPage = anyPage || (HasPage(record) && record.Enabled);
    const bool printer = info_.Valid && ComboBoxPrinter->currentIndex() >= 0 && HasValidPrinter();
    // While PrintPages runs, printing_ blocks both print buttons, so a second job cannot be
    // started from them.
    const bool canPrint = !printing_ && anyPage && printer;
    const PrintLayerRecord* page = selected_ >= 0 ? &PrintLayers()[static_cast<size_t>(selected_)] : nullptr;
    TntSpeedButtonPrintAll->setEnabled(canPrint);
    TntSpeedButtonPrintSelectedPage->setEnabled(canPrint && page && HasPage(*page) && page->Enabled);
    TntSpeedButtonPrinterSetup->setEnabled(printer);
    // The large button offers to enable a layer that has a picture but is disabled. It does not
    // depend on a valid printer.
    const bool large =
        !printing_ && !TntSpeedButtonPrintSelectedPage->isEnabled() && page && HasPage(*page) && !page->Enabled;
    if (large) {
        TntSpeedButtonEnablePrint->setText(QString::asprintf("Add \"%s\" to the print queue", page->Name.c_str()));
        PlaceLargeButton();
    }
    TntSpeedButtonEnablePrint->setVisible(large);
    TntCheckBoxMirrorCaption->setEnabled(TntCheckBoxCaption->isChecked());
}

// Draws one page for the preview and for the printer, so both show the same result; they differ in
// the paper rectangle, the pixels per inch and the red paper outline of the preview.
void TFormPrn::DrawPage(QPainter& painter, const QRect& paper, double pixelsPerInchX, double pixelsPerInchY,
                        const PrintLayerRecord& page, bool preview) const {
    const PrintSettings& settings = PrintSettingsState();
    const bool negative = page.Negative != 0;
    QImage caption;
    // Without a bitmap the size passed on is empty, and PlacePage then returns no caption
    // rectangle.
    if (HasPage(page) && page.CaptionVisible) caption = RenderTextBitmap((" " + page.Name + " ").c_str());
    const PagePlacement placement = PlacePage(paper, pixelsPerInchX, pixelsPerInchY, page.Bounds, settings.ScaleX,
                                              settings.ScaleY, caption.isNull() ? QSize() : caption.size());
    painter.fillRect(paper, negative ? Qt::black : Qt::white);
    if (!placement.caption.isEmpty()) {
        // Ink dark on a positive page, light on a negative one.
        QImage text = caption.convertToFormat(QImage::Format_Mono);
        // In a one-bit image entry 0 colours the clear pixels and entry 1 the set ones. Swapping
        // the two entries makes the caption fit a black page without rendering it again.
        text.setColorTable({negative ? QColor(Qt::black).rgb() : QColor(Qt::white).rgb(),
                            negative ? QColor(Qt::white).rgb() : QColor(Qt::black).rgb()});
        if (page.MirrorCaption) text = text.mirrored(false, true);
        painter.drawImage(placement.caption, text);
    }
    if (const MetafilePicture* picture = PictureOf(page)) PlayInto(painter, *picture, page.Bounds, placement.image);
    if (preview) {
        painter.setPen(QPen(QColor(192, 0, 0), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(paper);
    }
}

void TFormPrn::PaintPreview(QWidget& box) {
    QPainter painter(&box);
    const PrintLayerRecord* page = selected_ >= 0 ? &PrintLayers()[static_cast<size_t>(selected_)] : nullptr;
    painter.fillRect(box.rect(), page && page->Negative ? Qt::black : Qt::white);
    if (!page || !HasPage(*page) || !page->Enabled) return;
    // Without a valid printer a sheet of 10 by 12 inches stands in, so the layer can still be
    // previewed.
    const double paperW = info_.Valid ? info_.PageWidthIn : 10, paperH = info_.Valid ? info_.PageHeightIn : 12;
    const double areaW = box.width() - 8, areaH = box.height() - 8;
    if (areaW <= 0 || areaH <= 0) return;
    // The smaller ratio makes the whole sheet fit. A box of 420 by 488 leaves 412 by 480 inside
    // the margins; for 10 by 12 inches the ratios are 41.2 and 40, so the sheet is drawn 400 by
    // 480 at (10, 4).
    const double fit = std::min(areaW / paperW, areaH / paperH);
    const int w = static_cast<int>(paperW * fit), h = static_cast<int>(paperH * fit);
    const QRect paper((box.width() - w) / 2, (box.height() - h) / 2, w, h);
    // The pixels per inch come from the whole-pixel sheet, not from fit, so the layer's share of
    // the sheet matches what is drawn.
    DrawPage(painter, paper, w / paperW, h / paperH, *page, true);
}

void TFormPrn::PaintThumbnail(QPainter& painter, const QRect& itemRect, int slot, bool highlighted) const {
    const QRect item = itemRect.adjusted(0, 0, 0, -2);
    // A row may be painted after its picture was freed, and a stale or impossible index must not
    // reach the records.
    if (slot < 0 || slot >= kPrintLayerCount || !HasPage(PrintLayers()[static_cast<size_t>(slot)])) {
        painter.fillRect(item, Qt::white);
        return;
    }
    const PrintLayerRecord& page = PrintLayers()[static_cast<size_t>(slot)];
    painter.save();
    painter.fillRect(item, page.Negative ? Qt::black : Qt::white);
    const QColor frame = page.Enabled ? (highlighted ? QColor(128, 0, 0) : QColor(160, 160, 255))
                                      : (highlighted ? QColor(128, 128, 128) : QColor(192, 192, 192));
    const QColor textColour = highlighted ? Qt::yellow : Qt::black;
    painter.setPen(QPen(frame, 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(item.adjusted(2, 2, -2, -7));
    // Leaves 8 pixels around the picture, and 28 at the bottom for the name band and the frame.
    const QRect area = item.adjusted(8, 8, -8, -28);
    if (page.Bounds.Width() > 0 && page.Bounds.Height() > 0 && !area.isEmpty()) {
        const double aspect = static_cast<double>(page.Bounds.Height()) / page.Bounds.Width();
        // Tries the full width first and falls back to the full height. In an area of 134 by 97, a
        // layer 1.5 times as high as wide would need 201 rows, so it is drawn 97 high and 65 wide.
        int w = area.width(), h = Rounded(w * aspect);
        if (h > area.height()) {
            h = area.height();
            w = Rounded(h / aspect);
        }
        const QRect thumb(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
        if (const MetafilePicture* picture = PictureOf(page)) PlayInto(painter, *picture, page.Bounds, thumb);
    }
    // QRect::bottom() is the last row inside the rectangle, so starting 19 above it gives a band
    // of 20 rows that ends flush with the item.
    const QRect band(item.left(), item.bottom() - 19, item.width(), 20);
    painter.fillRect(band, frame);
    painter.setPen(textColour);
    painter.drawText(band, Qt::AlignCenter, QString::fromStdString(" " + page.Name + " "));
    painter.restore();
}

// Prints one layer, or all enabled layers when slot is negative, as a single job. It returns true
// when the job was finished. result_ is set on success and not cleared by a later failure, so it
// tells whether anything was printed while the dialog was open.
bool TFormPrn::PrintPages(int slot) {
    printing_ = true;
    UpdateButtons();
    QPainter painter;
    bool aborted = false;
    int printed = 0;
    const double pixelsPerInchX = info_.ResolutionX, pixelsPerInchY = info_.ResolutionY;
    for (int i = 0; i < kPrintLayerCount && !aborted; ++i) {
        if (slot >= 0 && i != slot) continue;
        const PrintLayerRecord& page = PrintLayers()[static_cast<size_t>(i)];
        if (!HasPage(page) || !page.Enabled) continue;
        try {
            // The painter is started with the first page that is really drawn, because begin()
            // opens the print job. When nothing qualifies, no job is created; later pages continue
            // it with newPage().
            if (printed == 0) {
                printer_.setDocName(QString::fromStdString(jobTitle_));
                printer_.setFullPage(true);
                aborted = !painter.begin(&printer_);
            } else {
                aborted = !printer_.newPage();
            }
        } catch (...) {
            aborted = true;
        }
        if (aborted) break;
        // The paper starts at (0, 0) because the printer is in full-page mode, and uses the pixel
        // size measured when the printer was selected.
        const QRect paper(0, 0, info_.PhysicalWidth, info_.PhysicalHeight);
        DrawPage(painter, paper, pixelsPerInchX, pixelsPerInchY, page, false);
        ++printed;
    }
    bool done = false;
    if (aborted || printed == 0) {
        // The job is aborted while the painter is still active, since ending the painter first
        // would finish the document. If begin() failed or nothing was drawn, the painter is
        // inactive and neither line acts.
        if (painter.isActive()) printer_.abort();
        if (painter.isActive()) painter.end();
    } else {
        done = painter.end();
        if (done) result_ = true;
    }
    // Reset before UpdateButtons, which would otherwise leave the print buttons disabled.
    printing_ = false;
    UpdateButtons();
    return done;
}

void TFormPrn::TntSpeedButtonPrintAllClick() {
    if (!TntSpeedButtonPrintAll->isEnabled()) return;
    // A finished job closes the dialog. After a failure it stays open with a beep, so that another
    // printer can be tried.
    if (PrintPages(-1))
        close();
    else
        LoggedBeep(kBeepOk);
}

void TFormPrn::TntSpeedButtonPrintSelectedPageClick() {
    if (!TntSpeedButtonPrintSelectedPage->isEnabled() || selected_ < 0) return;
    // The dialog stays open afterwards, so further layers can be printed one at a time.
    PrintPages(selected_);
}
