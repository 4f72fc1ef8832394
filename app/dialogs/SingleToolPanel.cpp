/*
 * Lets the user edit one tool record through combo boxes and shows a scaled picture of the tool.
 * Configure fills the lists, then LoadRecord shows a record; from there an edit is stored in tool_
 * at once, and edits of type, diameter or tip also compute the depth anew. Changed then counts the
 * edit, repaints and calls the owner. Setting a combo from code fires the same signals as typing,
 * so showing_ is raised around such writes and the handlers return while it is set.
 */
#include "app/dialogs/SingleToolPanel.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/Length.h"
#include "app/core/NumberText.h"
#include "app/core/StandardToolDiameters.h"
#include "app/core/ToolKey.h"
#include "app/core/ToolRecord.h"
#include "app/core/ToolTableRows.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/TFormToolTable.h"
#include "app/dialogs/ToolDescription.h"
#include "app/dialogs/ValueLists.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/ToolParameters.h"

namespace {

// A paint box that hands its painting to a function.
class PaintBox : public QWidget {
public:
    // The function runs inside the paint event, on a background already filled, with a painter
    // that lives only for that call and must not be kept.
    PaintBox(QWidget* parent, const char* name, std::function<void(QPainter&, int, int)> paint)
        : QWidget(parent), paint_(std::move(paint)) {
        setObjectName(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        paint_(painter, width(), height());
    }

private:
    std::function<void(QPainter&, int, int)> paint_;
};

// A format with one number may leave b unused, as printf ignores surplus arguments; longer results
// are cut to 95 characters.
std::string Format(const char* format, double a, double b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

bool IsV(int32_t type) {
    return (type & kToolTypeV) != 0;
}

}  // namespace

// ---- the painter canvas --------------------------------------------------------------

void QPainterPictureCanvas::Polygon(const std::vector<PicturePoint>& points, uint32_t pen, uint32_t brush,
                                    PictureBrush style) {
    QPolygon polygon;
    for (const PicturePoint& p : points) polygon << QPoint(p.x, p.y);
    p_.setPen(QPen(QColorFromColorWord(pen), 0));
    p_.setBrush(
        QBrush(QColorFromColorWord(brush), style == PictureBrush::Solid ? Qt::SolidPattern : Qt::DiagCrossPattern));
    p_.drawPolygon(polygon);
}

void QPainterPictureCanvas::Polyline(const std::vector<PicturePoint>& points, uint32_t pen) {
    QPolygon line;
    for (const PicturePoint& p : points) line << QPoint(p.x, p.y);
    p_.setPen(QPen(QColorFromColorWord(pen), 0));
    p_.drawPolyline(line);
}

void QPainterPictureCanvas::Text(int x, int y, const std::string& text, uint32_t color) {
    p_.setPen(QColorFromColorWord(color));
    // y is the top of the text while drawText wants the baseline: with an ascent of 12, a y of 20
    // draws at 32.
    p_.drawText(QPoint(x, y + p_.fontMetrics().ascent()), QString::fromLatin1(text.c_str()));
}

int QPainterPictureCanvas::TextWidth(const std::string& text) const {
    return p_.fontMetrics().horizontalAdvance(QString::fromLatin1(text.c_str()));
}

int QPainterPictureCanvas::TextHeight(const std::string&) const {
    return p_.fontMetrics().height();
}

// ---- the panel -------------------------------------------------------------------------

SingleToolPanel::SingleToolPanel(QWidget* parent, bool frame) : QWidget(parent), frame_(frame) {
    auto* grid = new QGridLayout(this);
    int row = 0;
    // Leaves row as it is, while combo moves it on, so a label has to be made before its field to
    // share the row.
    const auto label = [&](const char* name, const char* text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        grid->addWidget(l, row, 0);
        return l;
    };
    const auto combo = [&](const char* name, bool editable) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->setEditable(editable);
        box->setMinimumWidth(150);
        grid->addWidget(box, row++, 1);
        return box;
    };
    QLabel* diameterLabel = label("TntLabelDiameter", "Diameter (d)");
    diameter_ = combo("ComboBoxDiameter", true);
    label("TntLabelType", "Type:");
    type_ = combo("ComboBoxType", false);
    QLabel* feedLabel = label("TntLabelFeedRate", "Feed rate");
    feed_ = combo("ComboBoxFeedRate", true);
    QLabel* plungeLabel = label("TntLabelPlungeRate", "Plunge rate");
    plunge_ = combo("ComboBoxPlungeRate", true);
    label("TntLabelSpeed", "Speed [rpm]:");
    speed_ = combo("ComboBoxSpeed", true);
    label("TntLabelComment", "Comment:");
    comment_ = new QLineEdit(this);
    comment_->setObjectName("EditComment");
    comment_->setMaxLength(255);
    grid->addWidget(comment_, row++, 1);
    QLabel* tipLabel = label("TntLabelToolTip", "tool tip (t)");
    tip_ = combo("ComboBoxToolTip", true);
    depthLabel_ = label("TntLabelPenetrationDepth", "Penetration Depth");
    depth_ = combo("ComboBoxPenetrationDepth", true);
    QLabel* peckLabel = label("TntLabelPeckStep", "Peck step");
    peck_ = combo("ComboBoxPeckStep", true);

