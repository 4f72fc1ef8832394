// The coordinate reset, the measuring line of the board view (an XOR line
// and an XOR label in the built-in 8 x 16 font), the tool test, the language
// entries, the insulation problem detector and the 45-degree turn.

#include <QAction>
#include <QMessageBox>
#include <QToolButton>

#include "app/core/ImageFiles.h"
#include "app/core/ModalBrackets.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/WaitCursor.h"
#include "app/machine/GCodeRunThread.h"
#include "app/mainwindow/MeasureLabel.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/ObjectJobs.h"
#include "app/objects/ObjectTable.h"

namespace {

// The tool test: down to the surface at the spindle's place with the slot's
// tool, a short dwell and back up.
std::string ToolTestProgram(int slot) {
    char text[160];
    std::snprintf(text, sizeof text, "(Tool test T%i)\nT%i M6\nM3\nG4 P1\nM5\n", slot, slot);
    return text;
}

}  // namespace

// ---- coordinates ------------------------------------------------------------------------

void TFormCNC::ResetCoordinates() {
    FiducialTransform* transform = runner_ ? &runner_->Executor().Fiducial() : nullptr;
    // The enabled flag is read before the transform is replaced by a default one. The board is
    // redrawn only if a transform was in force; without a runner only the entries in aids_ are
    // cleared.
    const bool wasEnabled = transform && transform->enabled;
    if (transform) *transform = FiducialTransform{};
    aids_.fiducial.step = 0;
    aids_.fiducial.firstX = aids_.fiducial.firstY = 0;
    if (wasEnabled) InvalidateBoardView();
}

// ---- measuring line ------------------------------------------------------------------------

void TFormCNC::MouseMeasure1Click() {
    // Only state 2 counts as on. A click in any other state, 3 included, removes a shown line and
    // starts state 2 afresh.
    if (input_.measureState != 2) {
        HideMeasureLine();
        input_.measureState = 2;
        // A missing anchor is marked in X alone. Until one is taken, DrawMeasureLine shows the
        // label without a line.
        input_.measureStartX = measureAnchorX_ = kNoMeasureAnchor;
        ShowMeasureLine();
    } else {
        // The line must go before the state becomes 0, because HideMeasureLine does nothing in
        // state 0 and the line would stay on the board.
        HideMeasureLine();
        input_.measureState = 0;
    }
    if (QAction* measure = findChild<QAction*>("Measure1")) {
        measure->setCheckable(true);
        measure->setChecked(input_.measureState == 2);
    }
}

void TFormCNC::ShowMeasureLine() {
    // A line already shown is left where it is, so a caller that wants it to follow the mouse has
    // to hide it first.
    if (input_.measureState == 0 || measureLine_.shown) return;
    double x = 0, y = 0;
    ScreenToBoard(input_.mouseX, input_.mouseY, x, y);
    measureCurrentX_ = x;
    // Y is kept measured from the other edge of the desk, and DrawMeasureLine turns it back with
    // the same subtraction. On a desk 8 inches high, y = 3 is stored as 5 and drawn at 8 - 5 = 3.
    measureCurrentY_ = view_.deskHeightIn - y;
    // The anchor the board view took (Space, or a click in the mode).
    measureAnchorX_ = input_.measureStartX;
    measureAnchorY_ = input_.measureStartY;
    DrawMeasureLine();
}

void TFormCNC::HideMeasureLine() {
    if (input_.measureState == 0 || !measureLine_.shown) return;
    HideOverlay(measureLine_);
}

void TFormCNC::EndMeasure() {
    if (input_.measureState == 0) return;
    HideMeasureLine();
    input_.measureState = 0;
}

