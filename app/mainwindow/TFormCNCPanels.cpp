// The main window's panels: the tool panels, the canvas host with its scroll
// bars, the tool bar above the canvas, the panorama thumbnail and their
// layout on resize.

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ColorMap.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/GCodeView.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"

namespace {

// Builds the window's widgets and places them. CreatePanels makes the client area with its panels
// and then calls CreateToolBar and CreateMachinePanel; inside the panels Qt layouts do much of the
// work, while the panels lying directly on the client area are positioned by ArrangeToolPanels.
// resizeEvent runs that on a change of size, and the first showEvent runs it before fitting the
// desk into the canvas. The thumbnail shares view_ with the board view, and PaintPanorama takes
// from it the scale, origin and scroll offset it draws with.
constexpr int kLeftPanelWidth = 210;
constexpr int kToolBarHeight = 34;

// The parent owns the panel, so nothing here deletes it. The object name lets findChild reach it.
QFrame* NewPanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    return panel;
}

template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// The thumbnail box forwards its paint and clicks to the main window.
class PanoramaBox : public QWidget {
public:
    // Both callbacks are called untested, so neither may be empty; an empty std::function throws.
    // PaintPanorama opens a QPainter on this box, which Qt permits while the box's paint event
    // runs, so it has to be reached through paintEvent.
    PanoramaBox(QWidget* parent, std::function<void()> paint, std::function<void(QPoint)> click)
        : QWidget(parent), paint_(std::move(paint)), click_(std::move(click)) {}

protected:
    void paintEvent(QPaintEvent*) override { paint_(); }
    void mousePressEvent(QMouseEvent* event) override { click_(event->position().toPoint()); }

private:
    std::function<void()> paint_;
    std::function<void(QPoint)> click_;
};

struct ButtonSpec {
    const char* name;
    const char* text;
    const char* hint;
};

// The import, project and tool buttons of the left panel.
constexpr ButtonSpec kCamButtons[] = {
    {"TntSpeedButtonImportGerber", "Import", "Import Gerber RS274X & Drill/Excellon data"},
    {"TntSpeedButtonImportODBpp1", "ODB++", "Import ODB++"},
    {"TntSpeedButtonImportDXF", "DXF", "Import DXF"},
    {"TntSpeedButtonOpenProject", "Open", "Open Project"},
    {"TntSpeedButtonImportProject", "Merge", "Import Project"},
    {"TntSpeedButtonSaveAsProject", "Save", "Save As Project"},
    {"TntSpeedButtonText", "Text", "Text"},
    {"TntSpeedButtonTacks", "Tacks", "Tacks"},
    {"TntSpeedButtonProblemDetector", "Check", "Problem detector"},
    {"TntSpeedButtonFullRubout", "Rubout", "Full rubout"},
    {"TntSpeedButtonForcedInsulation", "Insul.", "Forced insulation"},
    {"TntSpeedButtonSetPCB", "PCB", "PCB"},
    {"TntSpeedButtonSetStencilTop", "Stn T", "Stencil (Top)"},
    {"TntSpeedButtonSetStencilBottom", "Stn B", "Stencil (Bottom)"},
    {"TntSpeedButtonViewTop", "Top", "Top view"},
    {"TntSpeedButtonViewBottom", "Bottom", "Bottom view"},
    {"TntSpeedButtonCOPPER_TOP", "Cu T", "Copper view (Top)"},
    {"TntSpeedButtonCOPPER_BOTTOM", "Cu B", "Copper view (Bottom)"},
    {"TntSpeedButtonPNP", "PnP", "Pick and place"},
};

// The draw-mode buttons of the old-style right panel.
constexpr ButtonSpec kDrawModePanelButtons[] = {
    {"TntSpeedButtonDrawMode20", "20", ""},   {"TntSpeedButtonDrawMode21", "21", ""},
    {"TntSpeedButtonDrawMode22", "22", ""},   {"TntSpeedButtonDrawMode23", "23", ""},
    {"TntSpeedButtonDrawMode123", "123", ""}, {"TntSpeedButtonDrawMode24", "24", ""},
    {"TntSpeedButtonDrawMode124", "124", ""}, {"TntSpeedButtonDrawMode30", "30", ""},
    {"TntSpeedButton67", "67", ""},           {"TntSpeedButtonDrawMode167", "167", ""},
    {"TntSpeedButton81", "81", ""},           {"TntSpeedButton82", "82", ""},
    {"TntSpeedButtonDrawMode182", "182", ""}, {"TntSpeedButton83", "83", ""},
    {"TntSpeedButtonDrawMode29", "29", ""},   {"TntSpeedButton1", "1", ""},
    {"TntSpeedButton98", "98", ""},           {"TntSpeedButtonDrawMode25", "25", ""},
    {"TntSpeedButtonDrawMode26", "26", ""},   {"TntSpeedButtonDrawMode27", "27", ""},
    {"TntSpeedButtonDrawMode28", "28", ""},   {"TntSpeedButtonDrawMode84", "84", ""},
    {"TntSpeedButtonDrawMode84_Ex", "84x", ""}, {"TntSpeedButtonDrawMode183", "183", ""},
    {"TntSpeedButtonDrawMode184", "184", ""}, {"TntSpeedButtonDrawMode184_Ex", "184x", ""},
};

}  // namespace