    SetLengthUnitCaption(diameterLabel, "Diameter (d)");
    SetRateUnitCaption(feedLabel, "Feed rate");
    SetRateUnitCaption(plungeLabel, "Plunge rate");
    const char* small = DisplayIsMetric() ? " [mm]:" : " [mil]:";
    tipLabel->setText(QString("tool tip (t)") + small);
    depthLabel_->setText(QString("Penetration Depth") + small);
    peckLabel->setText(QString("Peck step") + small);

    selectTool_ = new QPushButton("Select Tool", this);
    selectTool_->setObjectName("SpeedButtonSelectTool");
    selectToolAtc_ = new QPushButton("Select Tool ATC", this);
    selectToolAtc_->setObjectName("SpeedButtonSelectToolATC");
    selectToolAtc_->hide();
    ok_ = new QPushButton("&OK", this);
    ok_->setObjectName("ButtonOK");
    grid->addWidget(selectTool_, row, 0);
    grid->addWidget(ok_, row++, 1);

    kindImage_ = new PaintBox(this, "PaintBoxTOOL", [this](QPainter& p, int w, int h) { PaintKindImage(p, w, h); });
    kindImage_->setFixedSize(30, 130);
    // row is 10 by now, nine fields and the button line, so both paint boxes span the full height.
    grid->addWidget(kindImage_, 0, 2, row, 1);
    picture_ = new PaintBox(this, "PaintBoxSingleTool", [this](QPainter& p, int w, int h) { PaintPicture(p, w, h); });
    picture_->setMinimumSize(360, 300);
    grid->addWidget(picture_, 0, 3, row, 1);

    connect(type_, &QComboBox::currentTextChanged, this, [this] { ComboBoxTypeChange(); });
    connect(diameter_, &QComboBox::currentTextChanged, this, [this] { ComboBoxDiameterChange(); });
    connect(tip_, &QComboBox::currentTextChanged, this, [this] { ComboBoxToolTipChange(); });
    connect(depth_, &QComboBox::currentTextChanged, this, [this] { ComboBoxPenetrationDepthChange(); });
    for (QComboBox* box : {feed_, plunge_, speed_, peck_})
        connect(box, &QComboBox::currentTextChanged, this, [this] { OtherValueChange(); });
    // textEdited fires for typing only, so setText on the comment does not come back here.
    connect(comment_, &QLineEdit::textEdited, this, [this] { EditCommentChange(); });
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (okClicked) okClicked();
    });
    connect(selectTool_, &QPushButton::clicked, this, [this] {
        if (selectToolClicked) selectToolClicked();
    });
}

// The span is kept without owning its rows, so they must stay alive until the next Configure or
// the end of the panel. showing_ ends up false whatever it was before, so this must not be called
// from inside another guarded section.
void SingleToolPanel::Configure(std::span<const ToolTypeRow> types, int operation) {
    showing_ = true;
    types_ = types;
    operation_ = operation;
    type_->clear();
    for (const ToolTypeRow& row : types_) type_->addItem(row.name);
    FillFeedRateCombo(feed_, operation_, false);
    FillPlungeRateCombo(plunge_, operation_, false);
    FillSpindleSpeedCombo(speed_, operation_, false);
    diameter_->clear();
    for (const StandardDiameter& row : StandardDiameters(DisplayIsMetric()))
        if (!frame_ || row.value > 0) diameter_->addItem(row.name);
    FillToolTipCombo(tip_);
    FillDepthList();
    FillPeckStepCombo(peck_, operation_, false);
    showing_ = false;
    changes_ = 0;
}

