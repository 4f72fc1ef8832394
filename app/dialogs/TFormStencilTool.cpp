/*
 * Runs the modal editor for the stencil tool and draws a cross-section of the cut it makes. The
 * form works on its own copy, tool_: change handlers read the controls into it, Recompute derives
 * the penetration depth, and RefreshDrawing asks for a repaint. ShowAll goes the other way, from
 * tool_ to the controls, with updating_ raised so that the handlers ignore text set by the
 * program. Tip, offset and thickness also live in the program settings, and the thickness is
 * written there during editing. ShowStencilToolDialog copies the tool back only after OK with at
 * least one change.
 */
#include "app/dialogs/TFormStencilTool.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTabWidget>
#include <QToolButton>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>

#include "app/core/Length.h"
#include "app/core/ModalBrackets.h"
#include "app/core/StandardToolDiameters.h"
#include "app/core/TextRewrites.h"
#include "app/core/ToolTableRows.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/TFormToolTable.h"
#include "app/dialogs/ToolTexts.h"
#include "app/dialogs/ValueLists.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ToolParameters.h"

namespace {

// Marks the V-shaped types. Their low byte is the full tip angle in degrees: 0x8003C is the flag
// plus 0x3C, which is 60 for V60.
constexpr int32_t kVFlag = 0x80000;
constexpr int kToolTableStencilMode = 32;
// The stencil tool's tip allowance in the penetration depth (inches).
constexpr double kStencilTipAllowanceInch = 0.01;

struct StencilToolType {
    const char* name;
    int32_t type;
};
// The row number is also the item index in ComboBoxType, so the box must be filled in this order
// and without gaps.
constexpr StencilToolType kTypes[] = {
    {"Stub End Mill", 0x10000}, {"V10", 0x8000A},  {"V15", 0x8000F},         {"V20", 0x80014}, {"V30", 0x8001E},
    {"V40", 0x80028},           {"V45", 0x8002D},  {"V60", 0x8003C},         {"V90", 0x8005A}, {"V100", 0x80064},
    {"V108", 0x8006C},          {"V120", 0x80078}, {"Router bit", 0x100000},
};

bool IsV(int32_t type) {
    return (type & kVFlag) != 0;
}

// A format with one conversion may be used although b is always passed, since snprintf ignores
// surplus arguments.
std::string Printed(const char* format, double a, double b = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Rounds to the nearest multiple of step, halves upwards. For 12.37 and 0.1 that is floor(123.7 +
// 0.5) = 124 steps, or 12.4.
double Rounded(double value, double step) {
    return std::floor(value / step + 0.5) * step;
}

// "%.3f mm (%.1f)" of millimetres and mils, or the inches / mils alone.
std::string LengthText(double inches, bool metric, const char* inchFormat, double inchFactor, double inchStep) {
    // With 0.125 inch this gives "3.175 mm (125.0)". The inch display depends on the caller: the
    // diameter uses "%.4f" with factor 1 and reads "0.1250", while the depth uses "%.1f" with
    // factor 1000 and reads "125.0".
    if (metric) return Printed("%.3f mm (%.1f)", Rounded(inches * 25.4, 0.001), Rounded(inches * 1000, 0.1));
    return Printed(inchFormat, Rounded(inches * inchFactor, inchStep));
}

// A widget whose painting is a callback, so the form can draw in its own method without another
// widget class.
class PaintBox : public QWidget {
public:
    PaintBox(QWidget* parent, const char* name, std::function<void(QWidget&)> paint)
        : QWidget(parent), paint_(std::move(paint)) {
        setObjectName(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // PaintBoxTH is created with a null callback, and calling an empty std::function would
        // throw.
        if (paint_) paint_(*this);
    }

private:
    std::function<void(QWidget&)> paint_;
};

QLabel* Label(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    SetComponentKind(label, "TTntLabel");
    return label;
}

QComboBox* Combo(QWidget* parent, const char* name, bool editable) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(editable);
    box->setMinimumWidth(140);
    box->setMaxVisibleItems(20);
    SetComponentKind(box, "TTntComboBox");
    return box;
}

QToolButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setMinimumSize(100, 28);
    SetComponentKind(button, "TTntSpeedButton");
    return button;
}

// A red dimension line with arrow heads at both ends and its label.
void DimensionArrow(QPainter& p, QPointF a, QPointF b, const QString& label, QPointF labelAt) {
    p.setPen(QPen(Qt::red, 1));
    p.drawLine(a, b);
    // u is the unit vector from a to b and n is perpendicular to it. Each head starts at its tip
    // and runs 6 pixels back along the line, 3 pixels to either side. Equal end points draw no
    // heads, as the division by length would fail.
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    if (length > 0) {
        const QPointF u = d / length, n(-u.y(), u.x());
        for (const auto& [tip, dir] : {std::pair{a, u}, std::pair{b, -u}}) {
            const QPointF head[3] = {tip, tip + dir * 6 + n * 3, tip + dir * 6 - n * 3};
            p.setBrush(Qt::red);
            p.drawPolygon(head, 3);
        }
    }
    p.setPen(Qt::red);
    p.drawText(labelAt, label);
}

}  // namespace

// Arguments and result are in mils. Only the drawing uses this, through DrawnDepthMil, while the
// stored depth comes from StencilPenetrationDepth.
double StencilCutDepthMil(double dMil, double tMil, int32_t type, double mMil) {
    return ToolDepthForCutWidth(dMil, tMil, type, mMil, 0.01);
}

// Diameter and tip come in as inches, the thickness as mils, and the result is in inches as PDZ
// needs it. The first term is the sheet itself: a thickness of 6 mils contributes 0.006 inch.
double StencilPenetrationDepth(double diameterInch, double tipInch, int32_t type, double mMil) {
    return 0.001 * mMil + 0.001 * ToolDepthForCutWidth(diameterInch * 1000, tipInch * 1000, type, 0.001 * mMil,
                                                       kStencilTipAllowanceInch);
}

// A depth of 6 mils reads " Z = 0.152 mm (6.0 mil) " on a metric display and " Z = 6.0 mil "
// otherwise.
std::string StencilDepthCaption(double zMil, bool metric) {
    if (metric) return Printed(" Z = %.3f mm (%.1f mil) ", Rounded(zMil * 0.0254, 0.001), Rounded(zMil, 0.1));
    return Printed(" Z = %.1f mil ", Rounded(zMil, 0.1));
}

// A false result leaves the tool as it was. The thickness in the program settings may have changed
// all the same, because Recompute stores it during editing.
bool ShowStencilToolDialog(QWidget* owner, ToolRecord& tool, const StencilFeature& narrowest) {
    EnterModal();
    bool returned = false;
    {
        TFormStencilTool form(owner, tool, narrowest);
        form.exec();
        // The result is read before the inner scope destroys the form, and LeaveModal follows once
        // the form is gone.
        returned = form.Accepted() && form.Changes() > 0;
        if (returned) tool = form.Tool();
    }
    LeaveModal();
    return returned;
}

TFormStencilTool::TFormStencilTool(QWidget* owner, const ToolRecord& tool, const StencilFeature& narrowest)
    : QDialog(owner), tool_(tool) {
    const double smallestFeatureInch = narrowest.widthInch;
    setObjectName("FormStencilTool");
    const bool metric = DisplayIsMetric();
    SelectPassDepth(kOperationStencil);
    ++updating_;

    TntPageControlType = new QTabWidget(this);
    TntPageControlType->setObjectName("TntPageControlType");
    auto* stencil = new QWidget;
    stencil->setObjectName("TabSheetStencil");
    auto* dispenser = new QWidget;
    dispenser->setObjectName("TabSheetDispenser");
    TntPageControlType->addTab(stencil, "Stencil");
    TntPageControlType->addTab(dispenser, "Dispenser");
    auto* dispenserGrid = new QGridLayout(dispenser);
    dispenserGrid->addWidget(
        Label(dispenser, "TntLabelDispenser",
              TranslateText("[S510]", "The dispenser settings are available in CNC mode ('Dispenser Setup' window)")
                  .toUtf8()
                  .constData()),
        0, 0);
    dispenserGrid->addWidget(Button(dispenser, "TntSpeedButton1", "&OK"), 1, 0);
    // The Dispenser page stays in the tab widget but is hidden, so the Stencil page is the one in
    // use.
    TntPageControlType->setTabVisible(1, false);
    TntPageControlType->setCurrentIndex(0);
    auto* outer = new QGridLayout(this);
    outer->addWidget(TntPageControlType);

    auto* grid = new QGridLayout(stencil);
    int row = 0;
    // Each call takes the next grid row, so the order of the calls below is the order on screen.
    auto add = [&](QLabel* label, QWidget* field) {
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row++, 1);
    };
    ComboBoxType = Combo(stencil, "ComboBoxType", false);
    ComboBoxDiameter = Combo(stencil, "ComboBoxDiameter", true);
    ComboBoxT = Combo(stencil, "ComboBoxT", true);
    ComboBoxF = Combo(stencil, "ComboBoxF", true);
    ComboBoxM = Combo(stencil, "ComboBoxM", true);
    ComboBoxPenetrationDepth = Combo(stencil, "ComboBoxPenetrationDepth", true);
    ComboBoxPeckStep = Combo(stencil, "ComboBoxPeckStep", true);
    ComboBoxFeedRate = Combo(stencil, "ComboBoxFeedRate", true);
    ComboBoxPlungeRate = Combo(stencil, "ComboBoxPlungeRate", true);
    ComboBoxSpeedRPM = Combo(stencil, "ComboBoxSpeedRPM", true);
    EditComment = new QLineEdit(stencil);
    EditComment->setObjectName("EditComment");
    EditComment->setMaxLength(255);
    SetComponentKind(EditComment, "TTntEdit");
    QLabel* labelD = Label(stencil, "TntLabelD", "Diameter (d)");
    QLabel* labelTT = Label(stencil, "TntLabelTT", "tool tip (t)");
    QLabel* labelTO = Label(stencil, "TntLabelTO", "tool offset (f)");
    QLabel* labelST = Label(stencil, "TntLabelST", "Stencil thickness (m)");
    QLabel* labelDepth = Label(stencil, "TntLabelPenetrationDepth", "Penetration Depth");
    QLabel* labelPeck = Label(stencil, "TntLabelPeckStep", "Peck step");
    QLabel* labelFR = Label(stencil, "TntLabelFR", "Feed rate");
    QLabel* labelPR = Label(stencil, "TntLabelPR", "Plunge rate");
    add(Label(stencil, "TntLabelType", "Type:"), ComboBoxType);
    add(labelD, ComboBoxDiameter);
    add(labelTT, ComboBoxT);
    add(labelTO, ComboBoxF);
    add(labelST, ComboBoxM);
    add(labelDepth, ComboBoxPenetrationDepth);
    add(labelPeck, ComboBoxPeckStep);
    add(labelFR, ComboBoxFeedRate);
    add(labelPR, ComboBoxPlungeRate);
    add(Label(stencil, "TntLabelSpeed", "Speed [RPM]:"), ComboBoxSpeedRPM);
    add(Label(stencil, "TntLabelComment", "Comment:"), EditComment);
    TntSpeedButtonSelect = Button(stencil, "TntSpeedButtonSelect", "Select Tool");
    TntSpeedButtonSelectATC = Button(stencil, "TntSpeedButtonSelectATC", "Select Tool ATC");
    TntSpeedButtonOK = Button(stencil, "TntSpeedButtonOK", "&OK");
    grid->addWidget(TntSpeedButtonSelect, row, 0);
    grid->addWidget(TntSpeedButtonOK, row++, 1);
    grid->addWidget(TntSpeedButtonSelectATC, row++, 0);
    PaintBoxStencilTool =
        new PaintBox(stencil, "PaintBoxStencilTool", [this](QWidget& box) { PaintCrossSection(box); });
    PaintBoxStencilTool->setMinimumSize(420, 360);
    PaintBoxTH = new PaintBox(stencil, "PaintBoxTH", nullptr);
    PaintBoxTH->setFixedSize(30, 30);
    // By now row holds the number of rows used, so the drawing spans all of them in the third
    // column and the small box lands just underneath.
    grid->addWidget(PaintBoxStencilTool, 0, 2, row, 1);
    grid->addWidget(PaintBoxTH, row, 2);

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    setWindowTitle("Stencil tool");
    if (metric) {
        for (auto [label, caption] : {std::pair{labelD, "Diameter (d)"},
                                      {labelTT, "tool tip (t)"},
                                      {labelDepth, "Penetration Depth"},
                                      {labelST, "Stencil thickness (m)"},
                                      {labelTO, "tool offset (f)"},
                                      {labelPeck, "Peck step"}})
            SetLengthUnitCaption(label, caption);
    } else {
        // The depth is shown in mils, so its caption says so.
        SetLengthUnitCaption(labelD, "Diameter (d)");
        for (auto [label, caption] : {std::pair{labelDepth, "Penetration Depth"},
                                      {labelTT, "tool tip (t)"},
                                      {labelST, "Stencil thickness (m)"},
                                      {labelTO, "tool offset (f)"},
                                      {labelPeck, "Peck step"}})
            SetSmallLengthUnitCaption(label, caption);
    }
    SetRateUnitCaption(labelFR, "Feed rate");
    SetRateUnitCaption(labelPR, "Plunge rate");

