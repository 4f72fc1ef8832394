// The status bar's warnings panel, title and information panels, the
// design-rule and full rub-out switches, the fish-tail option, the service
// light and the run-time balloon of the editor's program.  Texts come from
// StatusBarTexts, the light's rule from CncBoardMenuRules.

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QToolButton>
#include <algorithm>
#include <functional>

#include "app/core/ProductTexts.h"
#include "app/core/ProgramVersion.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/WaitCursor.h"
#include "app/geometry/ViewRecord.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/machine/TGCode.h"
#include "app/mainwindow/CncBoardMenuRules.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/StatusBarTexts.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectJobs.h"
#include "app/objects/ObjectTable.h"

namespace {

// Keeps the status bar panels, the tool-bar switches and the service light in step with the
// window's own members, which hold the state while the widgets mirror it. UpdateStatusOptions
// builds the panels once; the other methods then find them by object name and do without a panel
// that is absent. A switch handler flips its member first, then brings the button into line and
// recomputes paths. The light is drawn from serviceLight_ by an event filter, so a new state needs
// no more than a repaint.
constexpr int kIconProgress = 13002;
constexpr int kIconError = 13003;

QLabel* StatusPanel(QWidget* window, const char* name) {
    return window->findChild<QLabel*>(name);
}

// Panel 0: a click reports its X to the window.
class WarningsPanel : public QLabel {
public:
    WarningsPanel(QWidget* parent, std::function<void(int)> click) : QLabel(parent), click_(std::move(click)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        click_(static_cast<int>(event->position().x()));
        QLabel::mousePressEvent(event);
    }

private:
    std::function<void(int)> click_;
};

// The service light: green, amber or red for the states 0, 1 and 2 (the
// pictures of the light); other values draw nothing.
class ServiceLightPainter : public QObject {
public:
    ServiceLightPainter(QObject* parent, const int32_t* state) : QObject(parent), state_(state) {}

protected:
    // True keeps the paint event from the box, so what is drawn here is all it shows; other event
    // types pass on untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        static const QColor colours[] = {QColor(40, 180, 60), QColor(240, 170, 0), QColor(220, 30, 30)};
        if (*state_ < 0 || *state_ > 2) return true;
        auto* box = static_cast<QWidget*>(watched);
        QPainter painter(box);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(colours[*state_]);
        painter.setPen(Qt::black);
        // The circle leaves a margin and is at least 4 pixels across: a box of 20 by 20 gives
        // min(20, 19) - 2 = 17.
        const int d = std::max(4, std::min(box->width(), box->height() - 1) - 2);
        painter.drawEllipse(QRect(0, 1, d, d));
        return true;
    }

private:
    // Points at the window's serviceLight_, so each paint reads the present value; the window's
    // member must stay alive as long as the box can paint.
    const int32_t* state_;
};

// Accepts a null button. setChecked emits toggled but not clicked, so a handler connected to
// clicked can call this without starting itself again.
void SetButton(QToolButton* button, bool down) {
    if (!button) return;
    button->setCheckable(true);
    if (button->isChecked() != down) button->setChecked(down);
}

}  // namespace

// The panels 0 (warnings), 6 (title) and 11 (information), created on the
// first use beside the coordinate panels.
bool TFormCNC::UpdateStatusOptions() {
    if (!StatusBar) return false;
    // The warnings panel stands for the whole set: once it exists nothing is created again, and
    // the light's event filter is installed a single time.
    if (!StatusPanel(this, "StatusBarWarnings")) {
        auto* warnings = new WarningsPanel(StatusBar, [this](int x) { StatusBarMouseDown(x); });
        warnings->setObjectName("StatusBarWarnings");
        warnings->setAutoFillBackground(true);
        warnings->setMinimumWidth(90);
        StatusBar->insertWidget(0, warnings);
        auto* title = new QLabel(StatusBar);
        title->setObjectName("StatusBarTitle");
        StatusBar->addWidget(title);
        auto* info = new QLabel(StatusBar);
        info->setObjectName("StatusBarInfo");
        StatusBar->addWidget(info, 1);
        if (PaintBoxServiceLights)
            PaintBoxServiceLights->installEventFilter(new ServiceLightPainter(PaintBoxServiceLights, &serviceLight_));
    }
    SetButton(findChild<QToolButton*>("TntSpeedButtonProblemDetector"), problemDetector_);
    SetButton(findChild<QToolButton*>("TntSpeedButtonFullRubout"), fullRubout_);
    return true;
}

// The text is stored even when the count is unchanged, so the balloon shows the latest wording;
// colour, caption and repaint counter follow a change of count alone.
bool TFormCNC::SetWarnings(std::string text, int count) {
    warningText_ = std::move(text);
    if (count == warningCount_) return true;
    warningCount_ = count;
    if (QLabel* panel = StatusPanel(this, "StatusBarWarnings")) {
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, count > 0 ? QColor(255, 200, 0) : panel->parentWidget()->palette().window().color());
        panel->setPalette(palette);
        panel->setText(count > 0 ? QString("%1 warnings").arg(count) : QString("no info"));
        panel->repaint();
    }
    ++statusBarRepaints_;
    return true;
}