// The count is cleared after showing but before the depth is computed: a record that arrives with
// depth 0 is given one and so counts as changed at once. Configure has to come first, as the type
// is looked up in its rows.
void SingleToolPanel::LoadRecord(const ToolRecord& record) {
    tool_ = record;
    ShowValues();
    changes_ = 0;
    if (tool_.PDZ == 0.0) RecomputeDepth();
    RefreshEnables();
}

// A diameter of 0.125 inch reads 3.175 mm (125.0) in metric, with mils in the brackets; otherwise
// it reads 0.1250, followed by the millimetres when not in frame mode.
std::string SingleToolPanel::DiameterText() const {
    const double d = tool_.Diameter;
    if (DisplayIsMetric())
        return Format("%.3f mm (%.1f)", RoundToStep(MmFromInch(d), 0.001), RoundToStep(MilFromInch(d), 0.1));
    return frame_ ? Format("%.4f", d) : Format("%.4f\" (%.3fmm)", d, MmFromInch(d));
}

// A depth of 0.063 inch reads 1.600 mm (63.0) in metric and 63.0, in mils, otherwise.
std::string SingleToolPanel::DepthText() const {
    const double z = tool_.PDZ;
    if (DisplayIsMetric())
        return Format("%.3f mm (%.1f)", RoundToStep(MmFromInch(z), 0.001), RoundToStep(MilFromInch(z), 0.1));
    return Format("%.1f", RoundToStep(MilFromInch(z), 0.1));
}

// Writes the whole record into the fields without storing anything back. The earlier guard state
// is restored, not cleared, so a caller that already raised showing_ stays guarded.
void SingleToolPanel::ShowValues() {
    const bool was = showing_;
    showing_ = true;
    for (const ToolTypeRow& row : types_)
        if (row.type == tool_.Type) type_->setCurrentText(row.name);
    ShowFeedRateInCombo(feed_, operation_, tool_.FeedRate);
    ShowPlungeRateInCombo(plunge_, operation_, tool_.PlungeRate);
    ShowSpindleSpeedInCombo(speed_, tool_.speed);
    diameter_->setCurrentIndex(-1);
    diameter_->setEditText(QString::fromStdString(DiameterText()));
    char comment[256];
    CopyCommentText(comment, tool_.Comment);
    comment_->setText(QString::fromLatin1(comment));
    const bool metric = DisplayIsMetric();
    tip_->setEditText(QString::fromStdString(metric ? Format("%.3f", RoundToStep(MmFromInch(tool_.ToolTip), 0.001))
                                                    : Format("%.1f", RoundToStep(MilFromInch(tool_.ToolTip), 0.1))));
    depth_->setEditText(QString::fromStdString(DepthText()));
    ShowPeckStepInCombo(peck_, frame_ ? operation_ : -1, tool_.PeckStep);
    showing_ = was;
    picture_->update();
    kindImage_->update();
}

// Offers the computed depth as the single list entry. It comes from a copy with PDZ at 0, so the
// stored depth neither affects it nor is changed.
void SingleToolPanel::FillDepthList() {
    ToolRecord plain = tool_;
    plain.PDZ = 0;
    const double depth = GetToolDepth(plain, operation_);
    const std::string entry = DisplayIsMetric() ? Format("(%.3f mm)", RoundToStep(MmFromInch(depth), 0.001))
                                                : Format("(%.1f)", RoundToStep(MilFromInch(depth), 0.1));
    const bool was = showing_;
    showing_ = true;
    depth_->clear();
    depth_->addItem(QString::fromStdString(entry));
    showing_ = was;
}

// Diameter and type are stored on every edit of their combos, so the record
// already holds what they show (re-reading a rounded text would move it).
void SingleToolPanel::RecomputeDepth() {
    tool_.PDZ = 0;
    tool_.PDZ = GetToolDepth(tool_, operation_);
    // Comes before the text is written: adding the first item to an emptied combo makes it current
    // and would overwrite the edit text.
    FillDepthList();
    const bool was = showing_;
    showing_ = true;
    depth_->setEditText(QString::fromStdString(DepthText()));
    showing_ = was;
    Changed();
}

void SingleToolPanel::Changed() {
    ++changes_;
    picture_->update();
    kindImage_->update();
    if (changed) changed();
}

