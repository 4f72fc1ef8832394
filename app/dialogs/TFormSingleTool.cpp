/*
 * Runs the modal editor for one tool record and, for the cut tool, for the drill entry point and
 * final cutting tools that go with it. The entry functions pass the form a const record,
 * SingleToolPanel holds the edited one, and the caller's record is replaced only after OK with a
 * change count above zero. The same form opens a second time, one level down, as the sub-editor of
 * the two extra tools. Job settings are shared state: the feed row, the drill check box and stored
 * sub-editor results reach them while the form is open, and FormClose adds the passes and the
 * final-cut switch.
 */
#include "app/dialogs/TFormSingleTool.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/core/ModalBrackets.h"
#include "app/core/ToolKey.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/SingleToolPanel.h"
#include "app/dialogs/TFormToolTable.h"
#include "app/dialogs/ValueLists.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ToolParameters.h"

namespace {

// Posted by the constructor and handled in event(), which opens the drill entry point sub-editor.
// Adding to QEvent::User keeps the number out of the range Qt uses for its own events.
const QEvent::Type kSingleToolInit = static_cast<QEvent::Type>(QEvent::User + UM_SINGLETOOL_INIT);

// Takes inches: 0.125 gives "3.175 mm" on a metric display and "125.0 mil" otherwise.
std::string DiameterCaption(double inches) {
    char text[64];
    if (DisplayIsMetric())
        std::snprintf(text, sizeof text, "%.3f mm", inches * 25.4);
    else
        std::snprintf(text, sizeof text, "%.1f mil", inches * 1000);
    return text;
}

// A step below 0.0001 inch counts as no pecking. RefreshFinalCut, SpeedButtonFinalCutClick and
// FormClose share this test, so without a peck step the final cut can be neither edited nor stored
// as on.
bool PeckSet(const ToolRecord& tool) {
    return tool.PeckStep >= 0.0001;
}

// Runs a sub-editor on a copy; true (copy stored) after OK with changes.
bool RunSubEditor(QWidget* owner, SingleToolKind kind, ToolRecord& record, double reference) {
    EnterModal();
    bool stored = false;
    {
        // The inner scope destroys the sub-editor before LeaveModal, so the modal bracket covers
        // its whole life.
        TFormSingleTool sub(owner, kind, CutToolDialogStart::kCutTool, record, reference);
        sub.exec();
        if (sub.Ok() && sub.Changes() > 0) {
            record = sub.Record();
            stored = true;
        }
    }
    LeaveModal();
    return stored;
}

}  // namespace

// Returns true when the record was replaced. On false the record is untouched, though job values
// that the form writes by itself may still have changed.
bool ShowSingleToolDialog(QWidget* owner, SingleToolKind kind, ToolRecord& record, CutToolDialogStart start) {
    EnterModal();
    bool stored = false;
    {
        TFormSingleTool form(owner, kind, start, record, 0);
        form.exec();
        if (form.Ok() && form.Changes() > 0) {
            record = form.Record();
            stored = true;
        }
    }
    LeaveModal();
    return stored;
}