    TntSpeedButtonSelectATC->hide();
    const MainSettings& settings = ProgramMainSettings();
    // The tip comes from the program settings, so the ToolTip of the record passed in is
    // overwritten at once.
    tool_.ToolTip = settings.stencilToolTipMil * 0.001;
    for (const StencilToolType& type : kTypes) ComboBoxType->addItem(type.name);
    FillFeedRateCombo(ComboBoxFeedRate, kOperationStencil, false);
    FillPlungeRateCombo(ComboBoxPlungeRate, kOperationStencil, false);
    FillSpindleSpeedCombo(ComboBoxSpeedRPM, kOperationStencil, false);
    // Adding the first item to an empty combo box also selects it. The lists are therefore filled
    // before ShowAll, which then puts the tool's own values in place.
    for (const StandardDiameter& entry : StandardDiameters(metric)) ComboBoxDiameter->addItem(entry.name);
    const double profileDepth = GetPenetrationDepth(kOperationStencil);
    // Offers the operation's depth as a list entry in parentheses: 0.006 inch appears as "(6.0)",
    // or as "(0.152 mm)" on a metric display.
    ComboBoxPenetrationDepth->addItem(QString::fromStdString(metric ? Printed("(%.3f mm)", profileDepth * 25.4)
                                                                    : Printed("(%.1f)", profileDepth * 1000)));
    FillPeckStepCombo(ComboBoxPeckStep, kOperationStencil, false);
    // ShowAll does not touch the offset and thickness boxes, as the tool record is not their
    // source. What they show at the start comes from these calls.
    FillStencilToolOffsetCombo(ComboBoxF, settings.stencilOffsetMil);
    FillStencilToolTipCombo(ComboBoxT, settings.stencilToolTipMil);
    FillStencilThicknessCombo(ComboBoxM, settings.stencilThicknessMil);