// Depends on the type alone, so it has to be called wherever the type may have changed.
void SingleToolPanel::RefreshEnables() {
    tip_->setEnabled(IsV(tool_.Type));
}

void SingleToolPanel::RefreshDescription() {
    // strnlen stops at the end of the array, so a comment that fills it without a zero is not read
    // past.
    const std::optional<std::string> description =
        RefreshedToolDescription(std::string(tool_.Comment, strnlen(tool_.Comment, sizeof tool_.Comment)), tool_);
    if (!description) return;
    CopyCommentText(tool_.Comment, *description);
    const bool was = showing_;
    showing_ = true;
    comment_->setText(QString::fromLatin1(tool_.Comment));
    showing_ = was;
}

void SingleToolPanel::ComboBoxTypeChange() {
    if (showing_) return;
    for (const ToolTypeRow& row : types_)
        if (type_->currentText() == row.name) tool_.Type = row.type;
    RefreshDescription();
    if (IsV(tool_.Type) && tool_.ToolTip == 0.0) {
        // A V tool with no tip yet starts from 4.5 mil, and ShowValues then puts that in the tip
        // box.
        tool_.ToolTip = 0.0045;
        const bool was = showing_;
        showing_ = true;
        ShowValues();
        showing_ = was;
    }
    // RecomputeDepth counts this edit again through Changed, so changes_ tells that something
    // changed and not how many edits there were.
    ++changes_;
    RecomputeDepth();
    RefreshEnables();
}

void SingleToolPanel::ComboBoxDiameterChange() {
    if (showing_) return;
    const bool metric = DisplayIsMetric();
    tool_.Diameter = ReadTypedDiameter(diameter_->currentText().toStdString(), metric, StandardDiameters(metric));
    // Done before RecomputeDepth, so that the owner's callback already finds the new comment in
    // the record.
    RefreshDescription();
    RecomputeDepth();
    if (diameterChanged) diameterChanged();
}

void SingleToolPanel::ComboBoxToolTipChange() {
    if (showing_ || inTip_) return;
    inTip_ = true;
    const bool metric = DisplayIsMetric();
    double tip = ReadComboDouble(tip_) * (metric ? Length::kInchPerMm : 0.001);
    bool corrected = false;
    // Keeps the tip 0.00005 inch below the diameter: with a diameter of 0.01, a typed 12 mil
    // (0.012) becomes 0.00995. The test for a negative tip has to follow, since a diameter of 0
    // gives -0.00005 here, which then becomes 0.
    if (tip >= tool_.Diameter - 0.00005) {
        tip = tool_.Diameter - 0.00005;
        corrected = true;
    }
    if (tip < 0) {
        tip = 0;
        corrected = true;
    }
    tool_.ToolTip = tip;
    // The text is rewritten only after a correction, so an accepted entry is not reformatted while
    // it is being typed.
    if (corrected) {
        const bool was = showing_;
        showing_ = true;
        tip_->setEditText(QString::fromStdString(metric ? Format("%.3f", RoundToStep(MmFromInch(tip), 0.001))
                                                        : Format("%.1f", RoundToStep(MilFromInch(tip), 0.1))));
        showing_ = was;
    }
    ++changes_;
    RecomputeDepth();
    RefreshEnables();
    inTip_ = false;
}

// Stores the typed depth without RecomputeDepth, which would overwrite it; a later edit of type,
// diameter or tip does replace it.
void SingleToolPanel::ComboBoxPenetrationDepthChange() {
    if (showing_) return;
    tool_.PDZ = DepthFromDisplayUnits(ReadComboDouble(depth_), DisplayIsMetric());
    Changed();
}

// One handler serves four boxes, so an edit of one reads all four into the record. The depth is
// left as it is.
void SingleToolPanel::OtherValueChange() {
    if (showing_) return;
    ReadFeedRateCombo(feed_, &tool_.FeedRate);
    ReadPlungeRateCombo(plunge_, &tool_.PlungeRate);
    ReadSpindleSpeedCombo(speed_, &tool_.speed);
    ReadPeckStepCombo(peck_, &tool_.PeckStep);
    Changed();
}

void SingleToolPanel::EditCommentChange() {
    if (showing_) return;
    CopyCommentText(tool_.Comment, comment_->text().toLatin1().toStdString());
    Changed();
}