TFormSingleTool::TFormSingleTool(QWidget* owner, SingleToolKind kind, CutToolDialogStart start,
                                 const ToolRecord& record, double referenceDiameter)
    : QDialog(owner), kind_(kind), start_(start), reference_(referenceDiameter) {
    setObjectName("FormSingleTool");
    auto* layout = new QVBoxLayout(this);
    panel_ = new SingleToolPanel(this, false);
    layout->addWidget(panel_);
    JobToolSettings& job = GetToolStores().job;
    const bool featureOn = ProgramMainSettings().finalCutTool;

    // These defaults serve insulation, rub-out and the marking drill: milling types, the route
    // operation and the picture shown. The cutting and drill kinds replace all three.
    int operation = kOperationRoute;
    std::span<const ToolTypeRow> types = MillingTypeList();
    bool picture = true;
    switch (kind) {
        case SingleToolKind::kInsulation:
            setWindowTitle(TranslateText("[S241]", "Insulate tool"));
            break;
        case SingleToolKind::kRubOut:
            break;
        case SingleToolKind::kCut:
            setWindowTitle(TranslateText("[S242]", "Cutting tool"));
            types = CuttingTypeList(), operation = kOperationCut, picture = false;
            panel_->TipCombo()->hide();
            break;
        case SingleToolKind::kMarkingDrill:
            setWindowTitle(TranslateText("[S320]", "Marking drill tool"));
            panel_->FeedCombo()->setEnabled(false);
            break;
        case SingleToolKind::kDrillEntryPoint:
            setWindowTitle(TranslateText("[S321]", "Drill EP tool"));
            types = DrillTypeList(), operation = kOperationDrill, picture = false;
            panel_->FeedCombo()->setEnabled(false);
            break;
        case SingleToolKind::kFinalCut:
            setWindowTitle("Final Cutting Tool");
            types = CuttingTypeList(), operation = kOperationCut, picture = false;
            break;
    }
    SelectPassDepth(operation);
    panel_->Configure(types, operation);
    panel_->SetPictureShown(picture);
    // The dialog draws at 12.5 pixels per mil: room for a 20-mil tool.
    panel_->Picture()->setMinimumSize(560, 420);
    panel_->LoadRecord(record);
    // Only this handler sets ok_, so leaving by Esc or the close box keeps it false and the caller
    // drops the edited record.
    panel_->okClicked = [this] {
        ok_ = true;
        accept();
    };
    panel_->selectToolClicked = [this] {
        // The drill entry point editor passes the cutting tool's diameter, which
        // SpeedButtonDrillEPClick handed over as the reference. The cutting kinds pass the
        // diameter now in the panel, and the others pass 0.
        const double largest = kind_ == SingleToolKind::kDrillEntryPoint ? reference_
                               : EditsCuttingTool()                      ? panel_->Record().Diameter
                                                                         : 0;
        panel_->SelectToolFromTable(ToolTableFilterOf(kind_), largest);
    };

    // The final-cut feed rate row.
    auto* extras = new QGridLayout();
    layout->addLayout(extras);
    finalFeedOn_ = new QCheckBox(this);
    finalFeedOn_->setObjectName("TntCheckBoxFinalCutFeedRate");
    SetRateUnitCheckCaption(finalFeedOn_, "Final Cut Feed rate");
    finalFeed_ = new QComboBox(this);
    finalFeed_->setObjectName("ComboBoxFinalCutFeedRate");
    finalFeed_->setEditable(true);
    FillFeedRateCombo(finalFeed_, operation, false);
    FinalCutFeedSettings& feed = JobFinalCutFeed();
    finalFeedOn_->setChecked(feed.on);
    finalFeed_->setEnabled(feed.on);
    ShowFeedRateInCombo(finalFeed_, operation, feed.feedInchPerMin);
    extras->addWidget(finalFeedOn_, 0, 0);
    extras->addWidget(finalFeed_, 0, 1);
    // The clicked signal comes from the user and not from the setChecked call above. The switch
    // and the rate go straight into the job settings, so closing without OK does not undo them.
    connect(finalFeedOn_, &QCheckBox::clicked, this, [this](bool on) {
        JobFinalCutFeed().on = on;
        finalFeed_->setEnabled(on);
    });
    connect(finalFeed_, &QComboBox::currentTextChanged, this,
            [this] { ReadFeedRateCombo(finalFeed_, &JobFinalCutFeed().feedInchPerMin); });

    // Drill entry points (the cut tool's dialog only).
    drillEp_ = new QCheckBox("Drill Entry Points", this);
    drillEp_->setObjectName("TntCheckBoxDrillEP");
    drillEpButton_ = new QPushButton(this);
    drillEpButton_->setObjectName("TntSpeedButtonDrillEP");
    extras->addWidget(drillEp_, 1, 0);
    extras->addWidget(drillEpButton_, 1, 1);
    // The refresh may take the tick back at once, when the drill is wider than the cutting tool.
    connect(drillEp_, &QCheckBox::clicked, this, [this](bool on) {
        GetToolStores().job.cut.drillEnabled = on ? 1 : 0;
        RefreshDrillEp();
    });
    connect(drillEpButton_, &QPushButton::clicked, this, [this] { SpeedButtonDrillEPClick(); });

    // The final cutting tool panel.
    finalPanel_ = new QWidget(this);
    finalPanel_->setObjectName("PanelFinalCut");
    auto* finalLayout = new QGridLayout(finalPanel_);
    finalCut_ = new QCheckBox("Final Cutting Tool", finalPanel_);
    finalCut_->setObjectName("TntCheckBoxFinalCut");
    finalCutButton_ = new QPushButton(finalPanel_);
    finalCutButton_->setObjectName("TntSpeedButtonFinalCut");
    auto* passesLabel = new QLabel("Passes:", finalPanel_);
    passesLabel->setObjectName("TntLabelPasses");
    passes_ = new QComboBox(finalPanel_);
    passes_->setObjectName("ComboBoxPasses");
    for (int i = 1; i <= 16; ++i) passes_->addItem(QString::number(i));
    finalLayout->addWidget(finalCut_, 0, 0);
    finalLayout->addWidget(finalCutButton_, 0, 1);
    finalLayout->addWidget(passesLabel, 1, 0);
    finalLayout->addWidget(passes_, 1, 1);
    layout->addWidget(finalPanel_);
    connect(finalCut_, &QCheckBox::clicked, this, [this] { RefreshFinalCut(); });
    connect(finalCutButton_, &QPushButton::clicked, this, [this] { SpeedButtonFinalCutClick(); });

    const bool cut = kind == SingleToolKind::kCut;
    drillEp_->setVisible(cut);
    drillEpButton_->setVisible(cut);
    if (cut && featureOn) {
        finalCut_->setChecked(job.cut.finalCutEnabled != 0);
        // The combo box holds 1 to 16, so a stored count outside that range falls back to 1 before
        // it becomes an index.
        if (job.cut.finalCutPasses < 1 || job.cut.finalCutPasses > 16) job.cut.finalCutPasses = 1;
        passes_->setCurrentIndex(job.cut.finalCutPasses - 1);
        // A final cutting tool without a diameter starts as a copy of the cut tool.
        if (job.tools.finalCutTool.Diameter < 0.0001) job.tools.finalCutTool = job.tools.cutTool;
    }
    finalPanel_->setVisible(cut && featureOn);
    panel_->changed = [this] {
        RefreshDrillEp();
        RefreshFinalCut();
    };
    RefreshDrillEp();
    RefreshFinalCut();
    if (cut && start == CutToolDialogStart::kFinalCutTool) ApplyFinalCutOnlyView();
    // The event waits in the queue until exec() runs the event loop, so the sub-editor opens from
    // there and not from inside the constructor. Qt owns the posted event and deletes it.
    if (cut && start == CutToolDialogStart::kDrillEntryPointTool)
        QCoreApplication::postEvent(this, new QEvent(kSingleToolInit));
    ApplyFormLook(this);
}