// Opens the balloon for a click strictly inside the panel, and only while there is at least one
// warning with text.
void TFormCNC::StatusBarMouseDown(int x) {
    QLabel* panel = StatusPanel(this, "StatusBarWarnings");
    if (!panel || x <= 0 || x >= panel->width()) return;
    if (warningText_.empty() || warningCount_ <= 0) return;
    const std::string tip = FormatWarningsTip(warningText_, warningCount_);
    ShowInfoTipAt(this, kIconError, 3000, "%s", tip.c_str());
}

// Refused in CNC mode. Switching on recomputes the processes; switching off leaves them and sets
// the forced insulation button back to what ForcedInsulationOn() reports.
void TFormCNC::TntSpeedButtonProblemDetectorClick() {
    if (cncMode_) return;
    problemDetector_ = !problemDetector_;
    BoardView.JoinedCopperDisplay = problemDetector_;
    SetButton(findChild<QToolButton*>("TntSpeedButtonProblemDetector"), problemDetector_);
    if (problemDetector_) {
        RecomputeAllProcesses(true);
    } else if (auto* forced = findChild<QToolButton*>("TntSpeedButtonForcedInsulation"))
        forced->setChecked(ForcedInsulationOn());
    if (warningCount_ > 0) InvalidateBoardView();
    UpdateObjectInfo();
}

void TFormCNC::TntSpeedButtonFullRuboutClick() {
    if (cncMode_) return;
    fullRubout_ = !fullRubout_;
    SetButton(findChild<QToolButton*>("TntSpeedButtonFullRubout"), fullRubout_);
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (item && IsIsolatedKind(item->kind)) item->RecomputeToolpaths();
    }
    InvalidateBoardView();
}

// Calls UpdateStatusOptions first, since the title panel may not exist yet.
void TFormCNC::UpdateTitle() {
    UpdateStatusOptions();
    if (QLabel* title = StatusPanel(this, "StatusBarTitle"))
        title->setText(QString::fromStdString(FormatTitlePanel("Mivra", GetEditionName(), GetFileVersionText())));
}

void TFormCNC::ClearInfoPanel() {
    if (QLabel* info = StatusPanel(this, "StatusBarInfo")) info->setText(QString());
}

void TFormCNC::FishTail11Click() {
    MainSettings& settings = ProgramMainSettings();
    settings.fishTailFix = !settings.fishTailFix;
    // The job has its own copy of the switch. It is read, changed and set back whole before any
    // layer drops its passes, so that tracing them again finds the new value.
    JobLayerSettings job = CurrentJobLayerSettings();
    job.fishTailFix = settings.fishTailFix;
    SetJobLayerSettings(job);
    // The passes of T2 to T8 are traced again with or without the fix.
    for (int i = 0; i < ObjectCount; ++i)
        if (CNCObject* layer = ObjectTable[i] ? ObjectTable[i]->Layer() : nullptr) layer->ResetToolPasses();
    if (QAction* item = findChild<QAction*>("FishTail11")) {
        item->setCheckable(true);
        item->setChecked(settings.fishTailFix);
    }
    // Processes, tool summaries and object information are refreshed only when the recalculation
    // reports true; the rub-out caption and the board view are refreshed either way.
    if (RecalculateAllObjects()) {
        RecomputeAllProcesses(true);
        CountObjectChange();
        UpdateToolSummaries();
        UpdateObjectInfo();
        UpdateProjectToolsButton();
    }
    UpdateRuboutToolsCaption(true);
    InvalidateBoardView();
}

// ---- service light -------------------------------------------------------------------

bool TFormCNC::ComputeServiceLightState() {
    // The leading :: picks the free function; the plain name would find this member, which takes
    // no arguments.
    SetServiceLights(::ComputeServiceLightState(ReadServiceLightInput()));
    return serviceLight_ != 0;
}

// An unchanged state asks for no repaint. update() queues one, and ServiceLightPainter then reads
// the member set here.
void TFormCNC::SetServiceLights(int32_t state) {
    if (state == serviceLight_) return;
    serviceLight_ = state;
    if (PaintBoxServiceLights) PaintBoxServiceLights->update();
}

// ---- run-time information ----------------------------------------------------------------

void TFormCNC::Runtimeinfo1Click() {
    if (!ProgramRunning()) ShowEditorProgram();
    ShowRunTimeInfo();
}

// Does nothing without a shown program. A valid estimate is reused; otherwise the time is
// estimated under the wait cursor, and a program with no records shows no balloon.
void TFormCNC::ShowRunTimeInfo() {
    if (!shownCode_) return;
    if (!shownCode_->EstimateValid()) {
        BeginWaitCursor();
        shownCode_->EstimateTime();
        EndWaitCursor();
    }
    if (shownCode_->RecordCount() == 0) return;
    const RunTimeTotals& t = shownCode_->Totals();
    lastRunTimeInfo_ = FormatRunTimeInfo(t.seconds, t.feedLength, ProgramMainSettings().unitsMm == 1,
                                         t.plungeCount, t.toolSelections);
    ShowInfoTipAtOffset(this, kIconProgress, 4000, -30, 180, "%s", lastRunTimeInfo_.c_str());
}