void TFormCNC::DrawMeasureLine() {
    const bool anchored = measureAnchorX_ != kNoMeasureAnchor;
    const MeasureGeometry g = anchored ? ComputeMeasureGeometry(measureCurrentX_, measureCurrentY_, measureAnchorX_,
                                                                measureAnchorY_)
                                       : MeasureGeometry{};
    std::vector<OverlayShape> shapes;
    const QPoint current = BoardToCanvas(measureCurrentX_, view_.deskHeightIn - measureCurrentY_);
    // State 3 shows the label alone, even with an anchor.
    if (input_.measureState != 3 && anchored) {
        OverlayShape line;
        line.isRect = false;
        line.line = QLine(BoardToCanvas(measureAnchorX_, view_.deskHeightIn - measureAnchorY_), current);
        line.color = 0;  // black, NOT-XOR
        shapes.push_back(line);
    }
    const bool mm = ProgramMainSettings().unitsMm == 1;
    measureLabel_ = FormatMeasureLabel(input_.measureState, mm, g, measureCurrentX_, measureCurrentY_);
    QImage label = RenderTextBitmap(measureLabel_.c_str());
    if (!label.isNull()) {
        // Index 0 becomes black and index 1 white before the conversion to RGB32 fixes the
        // colours. Under XOR black leaves the board as it is and white inverts it, so only the
        // letters show.
        label.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        OverlayShape text;
        text.image = label.convertToFormat(QImage::Format_RGB32);
        text.imageAt = current;
        shapes.push_back(text);
    }
    ShowOverlay(measureLine_, std::move(shapes));
}

// ---- tool test, language and options -----------------------------------------------------

bool TFormCNC::RunToolTest(int slot) {
    // The test needs a slot from 0 to 7, CNC mode, a runner and no running program.
    if (slot < 0 || slot > 7 || !cncMode_ || !runner_ || ProgramRunning()) return false;
    char question[96];
    std::snprintf(question, sizeof question, "Run the tool test with tool T%i?", slot);
    // Without an installed question hook the test is refused, so it never starts unconfirmed. The
    // settings are applied only after a Yes.
    if (!ProjectDialogs().ask ||
        ProjectDialogs().ask(this, "Mivra -> Tool Test", question, false) != ProjectDialogHooks::Yes)
        return false;
    ApplySettingsBeforeRun();
    return runner_->RunMdiProgram(ToolTestProgram(slot));
}

// A language without its table leaves the program as it was.
bool TFormCNC::SelectLanguage(const std::string& code) {
    const std::string previous = CurrentLanguage();
    if (!SetLanguage(code)) return false;
    // The tables can be checked only after the switch, so the previous code is kept for the way
    // back. "EN" is accepted without tables.
    if (code != "EN" && !LanguageTablesLoaded()) {
        SetLanguage(previous);
        return false;
    }
    // The form is translated first; RefreshLanguageTexts then sets the captions that are put
    // together in code.
    TranslateForm(this, this);
    RefreshLanguageTexts();
    return true;
}

void TFormCNC::RefreshLanguageTexts() {
    UpdateInsulateCaption();
    UpdateObjectInfo();
    UpdateRuboutToolsCaption(true);
    UpdateDrillToolsCaption();
    UpdateStencilCaption();
    UpdateCaptions(true);
}

void TFormCNC::InsulationproblemDetector1Click() {
    if (cncMode_) return;
    insulationDetector_ = !insulationDetector_;
    // Only switching on computes anything, and the processes follow only if RecalculateAllObjects
    // returns true. Switching off just redraws the view and the object info.
    if (insulationDetector_) {
        BeginWaitCursor();
        if (RecalculateAllObjects()) RecomputeAllProcesses(true);
        EndWaitCursor();
    }
    if (QAction* item = findChild<QAction*>("InsulationproblemDetector1")) {
        item->setCheckable(true);
        item->setChecked(insulationDetector_);
    }
    InvalidateBoardView();
    UpdateObjectInfo();
}

void TFormCNC::TntSpeedButton98Click() {
    // The angle is pi / 4, which is 45 degrees in radians.
    RotateSelection(0.7853981633974483);
}