bool TFormSingleTool::EditsCuttingTool() const {
    return kind_ == SingleToolKind::kCut || kind_ == SingleToolKind::kFinalCut;
}

// Adds the changes made outside the panel, so that OK counts even if the panel's own record was
// not edited.
int TFormSingleTool::Changes() const {
    return panel_->Changes() + extraChanges_;
}

const ToolRecord& TFormSingleTool::Record() const {
    return panel_->Record();
}

void TFormSingleTool::ApplyFinalCutOnlyView() {
    finalPanel_->hide();
    panel_->PeckCombo()->setEnabled(false);
    panel_->DepthCombo()->setEnabled(false);
}

void TFormSingleTool::RefreshDrillEp() {
    // isVisibleTo(this) answers as if the dialog were already on screen. Plain isVisible() would
    // be false during the constructor's call, and the first refresh would be skipped.
    if (!EditsCuttingTool() || start_ == CutToolDialogStart::kFinalCutTool || !drillEp_->isVisibleTo(this)) return;
    JobToolSettings& job = GetToolStores().job;
    drillEpButton_->setText(QString::fromStdString(DiameterCaption(job.tools.drillEpTool.Diameter)));
    // The drill must not be wider than the cutting tool. With a 0.030 inch cutter and a 0.040 inch
    // drill, 0.0301 < 0.040 turns the entry points off and counts a change; equal diameters pass
    // thanks to the 0.0001 margin.
    if (job.cut.drillEnabled && panel_->Record().Diameter + 0.0001 < job.tools.drillEpTool.Diameter) {
        job.cut.drillEnabled = 0;
        ++extraChanges_;
    }
    drillEp_->setChecked(job.cut.drillEnabled != 0);
    drillEp_->setEnabled(true);
    drillEpButton_->setEnabled(job.cut.drillEnabled != 0);
}