// A parent with a layout gets the button appended to it, so in the tool bar the order of the calls
// is the order on screen. Without a layout the caller has to place the button.
QToolButton* TFormCNC::AddToolButton(QWidget* parent, const char* name, const char* text, const char* hint) {
    auto* button = Named(new QToolButton(parent), name);
    button->setText(QString::fromUtf8(text));
    button->setToolTip(QString::fromUtf8(hint));
    button->setAutoRaise(true);
    if (parent->layout()) parent->layout()->addWidget(button);
    return button;
}

// The children in the order of the form: status, left CAM panel, canvas
// host, old-style right panel, CNC panels and the tool bar.
void TFormCNC::CreatePanels() {
    // Gets no layout of its own. ArrangeToolPanels gives its direct children their geometry, and a
    // panel added here needs a place there too.
    auto* client = Named(new QWidget(this), "ClientArea");
    setCentralWidget(client);

    PanelStatus = NewPanel(client, "PanelStatus");
    auto* statusLayout = new QHBoxLayout(PanelStatus);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    StatusBar = Named(new QStatusBar(PanelStatus), "StatusBar");
    StatusBar->setSizeGripEnabled(false);
    unitsLabel_ = Named(new QLabel(StatusBar), "StatusBarUnits");
    // A permanent widget sits at the right end and is not covered by temporary status messages.
    StatusBar->addPermanentWidget(unitsLabel_);
    ProgressBar = Named(new QProgressBar(PanelStatus), "ProgressBar");
    ProgressBar->setMaximumWidth(160);
    ProgressBar->setTextVisible(false);
    statusLayout->addWidget(StatusBar, 1);
    statusLayout->addWidget(ProgressBar);

    PanelTools_L = NewPanel(client, "PanelTools_L");
    PanelTools_L->setFrameShape(QFrame::StyledPanel);
    auto* left = new QVBoxLayout(PanelTools_L);
    left->setContentsMargins(2, 2, 2, 2);
    PanelPanorame = NewPanel(PanelTools_L, "PanelPanorame");
    auto* panoramaLayout = new QVBoxLayout(PanelPanorame);
    panoramaLayout->setContentsMargins(0, 0, 0, 0);
    PaintBoxPanorame =
        Named(new PanoramaBox(
                  PanelPanorame, [this] { PaintPanorama(); }, [this](QPoint p) { PanoramaClickAt(p.x(), p.y()); }),
              "PaintBoxPanorame");
    panoramaLayout->addWidget(PaintBoxPanorame);
    left->addWidget(PanelPanorame);
    PanelLayers = NewPanel(PanelTools_L, "PanelLayers");
    auto* layers = new QVBoxLayout(PanelLayers);
    layers->setContentsMargins(0, 0, 0, 0);
    TreeViewObjects = Named(new QTreeWidget(PanelLayers), "TreeViewObjects");
    TreeViewObjects->setHeaderHidden(true);
    // Stretch 3 here against 1 for PanelInfo: of 400 pixels to share, the tree gets about 300 and
    // the info about 100. The hidden stencil buttons take no room until shown.
    layers->addWidget(TreeViewObjects, 3);
    PanelInfo = NewPanel(PanelLayers, "PanelInfo");
    auto* info = new QVBoxLayout(PanelInfo);
    info->setContentsMargins(0, 0, 0, 0);
    MemoInfo = Named(new QPlainTextEdit(PanelInfo), "MemoInfo");
    MemoInfo->setReadOnly(true);
    info->addWidget(MemoInfo);
    layers->addWidget(PanelInfo, 1);
    PanelStencilViewButtons = NewPanel(PanelLayers, "PanelStencilViewButtons");
    PanelStencilViewButtons->hide();
    layers->addWidget(PanelStencilViewButtons);
    left->addWidget(PanelLayers, 1);
    PanelTools_RT = NewPanel(PanelTools_L, "PanelTools_RT");
    auto* tools = new QGridLayout(PanelTools_RT);
    tools->setContentsMargins(0, 0, 0, 0);
    int index = 0;
    for (const ButtonSpec& spec : kCamButtons) {
        QToolButton* button = AddToolButton(PanelTools_RT, spec.name, spec.text, spec.hint);
        // Four to a row: index 5 lands in row 1, column 1. The 19 buttons fill four rows and three
        // cells of a fifth.
        tools->addWidget(button, index / 4, index % 4);
        ++index;
    }
    left->addWidget(PanelTools_RT);

    PanelPaint = NewPanel(client, "PanelPaint");
    // ErasePanelPaint changes the palette's Window colour, and Qt fills a child widget with it
    // when auto fill is on.
    PanelPaint->setAutoFillBackground(true);
    PanelHorz = NewPanel(PanelPaint, "PanelHorz");
    ScrollBarHorz = Named(new QScrollBar(Qt::Horizontal, PanelHorz), "ScrollBarHorz");
    PanelCorner = NewPanel(PanelHorz, "PanelCorner");
    PaintBoxServiceLights = Named(new QWidget(PanelCorner), "PaintBoxServiceLights");
    PaintBoxServiceLights->hide();
    PanelVert = NewPanel(PanelPaint, "PanelVert");
    ScrollBarVert = Named(new QScrollBar(Qt::Vertical, PanelVert), "ScrollBarVert");
    PanelHorz->hide();
    PanelVert->hide();
    PanelMessage = NewPanel(PanelPaint, "PanelMessage");
    PanelMessage->hide();
    CreateMachineMessagePanel();

    PanelTools_R = NewPanel(client, "PanelTools_R");
    auto* right = new QVBoxLayout(PanelTools_R);
    right->setContentsMargins(1, 1, 1, 1);
    for (const ButtonSpec& spec : kDrawModePanelButtons) AddToolButton(PanelTools_R, spec.name, spec.text, spec.hint);
    auto* hidden = NewPanel(PanelTools_R, "PanelHidenButtons");
    hidden->hide();
    PanelTools_R->setVisible(ProgramMainSettings().guiOldStyle);

    PanelNC_L = NewPanel(client, "PanelNC_L");
    auto* ncLeft = new QVBoxLayout(PanelNC_L);
    PanelTTY = NewPanel(PanelNC_L, "PanelTTY");
    ncLeft->addWidget(PanelTTY);
    PanelNC_L->hide();
    PanelNC_R = NewPanel(client, "PanelNC_R");
    auto* ncRight = new QVBoxLayout(PanelNC_R);
    PanelVideoButtons = NewPanel(PanelNC_R, "PanelVideoButtons");
    PanelVideoButtons->hide();
    ncRight->addWidget(PanelVideoButtons);
    MemoG = Named(new GCodeView(PanelNC_R), "MemoG");
    ncRight->addWidget(MemoG);
    for (const char* name : {"PanelVantrelData", "PanelVantrelDataUser", "PanelAxomot"}) {
        QFrame* panel = NewPanel(PanelNC_R, name);
        panel->hide();
        ncRight->addWidget(panel);
    }
    PanelNC_R->hide();

    // Comes after setCentralWidget, because CreateToolBar takes centralWidget() as its parent.
    CreateToolBar();
    CreateMachinePanel();
}