int ToolTableFilterOf(SingleToolKind kind) {
    switch (kind) {
        case SingleToolKind::kInsulation:
        case SingleToolKind::kMarkingDrill:
            return kToolForInsulation;
        case SingleToolKind::kRubOut:
            return kToolForRubout;
        case SingleToolKind::kCut:
        case SingleToolKind::kFinalCut:
            return kToolForCut;
        case SingleToolKind::kDrillEntryPoint:
            return kToolTableDrillBitsMode;
    }
    return kToolForInsulation;
}

// The dialog works on a copy, so leaving it without a choice keeps the record as it was. The depth
// of the chosen tool is not kept, because RecomputeDepth replaces it for the panel's operation.
void SingleToolPanel::SelectToolFromTable(int mode, double largestDiameterInch) {
    ToolRecord choice = tool_;
    if (!ShowToolTableDialog(this, mode, &choice, largestDiameterInch, nullptr)) return;
    const double previousDiameter = tool_.Diameter, previousPeck = tool_.PeckStep;
    tool_ = choice;
    // mtdiMil is in mils: at 5, a chosen tool under 0.005 inch leaves the earlier diameter in
    // place.
    if (choice.Diameter < ProgramMainSettings().mtdiMil * 0.001) tool_.Diameter = previousDiameter;
    if (frame_) tool_.PeckStep = previousPeck;
    ShowValues();
    RecomputeDepth();
    RefreshEnables();
}

// A hidden picture gets no paint events, so scale_ then keeps its last value and painted is not
// called.
void SingleToolPanel::SetPictureShown(bool shown) {
    picture_->setVisible(shown);
}

// Gives mils from the text in the box: in metric 0.1 mm gives about 3.937, otherwise the number is
// in mils already.
double SingleToolPanel::LeadingInput(const QComboBox* box) const {
    const double number = ReadComboDouble(box);
    return DisplayIsMetric() ? MilFromInch(number * Length::kInchPerMm) : number;
}

void SingleToolPanel::PaintPicture(QPainter& painter, int width, int height) {
    ToolPictureInput input;
    input.diameterMil = MilFromInch(tool_.Diameter);
    input.tipMil = LeadingInput(tip_);
    input.depthMil = LeadingInput(depth_);
    input.type = tool_.Type;
    input.metric = DisplayIsMetric();
    input.frame = frame_;
    input.width = width;
    input.height = height;
    const ToolPictureGeometry geometry = ComputeToolPicture(input);
    scale_ = geometry.scale;
    // Runs within the paint event, so a handler that asks for a repaint of the picture would keep
    // it painting.
    if (painted) painted(scale_);
    QPainterPictureCanvas canvas(painter);
    DrawToolPicture(canvas, input);
}

void SingleToolPanel::PaintKindImage(QPainter& painter, int width, int height) {
    // The four shapes, drawn as small side views.
    const std::optional<ToolShape> shape = ToolShapeOf(tool_.Type);
    if (!shape) return;
    painter.setPen(QPen(Qt::darkBlue, 0));
    painter.setBrush(QBrush(Qt::darkBlue, Qt::DiagCrossPattern));
    // At the fixed size of 30 by 130 this gives cx 15, shank 65 and bottom 124; the shank is 12
    // wide, from 9 to 21.
    const int cx = width / 2, top = 4, shank = height / 2, bottom = height - 6;
    painter.drawRect(cx - 6, top, 12, shank - top);
    QPolygon cutter;
    // A cutter with parallel sides: half 5 makes the router 10 wide, narrower than the shank, and
    // half 6 makes the end mill as wide as the shank.
    const auto straight = [&](int half) {
        cutter << QPoint(cx - half, shank) << QPoint(cx + half, shank) << QPoint(cx + half, bottom)
               << QPoint(cx - half, bottom);
    };
    switch (*shape) {
        case ToolShape::kV:
            cutter << QPoint(cx - 6, shank) << QPoint(cx + 6, shank) << QPoint(cx + 1, bottom)
                   << QPoint(cx - 1, bottom);
            break;
        case ToolShape::kDrill:
            cutter << QPoint(cx - 4, shank) << QPoint(cx + 4, shank) << QPoint(cx + 4, bottom - 6) << QPoint(cx, bottom)
                   << QPoint(cx - 4, bottom - 6);
            break;
        case ToolShape::kRouter:
            straight(5);
            break;
        case ToolShape::kEndMill:
            straight(6);
            break;
    }
    painter.drawPolygon(cutter);
}