    // The window title names the largest usable diameter, 0.0002 inch below the narrowest feature:
    // 0.0102 inch gives 10.0 mil or 0.254 mm. A width of zero, or one too small to leave anything,
    // adds no limit.
    if (smallestFeatureInch > 0.0002) {
        const double x = smallestFeatureInch - 0.0002;
        const QString limit =
            metric ? TranslateText("[S641]", "Max. stencil tool diameter: %.3f mm / %.1f mil")
                         .asprintf(TranslateText("[S641]", "Max. stencil tool diameter: %.3f mm / %.1f mil")
                                       .toUtf8()
                                       .constData(),
                                   x * 25.4, x * 1000)
                   : QString::asprintf(
                         TranslateText("[S642]", "Max. stencil tool diameter: %.1f mil / %.3f mm").toUtf8().constData(),
                         x * 1000, x * 25.4);
        const QString place = narrowest.place.empty() ? QString() : ", " + QString::fromStdString(narrowest.place);
        // The three-argument form of arg() replaces all the markers in one pass, so a percent sign
        // in the place name is not taken for another marker.
        setWindowTitle(QStringLiteral("%1   (%2%3)").arg(windowTitle(), limit, place));
    }
    ShowAll();
    --updating_;
    // The counter is cleared before the depth is computed. A tool that arrives without a depth
    // therefore opens with one change, and a plain OK is enough to hand the computed depth back.
    changes_ = 0;
    if (tool_.PDZ == 0.0) Recompute();
    RefreshDrawing();