void TFormCNC::CreateToolBar() {
    PanelToolBar1 = NewPanel(centralWidget(), "PanelToolBar1");
    PanelToolBar1->setFixedHeight(kToolBarHeight);
    auto* bar = new QHBoxLayout(PanelToolBar1);
    bar->setContentsMargins(2, 1, 2, 1);
    zoomMinus_ = AddToolButton(PanelToolBar1, "TntSpeedButtonZoomMinus", "-", "Zoom Out");
    zoomPlus_ = AddToolButton(PanelToolBar1, "TntSpeedButtonZoomPlus", "+", "Zoom In");
    AddToolButton(PanelToolBar1, "TntSpeedButtonPanToFit", "Fit", "Panorama view");
    ComboBoxZoom = Named(new QComboBox(PanelToolBar1), "ComboBoxZoom");
    ComboBoxZoom->setEditable(true);
    // A typed zoom is not added to the list, which FillZoomCombo keeps in step with ZoomTable.
    // Enter in the edit line is handled by eventFilter.
    ComboBoxZoom->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxZoom->setMinimumContentsLength(7);
    bar->addWidget(ComboBoxZoom);
    AddToolButton(PanelToolBar1, "TntSpeedButtonSetup", "Setup", "Setup");
    AddToolButton(PanelToolBar1, "TntSpeedButtonCalc", "Calc", "Calculator");
    AddToolButton(PanelToolBar1, "TntSpeedButtonCNCMachine", "CNC", "CNC machine");
    for (const ButtonSpec& spec : {ButtonSpec{"TntSpeedButtonArrow", "Select", "Select/Clone/Move objects"},
                                   ButtonSpec{"TntSpeedButtonMechanical", "Mech", "Mechanical contours"},
                                   ButtonSpec{"TntSpeedButtonRuboutSelect", "Region", "Add rubout region"},
                                   ButtonSpec{"TntSpeedButtonProcessRubout", "Process", "Process rubout regions"}}) {
        AddToolButton(PanelToolBar1, spec.name, spec.text, spec.hint)->setCheckable(true);
    }
    CreateJobToolButtons();
    AddToolButton(PanelToolBar1, "TntSpeedButtonOptions", "Options", "Options");
    AddToolButton(PanelToolBar1, "TntSpeedButtonToolsATC", "Tools", "Tools");
    ComboBoxView1 = Named(new QComboBox(PanelToolBar1), "ComboBoxView1");
    bar->addWidget(ComboBoxView1);
    ComboBoxView2 = Named(new QComboBox(PanelToolBar1), "ComboBoxView2");
    bar->addWidget(ComboBoxView2);
    bar->addStretch(1);
    ConnectViewControls();
    CreateViewModeControls();
}