void TFormSingleTool::RefreshFinalCut() {
    if (!finalPanel_->isVisibleTo(this)) return;
    const bool peck = PeckSet(panel_->Record());
    finalCut_->setEnabled(peck);
    // Disabling the check box keeps its tick, so a final cut chosen earlier comes back when a peck
    // step is set again.
    const bool on = finalCut_->isChecked() && peck;
    finalCutButton_->setText(QString::fromStdString(DiameterCaption(GetToolStores().job.tools.finalCutTool.Diameter)));
    finalCutButton_->setEnabled(on);
    passes_->setEnabled(on);
}

// Edits a copy, which reaches the job only if the sub-editor stored it. The refresh must follow,
// because a newly chosen drill may be too wide for the present cutting tool.
void TFormSingleTool::SpeedButtonDrillEPClick() {
    JobToolSettings& job = GetToolStores().job;
    ToolRecord copy = job.tools.drillEpTool;
    if (RunSubEditor(this, SingleToolKind::kDrillEntryPoint, copy, panel_->Record().Diameter))
        job.tools.drillEpTool = copy;
    ++extraChanges_;
    RefreshDrillEp();
}

void TFormSingleTool::SpeedButtonFinalCutClick() {
    if (!PeckSet(panel_->Record())) return;
    JobToolSettings& job = GetToolStores().job;
    ToolRecord copy = job.tools.finalCutTool;
    if (RunSubEditor(this, SingleToolKind::kFinalCut, copy, panel_->Record().Diameter)) job.tools.finalCutTool = copy;
    ++extraChanges_;
    RefreshFinalCut();
}

bool TFormSingleTool::event(QEvent* e) {
    if (e->type() == kSingleToolInit) {
        SpeedButtonDrillEPClick();
        return true;
    }
    return QDialog::event(e);
}

// accept() and reject() both end here, so the job values are stored whether the user confirms or
// cancels.
void TFormSingleTool::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFormSingleTool::FormClose() {
    // Guards against a second run if done() is called again.
    if (closed_) return;
    closed_ = true;
    if (!EditsCuttingTool() || start_ == CutToolDialogStart::kFinalCutTool || !ProgramMainSettings().finalCutTool)
        return;
    JobToolSettings& job = GetToolStores().job;
    // Index 0 means one pass. The peck test is repeated here because a disabled check box may
    // still be ticked.
    job.cut.finalCutPasses = passes_->currentIndex() + 1;
    job.cut.finalCutEnabled = finalCut_->isChecked() && PeckSet(panel_->Record()) && job.cut.finalCutPasses > 0 &&
                                      job.tools.finalCutTool.Diameter > 0.0001
                                  ? 1
                                  : 0;
}