    // The signals are connected after the first fill, so opening the dialog does not run the
    // handlers. From here on updating_ keeps them quiet whenever the form sets the text itself.
    connect(ComboBoxType, &QComboBox::currentTextChanged, this, [this] { ComboBoxTypeChange(); });
    connect(ComboBoxDiameter, &QComboBox::editTextChanged, this, [this] { ComboBoxDiameterChange(); });
    connect(ComboBoxT, &QComboBox::editTextChanged, this, [this] { ComboBoxTChange(); });
    connect(ComboBoxM, &QComboBox::editTextChanged, this, [this] { ComboBoxMChange(); });
    connect(ComboBoxF, &QComboBox::editTextChanged, this, [this] { ComboBoxFChange(); });
    connect(ComboBoxPenetrationDepth, &QComboBox::editTextChanged, this, [this] { ComboBoxPenetrationDepthChange(); });
    for (QComboBox* box : {ComboBoxFeedRate, ComboBoxPlungeRate, ComboBoxSpeedRPM, ComboBoxPeckStep})
        connect(box, &QComboBox::editTextChanged, this, [this] { OtherValueChange(); });
    connect(EditComment, &QLineEdit::textChanged, this, [this] { EditCommentChange(); });
    connect(TntSpeedButtonSelect, &QToolButton::clicked, this, [this] { TntSpeedButtonSelectClick(); });
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
    // The button was created without being kept in a variable, so it is found by its object name.
    // Renaming it there would make this lookup return null.
    connect(dispenser->findChild<QToolButton*>("TntSpeedButton1"), &QToolButton::clicked, this,
            [this] { TntSpeedButtonOKClick(); });
}

