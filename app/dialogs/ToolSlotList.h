#pragma once
// The owner-drawn list of eight tool slots of the isolation and rub-out tools
// dialogs ("ListBoxTools"): row i shows its on/off switch, "T%i:", the
// diameter, two summary lines and the penetration depth.  A press selects
// the row (loading it into the frame when it is not the loaded one); a press
// at x 4 to 22 of the drawn row also toggles its enabled flag.

#include <QDialog>
#include <QListWidget>
#include <functional>

#include "app/core/ToolSlotTables.h"
#include "app/dialogs/SingleToolPanel.h"

class QComboBox;
class QGridLayout;
class QLabel;
class TFrameSingleTool;

class ToolSlotList : public QListWidget {
public:
    // operation: the operation index set before the summaries (0 or 3).
    ToolSlotList(QWidget* parent, ToolSlotArray& slots, int operation);

    // The dialog's row click (store the frame's tool, load the selected row).
    std::function<void()> rowClick;
    // The row loaded into the frame.
    std::function<int()> loadedRow;
    std::function<void()> doubleClick;

    ToolSlotArray& Slots() { return slots_; }
    int SummaryOperation() const { return operation_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    ToolSlotArray& slots_;
    int operation_;
};

// A small picture of an option state: n of three boxes filled.
class StatePicture : public QWidget {
public:
    StatePicture(QWidget* parent, const char* name, std::function<int()> state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<int()> state_;
};

// What the isolation and rub-out tools dialogs share: the penetration-depth
// caption, the slot list, the tool frame of a kind editing the selected
// slot, the frame's messages and an options grid below the list.
class ToolSlotDialog : public QDialog {
public:
    ToolSlotDialog(QWidget* owner, ToolSlotArray& slots, SingleToolKind frameKind, int summaryOperation);

    // Stores the frame's tool into its slot and loads the selected row.
    void ListBoxToolsClick();
    virtual void OkAction() = 0;
    TFrameSingleTool* Frame() const { return frame_; }
    ToolSlotList* List() const { return list_; }
    int LoadedRow() const { return loaded_; }

protected:
    // Adds a label and a combo box to a row of the options grid.
    std::pair<QLabel*, QComboBox*> AddCombo(const char* name, const char* caption, int row, bool editable);

    ToolSlotArray& slots_;
    QGridLayout* grid_ = nullptr;

private:
    void FrameMessage(int message);

    int loaded_ = -2;
    ToolSlotList* list_ = nullptr;
    TFrameSingleTool* frame_ = nullptr;
};
