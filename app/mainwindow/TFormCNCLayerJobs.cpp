// The window as the host of the layer computations: the progress window's
// console takes their progress rows, and a batch of item computations shows
// the progress window and the wait cursor, moves the progress bar and draws
// each item as soon as its computation has ended.

#include <cstdint>
#include <set>
#include <string>

#include "app/core/ModalBrackets.h"
#include "app/core/ProgressRowState.h"
#include "app/core/qt/WaitCursor.h"
#include "app/gerber/CircleFootprintCache.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormProcess.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectJobs.h"
#include "app/objects/ObjectTable.h"
#include "app/toolpath/ToolpathComputation.h"

namespace {

uint32_t RowLow(uint64_t row) {
    return static_cast<uint32_t>(row);
}

uint32_t RowHigh(uint64_t row) {
    return static_cast<uint32_t>(row >> 32);
}

// The progress window's console as the layer computations report to it,
// from any thread; while the window is not there nothing is shown.
class ProcessWindowProgress final : public ToolpathProgress {
public:
    void ProgressPercent(uint64_t row, int percent) override { ::ProgressPercent(RowLow(row), RowHigh(row), percent); }
    void ProgressPrint(const std::string& text) override { ::ProgressPrint("%s", text.c_str()); }
    void ProgressPercentTime(uint64_t row, int percent, int elapsedMs) override {
        ::ProgressPercentTime(RowLow(row), RowHigh(row), percent, static_cast<uint32_t>(elapsedMs));
    }
    void ProgressText(uint64_t row, const std::string& text, ProgressRowState state) override {
        ::ProgressText(RowLow(row), RowHigh(row), text.c_str(), state);
    }
    // The display units change only in Setup, which no computation outlives.
    bool MetricDisplay() const override { return ProgramMainSettings().unitsMm == 1; }
};

ProcessWindowProgress& WindowProgress() {
    static ProcessWindowProgress progress;
    return progress;
}

}  // namespace

void TFormCNC::InstallLayerJobHooks() {
    SetJobLayerProgress(&WindowProgress());
    ObjectJobHost host;
    host.showProgress = [this](bool show) {
        BeginWaitCursor();
        if (show && ProgressWindowSuppressDepth == 0) ShowProcessForm(this);
    };
    host.hideProgress = [](bool hide) {
        if (hide && ProgressWindowSuppressDepth == 0) HideProcessForm();
        EndWaitCursor();
    };
    // Both only while the progress window is up: a batch without it (a
    // project's load) neither draws nor lets events run before its end.
    host.setProgress = [](int percent) {
        if (IsProcessFormVisible()) SetProcessFormPercent(percent);
    };
    host.drawDueObjects = [this] {
        if (IsProcessFormVisible()) DrawFinishedItems();
    };
    host.freeFootprintCache = [] { FreeFootprintCache(); };
    SetObjectJobHost(std::move(host));
}

void TFormCNC::RemoveLayerJobHooks() {
    SetObjectJobHost({});
    SetJobLayerProgress(nullptr);
}

// Layers share items: a layer that finished is drawn in every item of it.
void TFormCNC::DrawFinishedItems() {
    std::set<const CNCObject*> finished;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObject* layer = ObjectTable[i] ? ObjectTable[i]->Layer() : nullptr;
        if (layer && !layer->Computing.load(std::memory_order_acquire) &&
            layer->FinishedNotReported.exchange(0, std::memory_order_acq_rel) != 0)
            finished.insert(layer);
    }
    if (finished.empty()) return;
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] && finished.count(ObjectTable[i]->Layer()) > 0) InvalidateItemRect(ObjectTable[i]);
    PaintPending();
}