// Turns the number shown into mils for either display: 0.1524 mm divided by 25.4 and multiplied by
// 1000 is 6, while an inch display already shows mils.
double TFormStencilTool::ReadMils(const QComboBox* box) const {
    const double number = ReadComboDouble(box);
    return DisplayIsMetric() ? number * Length::kInchPerMm * 1000 : number;
}

void TFormStencilTool::ShowAll() {
    // updating_ is a counter because ShowTip and ShowDepth raise and lower it as well. With a
    // plain flag the inner calls would clear it, and setting the peck step below would run
    // OtherValueChange.
    ++updating_;
    const bool metric = DisplayIsMetric();
    // A type that is not in the table leaves the selection as it is, and the next Recompute then
    // stores the selected type in the tool.
    for (int i = 0; i < ComboBoxType->count(); ++i)
        if (kTypes[i].type == tool_.Type) ComboBoxType->setCurrentIndex(i);
    ShowFeedRateInCombo(ComboBoxFeedRate, kOperationStencil, tool_.FeedRate);
    ShowPlungeRateInCombo(ComboBoxPlungeRate, kOperationStencil, tool_.PlungeRate);
    ShowSpindleSpeedInCombo(ComboBoxSpeedRPM, tool_.speed);
    ComboBoxDiameter->setEditText(QString::fromStdString(LengthText(tool_.Diameter, metric, "%.4f", 1, 0.0001)));
    // The comment is copied and its last byte forced to zero, so that a field filled to the end
    // without a terminator is not read past its bounds.
    char comment[sizeof tool_.Comment];
    std::memcpy(comment, tool_.Comment, sizeof comment);
    comment[sizeof comment - 1] = '\0';
    EditComment->setText(QString::fromLatin1(ParenthesesToSpaces(comment)));
    ShowTip();
    ShowDepth();
    ShowPeckStepInCombo(ComboBoxPeckStep, kOperationStencil, tool_.PeckStep);
    --updating_;
}

void TFormStencilTool::ShowTip() {
    ++updating_;
    const bool metric = DisplayIsMetric();
    ComboBoxT->setEditText(QString::fromStdString(metric ? Printed("%.3f", Rounded(tool_.ToolTip * 25.4, 0.001))
                                                         : Printed("%.1f", Rounded(tool_.ToolTip * 1000, 0.1))));
    // Only V types let the user edit the tip; for the others the value is shown but locked.
    ComboBoxT->setEnabled(IsV(tool_.Type));
    --updating_;
}

void TFormStencilTool::ShowDepth() {
    ++updating_;
    ComboBoxPenetrationDepth->setEditText(
        QString::fromStdString(LengthText(tool_.PDZ, DisplayIsMetric(), "%.1f", 1000, 0.1)));
    --updating_;
}

