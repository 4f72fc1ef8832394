#pragma once
// The Gerber view as far as the region delete needs it (a stand-in until the
// view itself is built): up to 32 layers, each a Gerber layer or a drill
// layer with its own delete history; the tool buttons "Delete gerber
// region", "Exclude selected", "All layers" and "Undo"; and a picture of the
// current layer in which a left-button drag spans the rectangle.  Marks are
// recomputed on every move of the drag and the marked elements deleted on
// release, for the current layer or, with "All layers", for every layer.
// Switching the region or the all-layers button drops every history.
//
// View coordinates are the layers' view form (inches, Y up); the picture
// shows ViewScale pixels per inch with ViewOrigin (inches) at its top left.

#include <QDialog>
#include <QPointF>
#include <array>
#include <memory>

#include "app/writers/RegionDelete.h"

class QAbstractButton;
class QToolButton;

class TFormPaintView : public QDialog {
public:
    static constexpr int kLayers = 32;

    explicit TFormPaintView(QWidget* parent = nullptr);
    ~TFormPaintView() override;

    // The layers shown (not owned); a drill layer passes its drill data.
    void SetLayer(int index, CNCVector* layer, TDrill* drill = nullptr);
    void SetCurrentLayer(int index) { current_ = index; }
    RegionDeleteHistory& History(int index) { return slots_[static_cast<size_t>(index)].history; }

    double ViewScale = 100;    // pixels per inch
    QPointF ViewOrigin{0, 0};  // inches at the picture's top left

    // The view point of a pixel of the picture.
    QPointF PixelToView(QPointF pixel) const;

    void SpeedButtonDeleteRegionClick();
    void SpeedButtonAllLayersClick();
    void SpeedButtonUndoClick();

private:
    struct Slot {
        CNCVector* layer = nullptr;
        TDrill* drill = nullptr;
        RegionDeleteHistory history;
    };
    class Picture;

    // The layers a drag or an undo acts on.
    template <typename Visit>
    int ForTargetLayers(Visit visit);
    void MarkDrag(QPointF from, QPointF to);
    void EndDrag();
    void UpdateUndoButton();
    void ClearAllHistories();

    std::array<Slot, kLayers> slots_;
    int current_ = 0;
    QToolButton* deleteRegion_ = nullptr;
    QToolButton* exclude_ = nullptr;
    QToolButton* allLayers_ = nullptr;
    QToolButton* undo_ = nullptr;
    Picture* picture_ = nullptr;
};
