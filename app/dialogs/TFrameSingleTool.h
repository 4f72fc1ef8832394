#pragma once
// TFrameSingleTool: the single-tool editor as a frame inside the isolation
// and rub-out tools dialogs.  It edits the tool of the parent's selected
// slot and reports by messages: UM_TOOLFRAME_PAINTED (sent while painting,
// after the picture's scale was computed), UM_TOOLFRAME_DIAMETER_CHANGED
// and UM_TOOLFRAME_OK (posted).

#include <functional>

#include "app/core/ToolSlotTables.h"
#include "app/dialogs/SingleToolPanel.h"

constexpr int UM_TOOLFRAME_PAINTED = 3335;
constexpr int UM_TOOLFRAME_DIAMETER_CHANGED = 3336;
constexpr int UM_TOOLFRAME_OK = 3337;

class TFrameSingleTool : public SingleToolPanel {
public:
    explicit TFrameSingleTool(QWidget* parent);

    // Rub-out: the milling list, operation 3; cut: the cutting list,
    // operation 2, no picture; any other kind the milling list, operation 0.
    void SetKind(SingleToolKind kind);
    // Takes the record of slot index and shows it.
    void LoadTool(const ToolSlotArray& slots, int index);
    // Copies the edited record into the slot the frame holds.
    void StoreTool(ToolSlotArray& slots) const;
    int SlotIndex() const { return index_; }

    // The parent's message handler.
    std::function<void(int message)> toParent;

private:
    void Post(int message);

    SingleToolKind kind_ = SingleToolKind::kInsulation;
    int index_ = -1;
};