// Rebuilds the depth from the controls, not from tool_ alone, so the controls must be up to date
// before the call. It replaces any depth typed by hand and stores the thickness in the program
// settings straight away, where it stays even if the dialog is cancelled.
void TFormStencilTool::Recompute() {
    const double m = ReadMils(ComboBoxM);
    ProgramMainSettings().stencilThicknessMil = m;
    tool_.Diameter = ReadTypedDiameter(ComboBoxDiameter->currentText().toStdString(), DisplayIsMetric(),
                                       StandardDiameters(DisplayIsMetric()));
    // The index is -1 when nothing is selected, and max() turns that into the first type.
    tool_.Type = kTypes[std::max(0, ComboBoxType->currentIndex())].type;
    tool_.PDZ = StencilPenetrationDepth(tool_.Diameter, tool_.ToolTip, tool_.Type, m);
    ShowDepth();
    // Callers that also count a change add two for one edit. That does no harm, since only a count
    // above zero matters.
    ++changes_;
}

void TFormStencilTool::RefreshDrawing() {
    ComboBoxT->setEnabled(IsV(tool_.Type));
    PaintBoxStencilTool->update();
    PaintBoxTH->update();
}

void TFormStencilTool::ComboBoxTypeChange() {
    if (updating_) return;
    // The type is stored first, because ShowTip decides from it whether the tip box is enabled.
    tool_.Type = kTypes[std::max(0, ComboBoxType->currentIndex())].type;
    ShowTip();
    Recompute();
    RefreshDrawing();
    ++changes_;
}

void TFormStencilTool::ComboBoxDiameterChange() {
    if (updating_) return;
    tool_.Diameter = ReadTypedDiameter(ComboBoxDiameter->currentText().toStdString(), DisplayIsMetric(),
                                       StandardDiameters(DisplayIsMetric()));
    Recompute();
    RefreshDrawing();
    ++changes_;
}

void TFormStencilTool::ComboBoxTChange() {
    if (updating_) return;
    // The tip is kept in inches, while the box shows millimetres or mils.
    double tip = ReadComboDouble(ComboBoxT) * (DisplayIsMetric() ? Length::kInchPerMm : 0.001);
    bool clamped = false;
    // The tip must stay 0.00005 inch below the diameter: for 0.0100 inch the limit is 0.00995. The
    // test against zero has to come second, since a diameter of zero makes this limit negative.
    if (tip >= tool_.Diameter - 0.00005) {
        tip = tool_.Diameter - 0.00005;
        clamped = true;
    }
    if (tip < 0) {
        tip = 0;
        clamped = true;
    }
    tool_.ToolTip = tip;
    // The box is rewritten only when the value was limited; otherwise the text would change under
    // the user's hands while typing.
    if (clamped) ShowTip();
    Recompute();
    RefreshDrawing();
    ++changes_;
}

void TFormStencilTool::ComboBoxMChange() {
    if (updating_) return;
    // Recompute reads the thickness itself and counts the change.
    Recompute();
    RefreshDrawing();
}

void TFormStencilTool::ComboBoxFChange() {
    if (updating_) return;
    // The offset is not part of the tool record and does not affect the depth, so only the drawing
    // follows. It is stored, and counted as a change, on OK.
    RefreshDrawing();
}

void TFormStencilTool::ComboBoxPenetrationDepthChange() {
    if (updating_) return;
    // A typed depth lasts until the type, diameter, tip or thickness changes, as each of those
    // runs Recompute. The drawing is left alone because it works out its own depth.
    tool_.PDZ = DepthFromDisplayUnits(ReadComboDouble(ComboBoxPenetrationDepth), DisplayIsMetric());
    ++changes_;
}

void TFormStencilTool::OtherValueChange() {
    if (updating_) return;
    // One handler serves all four boxes and reads them all again, whichever one changed.
    ReadFeedRateCombo(ComboBoxFeedRate, &tool_.FeedRate);
    ReadPlungeRateCombo(ComboBoxPlungeRate, &tool_.PlungeRate);
    ReadSpindleSpeedCombo(ComboBoxSpeedRPM, &tool_.speed);
    ReadPeckStepCombo(ComboBoxPeckStep, &tool_.PeckStep);
    ++changes_;
}

