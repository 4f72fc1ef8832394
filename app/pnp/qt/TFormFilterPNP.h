#pragma once
// The window "Pick & Place": a modeless tool window, always on top, that
// gathers the components of one board side from the pick-and-place list of
// every active item, groups them by footprint and comment, lists the
// designators of a group, selects components and brings them into view on
// the board, shows the footprint outline from the list's package data, and,
// the other way round, selects in its lists the component that the operator
// clicks on the board.
//
// The window keeps a merged copy of the records of the shown side, sorted
// by side, footprint and comment (ASCII case folded, then bytes).  A group
// entry holds the index of its first record there; a designator entry reads
// "designator {list id.owner id.row index}".  It publishes what the board
// drawing reads: the side shown, the three display switches and the blink
// phase (`PnpFilter`), the selection sets of the lists, the highlighted
// footprint and designator (`SetPickAndPlaceFilter`), the bottom view
// (`BoardView.PickAndPlaceShowsBottom`) and the package mark drawer.
//
// Everything runs on the GUI thread; messages to the main window go through
// the window's host (PnpWindowHost.h).

#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/TRect.h"
#include "app/pnp/PickAndPlaceClass.h"

class CanvasDevice;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class TFormFilterPNP : public QWidget {
    Q_OBJECT

public:
    explicit TFormFilterPNP(QWidget* owner);
    ~TFormFilterPNP() override;

    // Gathers the records of the shown side from every active item's list
    // and refills the three lists and the counters; false (lists emptied,
    // footprint panel hidden) when the side has no component.
    bool FillComponentLists();
    // A board click at (x, y), board inches: the nearest component of the
    // shown side within 0.5567769930602717 inch is selected in the lists.
    bool FindComponentAt(bool busy, double x, double y);

    // ---- handlers --------------------------------------------------------
    void TntCheckBoxShowFootprintClick();
    void TntCheckBoxShowCommentClick();
    void TntCheckBoxShowOnlySelectedClick();
    void ListBoxDesignatorClick();
    // Enter: only the next entry selected and made current.
    void ListBoxDesignatorKeyPress(int key);
    void ListBoxCommentFootPrintClick();
    void TntComboBoxLayerChange();
    void ComboBoxDesignatorChange();
    void ComboBoxDesignatorKeyPress(int key);
    void Timer1Timer();

    // ---- the steps the handlers share ------------------------------------
    // The selected designator entries into the lists' selection sets; true
    // when any list was asked to select.
    bool ApplySelection();
    void UpdateCountLabel();
    void PublishHighlight();
    // Scrolls the board view to the selected components (zooming out once
    // when several do not fit); nothing while `Busy`.
    void ShowSelection(bool repaint);
    bool SelectFoundComponent(const PNP_COMPONENT_STRUCT& record);
    void ShowFootprintInfo(const char* name);

    const std::vector<PNP_COMPONENT_STRUCT>& MergedCopy() const { return merged_; }
    // The designator entry of a record of the merged copy.
    std::string EntryText(size_t index) const;

    bool Busy = false;

    QGroupBox* GroupBoxDisplay = nullptr;
    QCheckBox* TntCheckBoxShowFootprint = nullptr;
    QCheckBox* TntCheckBoxShowComment = nullptr;
    QCheckBox* TntCheckBoxShowOnlySelected = nullptr;
    QLabel* TntLabelCount = nullptr;
    QListWidget* ListBoxDesignator = nullptr;
    QFrame* PanelFootPrint = nullptr;
    QWidget* PaintBoxFootPrint = nullptr;
    QLabel* LabelFootPrint = nullptr;
    QLabel* TntLabelFootPrintDimensions = nullptr;
    // The group list; its header is the form's `HeaderControl1`.
    QTreeWidget* ListBoxCommentFootPrint = nullptr;
    QComboBox* ComboBoxDesignator = nullptr;
    QComboBox* TntComboBoxLayer = nullptr;
    QLabel* TntLabelU1 = nullptr;
    QLabel* TntLabelU2 = nullptr;
    QLabel* TntLabelU3 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormClose();
    void FreeMergedCopy();
    void ClearLists();
    void PaintBoxFootPrintPaint();
    // The first record index of the current group entry; -1 when none or
    // outside the merged copy.
    int CurrentGroupRecord() const;
    QTreeWidgetItem* SelectedGroup() const;
    // Selects only that designator row and makes it current.
    void SelectDesignatorAlone(int row);

    std::vector<PNP_COMPONENT_STRUCT> merged_;
    // While set, the controls' change signals are the window's own doing.
    bool updating_ = false;
};

// The window, null while it is closed.
extern TFormFilterPNP* FormFilterPNP;

// Creates the window once (owner: the main window) and shows it; false when
// it cannot be created.
bool ShowPickAndPlaceWindow(QWidget* owner);
// Closes the window when it exists and forgets it.
void ClosePickAndPlaceWindow();
bool PickAndPlaceWindowOpen();
// Some active item has a job layer with a vector layer and a list.
bool AnyPickAndPlaceObject();
// The window is open, shows the bottom side, and the main window is not in
// CNC mode: the board is then drawn as seen from the bottom.
bool PickAndPlaceShowsBottom();

// The package of the group shown in the footprint panel, drawn on the canvas
// through the package data it came from: centred at (x, y) with the scale
// (pixels per inch at zoom 1; 0 or less fits the rectangle) and the angle
// (degrees).  The preview paints the rectangle black and shows the package
// in its normal orientation, unturned by the view; the board mark is
// mirrored while the bottom side is shown.  False when no package is shown.
bool DrawFootprintPreview(CanvasDevice* canvas, const TRect& rect, bool preview, bool centreCross, double scale,
                          double angle, int x, int y);

// The package shown, for the board mark and the tests: its data (null
// when none), index and size record.
const PnpPackageData* PreviewPackageData();