void TFormCNC::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Before the window is shown its children report themselves invisible, so a hidden window
    // counts as showing the left panel; otherwise an early resize would hide it.
    if (!IsProgramClosing()) ArrangeToolPanels(PanelTools_L->isVisible() || !isVisible(), PanelTools_R->isVisible());
}

// The window has its size only once shown: the first showing lays the
// panels out, fits the desk into the canvas and draws the desk's frame, so
// that where the travel ends can be seen.
void TFormCNC::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (fittedOnce_ || IsProgramClosing()) return;
    // Later showings skip the fit and keep the zoom in use. The panels are arranged first because
    // the desk is fitted into the canvas, whose room they decide.
    fittedOnce_ = true;
    ArrangeToolPanels(true, PanelTools_R->isVisibleTo(this));
    ZoomToFit();
    ShowSelectionFrame();
}

// Places by plain arithmetic on the client size. For 1200 x 800 with a 24 pixel status panel and
// the left tool panel alone, 776 remain above the status, the left edge is 210, and PanelPaint
// gets x 210, y 34, 990 wide and 742 high.
void TFormCNC::ArrangeToolPanels(bool showLeft, bool showRight) {
    if (IsProgramClosing() || !centralWidget()) return;
    const QSize client = centralWidget()->size();
    const int statusHeight = PanelStatus->sizeHint().height();
    PanelStatus->setGeometry(0, client.height() - statusHeight, client.width(), statusHeight);
    const int toolsHeight = client.height() - statusHeight;
    PanelTools_L->setGeometry(0, 0, kLeftPanelWidth, toolsHeight);
    int leftEdge = showLeft ? PanelTools_L->geometry().right() + 1 : 0;
    // The left CNC panel lies on the same rectangle as the tool panel and sets the left edge even
    // when showLeft is false.
    if (PanelNC_L->isVisible()) {
        PanelNC_L->setGeometry(0, 0, kLeftPanelWidth, toolsHeight);
        leftEdge = PanelNC_L->geometry().right() + 1;
    }
    // Both right panels have to be summed before the CNC panel is placed, as it stands left of the
    // tools. With a client of 1200, a CNC panel of 300 and tools of 60 the reserve is 360, so the
    // CNC panel starts at 840 and the tools at 1140.
    int rightReserve = PanelNC_R->isVisible() ? PanelNC_R->width() : 0;
    if (showRight) rightReserve += PanelTools_R->sizeHint().width();
    if (PanelNC_R->isVisible())
        PanelNC_R->setGeometry(client.width() - rightReserve, 0, PanelNC_R->width(), toolsHeight);
    if (showRight)
        PanelTools_R->setGeometry(client.width() - PanelTools_R->sizeHint().width(), 0,
                                  PanelTools_R->sizeHint().width(), toolsHeight);
    const int width = std::max(0, client.width() - leftEdge - rightReserve);
    PanelPaint->setGeometry(leftEdge, kToolBarHeight, width, std::max(0, toolsHeight - kToolBarHeight));
    PanelToolBar1->setGeometry(leftEdge, 0, width, kToolBarHeight);
    PanelTools_L->setVisible(showLeft);
    PanelTools_R->setVisible(showRight);
    FitPanoramaHeight();
    UpdateScrollBars(true);
}