void TFormStencilTool::EditCommentChange() {
    if (updating_) return;
    // The record's comment is adjusted after the copy while the edit field keeps the typed text,
    // so the handler does not trigger itself.
    CopyCommentText(tool_.Comment, EditComment->text().toLatin1().toStdString());
    ParenthesesToSpaces(tool_.Comment);
    ++changes_;
}

void TFormStencilTool::TntSpeedButtonSelectClick() {
    // The table works on a copy, so cancelling it changes nothing here.
    ToolRecord choice = tool_;
    if (!ShowToolTableDialog(this, kToolTableStencilMode, &choice, 0, nullptr)) return;
    const double previousDiameter = tool_.Diameter;
    tool_ = choice;
    // A chosen tool whose diameter lies below the mtdsMil setting, given in mils, keeps the
    // diameter that was in use before.
    if (choice.Diameter < ProgramMainSettings().mtdsMil * 0.001) tool_.Diameter = previousDiameter;
    ProgramMainSettings().stencilToolTipMil = tool_.ToolTip * 1000;
    // ShowAll must come before Recompute, which reads diameter and type back from the controls. In
    // the reverse order the previous tool's values would overwrite the chosen ones. The depth that
    // came with the choice is replaced by the computed one.
    ShowAll();
    Recompute();
    RefreshDrawing();
    ++changes_;
}

void TFormStencilTool::TntSpeedButtonOKClick() {
    // close() ends the dialog as rejected, so ShowStencilToolDialog asks accepted_ instead of the
    // result of exec().
    accepted_ = true;
    MainSettings& settings = ProgramMainSettings();
    const double offset = ReadMils(ComboBoxF);
    // The offset lives in the settings alone, so a new one has to be counted here or the caller
    // would be told that nothing changed.
    if (offset != settings.stencilOffsetMil) ++changes_;
    settings.stencilOffsetMil = offset;
    settings.stencilThicknessMil = ReadMils(ComboBoxM);
    settings.stencilToolTipMil = ReadMils(ComboBoxT);
    tool_.ToolTip = settings.stencilToolTipMil * 0.001;
    close();
}

double TFormStencilTool::DrawnDepthMil() const {
    return StencilCutDepthMil(tool_.Diameter * 1000, ReadMils(ComboBoxT), tool_.Type, ReadMils(ComboBoxM));
}

