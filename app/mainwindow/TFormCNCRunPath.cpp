// The processed path of a run on the board: the run thread's records,
// shared with it, drawn in the run colours up to the last record handed to
// the machine.  While the run goes on, the timer draws each tick's new
// records straight into the frame buffer; a full paint draws the path up to
// the same record, so the board never shows a record the run has not
// reached.

#include <algorithm>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/machine/GCodeRunThread.h"
#include "app/mainwindow/TFormCNC.h"

void TFormCNC::KeepRunPath() {
    AdoptRunPath(true);
}

void TFormCNC::DropRunPath() {
    if (!runPathRecords_ && !aids_.runPath) return;
    SetShownProgram(aids_.shownProgram, nullptr);
    runPathRecords_.reset();
}

void TFormCNC::AdvanceRunPath() {
    if (cncMode_) AdoptRunPath(false);
}

// A run's records are taken up while it runs, or when it has finished
// (`finished`); a path dropped at a run's start is never taken up again.
void TFormCNC::AdoptRunPath(bool finished) {
    if (!runner_) return;
    const RunRecordsView live = runner_->LiveRunRecords();
    if (!live.records) return;
    if (live.records != runPathRecords_) {
        if (!finished && runner_->Finished()) return;
        runPathRecords_ = live.records;
        SetShownProgram(aids_.shownProgram, runPathRecords_.get());
        aids_.runPathEnd = live.processed;
        return;
    }
    if (aids_.runPath != runPathRecords_.get() || live.processed <= aids_.runPathEnd) return;
    const int first = aids_.runPathEnd;
    aids_.runPathEnd = live.processed;
    DrawRunPathIncrement(first, live.processed);
}

void TFormCNC::DrawRunPathIncrement(int first, int end) {
    // A paint of the whole canvas that is due draws the path up to the new
    // end anyway; one of a part draws only its part.
    if (!canvas_ || paintSuppressed_ || !frameBufferOn_ || (QRegion(canvas_->rect()) - pending_).isEmpty()) return;
    if (!EnsureFrameBufferSize(canvas_->width(), canvas_->height())) return;
    const int overlays = SuspendOverlays();
    const int boardAids = SuspendBoardAids();
    // The record before the first is drawn again, so the path goes on from
    // where it stood.
    DrawOnFrame(QRegion(canvas_->rect()), [&] { DrawGCodePath(aids_.runPath, std::max(0, first - 1), 2, end); });
    ResumeBoardAids(boardAids);
    ResumeOverlays(overlays);
    ++runPathIncrements_;
    canvas_->update();
}
