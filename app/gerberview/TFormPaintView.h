#pragma once
// The layer preview window: a borderless form that a host dialog embeds in
// one of its panels to show up to 32 loaded layers (TGerberView) on top of
// each other, with zoom, scroll bars, panning, a cursor read-out in the
// host's status panels and, for the selected layer (or all layers), region
// delete with undo.  The layers stay the host's: clearing or removing never
// frees one.
//
// How a host embeds it:
//     TFormPaintView* view = CreatePaintView(panel, writer, firstPanel);
//     view->AddView(&layer, colour);   // at most 32 (PreviewColour)
//     view->FitToWindow();
// The form fills `panel` (a layout is set on it when it has none) and is
// freed with it.  `writer` receives the read-out: panel firstPanel the
// position, firstPanel + 1 the deltas in the display unit, firstPanel + 2
// the deltas in the other unit; StatusPanelsOfLabels adapts a row of labels.
// First panel 2 (the CAM350 import) hides the region-delete tools.
//
// Coordinates: the private view record holds the scale (layer dots per
// pixel) and the scroll offsets (pixels, 0 or negative); layer dot d is at
// pixel (d - bounds minimum) / scale + offset.  The window paints into its
// own image, so the rubber rectangle (NOT-XOR) and scrolling by copy work
// outside paint events; the process-wide view record is swapped in only
// while layers draw (GUI thread).

#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/geometry/ViewRecord.h"
#include "app/gerberview/PreviewColour.h"
#include "app/gerberview/TGerberView.h"

class QComboBox;
class QImage;
class QLabel;
class QPainter;
class QPrinter;
class QScrollBar;
class QToolButton;

// Writes one status panel of the host (index as the host counts panels).
using StatusPanelWriter = std::function<void(int panel, const QString& text)>;
// A writer over a row of labels: panel i is labels[i]; missing ones are skipped.
StatusPanelWriter StatusPanelsOfLabels(std::vector<QLabel*> labels);

// What the window takes from the program's settings.
struct PaintViewSettings {
    double screenDpi = 96;    // "Screen[DPI]"
    int wheelThreshold = 16;  // "MouseWheel": the least wheel delta that zooms
};
PaintViewSettings& PaintViewEnvironment();

class TFormPaintView : public QWidget {
public:
    static constexpr int kMaxViews = 32;
    static constexpr uint32_t kDrawFilled = 0x10000;       // TntSpeedButton83
    static constexpr uint32_t kDrawFilledOutline = 0x10010;  // TntSpeedButtonDrawMode183
    static constexpr uint32_t kDrawOutline = 0x4010;       // TntSpeedButtonDrawMode141
    static constexpr double kMinWheelZoom = 12, kMaxWheelZoom = 12000;

    TFormPaintView(QWidget* parent, StatusPanelWriter status, int firstPanel);
    ~TFormPaintView() override;

    // ---- layers -----------------------------------------------------------
    void ClearViews();
    // False (nothing changes) when 32 layers are held.
    bool AddView(TGerberView* view, PreviewColour colour);
    // Removes the layer; those behind it move up one slot.
    void RemoveView(TGerberView* view);
    // The first layer whose path equals `path` (case-sensitive), or -1.
    int FindView(const char* path) const;
    void SetSelectedView(int index);  // -1: none
    int SelectedView() const { return selected_; }
    int ViewCount() const { return count_; }
    TGerberView* View(int index) const;
    PreviewColour ViewColour(int index) const;

    // ---- view -------------------------------------------------------------
    void FitToWindow();
    // value in percent; direct: set without going through the zoom box's text.
    void SetZoom(double percent, bool direct);
    double Zoom() const;
    double Scale() const { return record_.ViewInverseScale; }  // dots per pixel
    double OffsetX() const { return offsetX_; }
    double OffsetY() const { return offsetY_; }
    // Content size (pixels at the current zoom) and whether the layers give bounds.
    int ContentWidth() const { return contentWidth_; }
    int ContentHeight() const { return contentHeight_; }
    const LayerBounds& Bounds() const { return bounds_; }
    uint32_t DrawMode() const { return drawMode_; }
    // Draws the whole picture again.
    void Repaint();
    const ViewRecord& Record() const { return record_; }

    // ---- read-out -----------------------------------------------------------
    void UpdateStatus();
    // The board point (inches, Y up) under a paint-box pixel.
    void PixelToBoard(double px, double py, double* x, double* y) const;
    void SetReferencePoint(double xInch, double yInch);

    // ---- host links ---------------------------------------------------------
    // The file named in load-error messages; true when it changed.
    bool SetFileName(const std::string& path);
    void SetLoadErrorMessages(bool on) { loadErrors_ = on; }
    // A layer had a region deleted since the last reset.
    bool IsEdited() const;
    void ResetEdited();