void TFormCNC::FitPanoramaHeight() {
    // A desk with no size yet would make the ratio meaningless or divide by zero, so the height is
    // left alone.
    if (view_.deskHeightIn <= 0 || view_.deskWidthIn <= 0) return;
    // A panel not yet laid out has no useful width, so the left panel's less its two margins of 2
    // is used: 210 - 4 = 206. A desk 12 wide showing 8 in height then gives 206 * 8 / 12, rounded
    // to 137.
    const int width = PanelPanorame->width() > 1 ? PanelPanorame->width() : kLeftPanelWidth - 4;
    PanelPanorame->setFixedHeight(static_cast<int>(std::lround(width * view_.ShownHeightIn() / view_.deskWidthIn)));
}

void TFormCNC::FillZoomCombo() {
    // clear() and the first addItem() change the current index, which would reach connected
    // handlers as if the user had chosen; the block lasts until the list is complete.
    ComboBoxZoom->blockSignals(true);
    ComboBoxZoom->clear();
    // The list starts at ZoomTable's first entry and includes the last offered one, so a position
    // in the box is also an index into ZoomTable.
    lastOfferedZoomIndex_ = LastOfferedZoomIndex(maxZoom_);
    for (int i = 0; i <= lastOfferedZoomIndex_; ++i)
        ComboBoxZoom->addItem(QString::fromStdString(FormatZoomText(ZoomTable[i])));
    ComboBoxZoom->blockSignals(false);
}

// The desk in the thumbnail box, the items' thumbnails and the visible part
// framed in red.
void TFormCNC::PaintPanorama() {
    QPainter painter(PaintBoxPanorame);
    const QRect box = PaintBoxPanorame->rect();
    painter.fillRect(box, QColorFromColorWord(MapColor(kColorDesktop)));
    painter.setPen(Qt::white);
    // drawRect with a one pixel pen covers one column and row more than the rectangle, so it is
    // cut by one to stay inside the box.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    // Both sizes are divisors below; without a desk the empty framed box is the picture.
    if (view_.deskWidthPixels < 1 || view_.deskHeightPixels < 1) return;
    const double rx = static_cast<double>(box.width()) / view_.deskWidthPixels;
    const double ry = static_cast<double>(box.height()) / view_.deskHeightPixels;
    // Each visible item as a patch in its side's colour at its place.
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        if (!item || !item->enabled || !item->Layer()) continue;
        // Dots become desk pixels through the scale and the origin, then thumbnail pixels through
        // rx and ry: x 5000 at scale 10 with origin 20 is 520, and a box of 206 for a desk of 2060
        // puts it at 52.
        const double x = item->x / view_.scale + view_.originX, y = item->y / view_.scale + view_.originY;
        const double w = item->GetWidthDots() / view_.scale, h = item->GetHeightDots() / view_.scale;
        const int color = item->Layer()->LayerGroup == 1 ? kColorGerberBottom : kColorGerberTop;
        // At least one pixel each way, so that small items do not vanish.
        painter.fillRect(QRectF(x * rx, y * ry, std::max(1.0, w * rx), std::max(1.0, h * ry)),
                         QColorFromColorWord(MapColor(color)));
    }
    // A scrolled desk has a negative offset: -300 means the first 300 pixels are out of sight. An
    // 800 pixel canvas then shows up to 1100, and a desk smaller than the canvas limits the span.
    // A canvas not yet made counts as size 0.
    const int visibleLeft = std::max(0, -view_.offsetX), visibleTop = std::max(0, -view_.offsetY);
    const int right = visibleLeft + std::min(canvas_ ? canvas_->width() : 0, view_.deskWidthPixels);
    const int bottom = visibleTop + std::min(canvas_ ? canvas_->height() : 0, view_.deskHeightPixels);
    painter.setPen(Qt::red);
    // Continuing at a ratio of 0.1, 300 and 1100 become 30 and 110. The two-point QRect counts
    // both corners as inside, hence the - 1, which gives 30 to 109, 80 wide.
    painter.drawRect(QRect(QPoint(static_cast<int>(std::floor(visibleLeft * rx + 0.5)),
                                  static_cast<int>(std::floor(visibleTop * ry + 0.5))),
                           QPoint(static_cast<int>(std::floor(right * rx + 0.5)) - 1,
                                  static_cast<int>(std::floor(bottom * ry + 0.5)) - 1)));
}