// The cross-section in mils at k pixels a mil: the sheet from a third of the
// box's height, the aperture's edge a third across it, the cut f right of
// the edge, the tool over the cut and the dimensions in red.
void TFormStencilTool::PaintCrossSection(QWidget& box) {
    QPainter p(&box);
    p.fillRect(box.rect(), box.palette().window());
    p.setRenderHint(QPainter::Antialiasing);
    const bool metric = DisplayIsMetric();
    // A thickness of at least 1 mil keeps the sheet visible when the box is empty or zero.
    const double m = std::max(1.0, ReadMils(ComboBoxM)), t = ReadMils(ComboBoxT), f = ReadMils(ComboBoxF);
    const double d = tool_.Diameter * 1000;
    const bool v = IsV(tool_.Type);
    const double z = DrawnDepthMil();
    const double angle = v ? (tool_.Type & 0xFF) : 90.0;
    // Up to 8 mils the scale is fixed, so a 6 mil sheet is 75 pixels high. Thicker sheets shrink
    // the scale to keep that height: 10 mils gives 7.5 pixels a mil, again 75 pixels.
    const double k = m > 8 ? 12.5 * 6 / m : 12.5;
    const double w = box.width(), h = box.height();
    const double top = h / 3, bottom = top + m * k, left = 5, right = w - 5;
    const double edge = left + (right - left) / 3;
    const QColor sheet(0x90, 0x78, 0x00);  // the colour word 0x7890

    p.fillRect(QRectF(left, top, edge - left, bottom - top), sheet);
    p.setPen(QPen(sheet, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(edge, top, right - edge, bottom - top));
    p.fillRect(QRectF(edge, top, right - edge, bottom - top), QBrush(Qt::white, Qt::BDiagPattern));
    p.drawLine(QPointF(edge, top), QPointF(edge, bottom));

    // cutLeft and cutRight are one tool diameter apart, and a V tool is centred between them.
    const double cutLeft = edge + f * k, cutRight = cutLeft + d * k, centre = (cutLeft + cutRight) / 2;
    const double tipY = top + z * k;
    QPainterPath toolPath, outline;
    if (v) {
        // This is the tangent of half the tip angle. For V60 with a 5 mil tip it is tan 30° =
        // 0.577, so the flanks reach the 15.625 mil shank (15.625 - 5) / 2 / 0.577 = 9.2 mils
        // above the tip.
        const double half = std::tan(angle * std::numbers::pi / 360);
        const double shank = angle > 90.0001 ? 31.25 : 15.625;
        const double shankRise = half > 0 ? (shank - t) / 2 / half : 0;  // mils above the tip
        const double shankY = tipY - shankRise * k;
        // Vertical positions grow downwards, so the smaller value is the higher one. The shaft
        // ends 20 pixels above both the sheet and the flanks.
        const double shaftTop = std::min(shankY, top) - 20;
        toolPath.moveTo(centre - t * k / 2, tipY);
        toolPath.lineTo(centre + t * k / 2, tipY);
        toolPath.lineTo(centre + shank * k / 2, shankY);
        toolPath.lineTo(centre + shank * k / 2, shaftTop);
        toolPath.lineTo(centre - shank * k / 2, shaftTop);
        toolPath.lineTo(centre - shank * k / 2, shankY);
        toolPath.closeSubpath();
        // The outline is left open and leaves out the shaft, so the thick blue line marks the tip
        // and flanks only.
        outline.moveTo(centre - shank * k / 2, shankY);
        outline.lineTo(centre - t * k / 2, tipY);
        outline.lineTo(centre + t * k / 2, tipY);
        outline.lineTo(centre + shank * k / 2, shankY);
    } else {
        // A straight tool is a rectangle from 20 pixels above the sheet down to the tip, and its
        // outline starts at the sheet's surface.
        toolPath.addRect(QRectF(cutLeft, top - 20, cutRight - cutLeft, tipY - top + 20));
        outline.moveTo(cutLeft, top);
        outline.lineTo(cutLeft, tipY);
        outline.lineTo(cutRight, tipY);
        outline.lineTo(cutRight, top);
    }
    p.setPen(QPen(QColor(0, 0, 128), 1));
    p.setBrush(QBrush(QColor(0, 0, 128), Qt::DiagCrossPattern));
    p.drawPath(toolPath);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::blue, 2));
    p.drawPath(outline);
    p.setPen(QPen(Qt::green, 3));
    // The green line marks the full width d on the lower face of the sheet.
    p.drawLine(QPointF(cutLeft, bottom), QPointF(cutRight, bottom));

    auto text = [&](const char* label, double mils) {
        return QString::fromStdString(FormatLabeledLength(label, mils, metric));
    };
    // Taken from the lower of the sheet and the tip, so the dimension below clears both.
    const double below = std::max(bottom, tipY) + 18;
    if (v)
        DimensionArrow(p, {centre - t * k / 2, tipY + 8}, {centre + t * k / 2, tipY + 8}, text("t", t),
                       {centre + t * k / 2 + 6, tipY + 14});
    else
        DimensionArrow(p, {cutLeft, tipY + 8}, {cutRight, tipY + 8}, text("d", d), {cutRight + 6, tipY + 14});
    DimensionArrow(p, {edge, below + 12}, {cutLeft, below + 12}, text("f", f), {cutLeft + 6, below + 16});
    if (v) {
        // For a V tool the t arrow takes the place under the tip, so d moves above the shaft.
        const double above = toolPath.boundingRect().top() - 10;
        DimensionArrow(p, {cutLeft, above}, {cutRight, above}, text("d", d), {cutRight + 6, above + 4});
    }
    // Z is measured from the sheet's upper face to the tip. The arrow stands 40 pixels right of
    // the cut, or of a point 16 pixels from the centre when the cut is narrower.
    const double zx = std::max(cutRight, centre + 16.0) + 40;
    DimensionArrow(p, {zx, top}, {zx, tipY}, text("Z", z), {zx + 6, (top + tipY) / 2});
    const double mx = left + (edge - left) / 3;
    DimensionArrow(p, {mx, top}, {mx, bottom}, text("m", m), {mx + 6, bottom + 14});

    p.setPen(Qt::black);
    p.drawText(QRectF(0, 4, w, 20), Qt::AlignHCenter | Qt::AlignTop,
               QString::fromStdString(StencilDepthCaption(z, metric)));
}