    // ---- printing ---------------------------------------------------------
    // Prints every layer on one page of the named printer, with the settings
    // chosen in its "Setup" when they are for that printer; true (failures
    // are not reported).  devMode is not used.
    bool PrintLayers(const std::string& printerName, const void* devMode);
    // The same on a printer the caller set up (a PDF file in tests): one
    // logical unit is one device pixel, at 100 / (m x 25.4) dots per unit,
    // m the smaller of the two axes' pixels per millimetre, so the layers
    // print at true size with the content's corner at the printable area's
    // top left.  False when the printer cannot be started.
    bool PrintLayersOn(QPrinter& printer);
    // The print button's handler: printer selection, then PrintLayers.
    void TntSpeedButtonPrintClick();

    // ---- tool handlers (the buttons call them) ------------------------------
    void TntSpeedButtonZoomMinusClick();
    void TntSpeedButtonZoomPlusClick();
    void TntSpeedButtonSelectGerberClick();
    void TntSpeedButtonAllLayersClick();
    void TntSpeedButtonExcludeSelectedClick();
    void TntSpeedButtonUndoClick();
    void ApplyZoomText();
    void UpdateButtons();

    // The paint box (objectName "PaintBoxView") and the picture it shows.
    QWidget* PaintBox() const;
    const QImage& Frame() const;

private:
    class PaintBoxView;
    friend class PaintBoxView;
    struct Slot {
        TGerberView* view = nullptr;
        PreviewColour colour;
    };

    void BuildControls();
    QToolButton* AddToolButton(const char* name, const QString& hint, bool checkable);
    void SetScale(double dotsPerPixel);
    void SetZoomValue(double percent);
    void RecomputeBounds();
    void UpdateScrollBars(bool force);
    void SetOffsets(double x, double y);
    void ScrollBy(int dx, int dy);
    void RenderFrame(const QRect& area);
    void DrawRubberRectangle();
    void DrawRubberRectangle(const QRect& clip);
    void DrawLoadError(QPainter& painter);
    void WheelZoom(int delta, QPoint at);
    template <typename Visit>
    int ForScope(Visit visit);
    void ClearAllUndo();
    void SetDrawModeButton(uint32_t mode);
    // Paint-box events.
    void MousePress(QMouseEvent* event);
    void MouseMove(QMouseEvent* event);
    void MouseRelease(QMouseEvent* event);
    void TakeReferencePoint();
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::array<Slot, kMaxViews> slots_{};
    int count_ = 0;
    int selected_ = -1;
    uint32_t drawMode_ = kDrawFilled;
    ViewRecord record_;
    LayerBounds bounds_;
    bool boundsValid_ = false;
    int contentWidth_ = 0, contentHeight_ = 0;
    double offsetX_ = 0, offsetY_ = 0;
    StatusPanelWriter status_;
    int firstPanel_ = 0;
    double refX_ = 0, refY_ = 0;
    QPoint cursor_{0, 0};
    bool regionMode_ = false, allLayers_ = false, excludeSelected_ = false;
    QPoint dragStart_;
    QRect rubber_;
    bool dragging_ = false, rubberShown_ = false;
    bool panning_ = false;
    QPoint panLast_;
    bool loadErrors_ = false;
    std::string fileName_;
    bool closing_ = false;
    int suspended_ = 0;
    bool settingBars_ = false;
    bool updatingBars_ = false;
    double centreX_ = 0, centreY_ = 0;  // dots from the content's corner

    PaintBoxView* paintBox_ = nullptr;
    QWidget* PanelTop = nullptr;
    QComboBox* ComboBoxZoom = nullptr;
    QToolButton* TntSpeedButtonZoomMinus = nullptr;
    QToolButton* TntSpeedButtonZoomPlus = nullptr;
    QToolButton* TntSpeedButtonPanToFit = nullptr;
    QToolButton* TntSpeedButton83 = nullptr;
    QToolButton* TntSpeedButtonDrawMode183 = nullptr;
    QToolButton* TntSpeedButtonDrawMode141 = nullptr;
    QToolButton* TntSpeedButtonSelectGerber = nullptr;
    QToolButton* TntSpeedButtonAllLayers = nullptr;
    QToolButton* TntSpeedButtonExcludeSelected = nullptr;
    QToolButton* TntSpeedButtonUndo = nullptr;
    QToolButton* TntSpeedButtonPrint = nullptr;
    QWidget* PanelVert = nullptr;
    QWidget* PanelHorz = nullptr;
    QWidget* PanelCorner = nullptr;
    QScrollBar* ScrollBarVert = nullptr;
    QScrollBar* ScrollBarHorz = nullptr;
};

// Creates the window inside `parent` (filling it) with the host's status
// panels from `firstPanel` on; `status` may be empty.  Null without a parent.
TFormPaintView* CreatePaintView(QWidget* parent, StatusPanelWriter status, int firstPanel);
// The same; the host's panels take Unicode text either way.
TFormPaintView* CreatePaintViewWide(QWidget* parent, StatusPanelWriter status, int firstPanel);
