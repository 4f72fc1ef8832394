#pragma once
// The editor of one ToolRecord that the single-tool dialog and the tool
// frame share: diameter, type, feed and plunge rates, spindle speed,
// comment, tip, penetration depth and peck step, the tool-kind image and the
// dimensioned tool picture.  Lengths are held in inches and shown in the
// main window's display unit.  Every edit stores into the record at once and
// counts a change; "(" and ")" of the comment become blanks.  A comment
// that describes the tool's kind and size follows a change of either.

#include <QWidget>
#include <functional>
#include <span>

#include "app/core/ToolRecord.h"
#include "app/dialogs/ToolPicture.h"
#include "app/dialogs/ToolTexts.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;

// The tool an editor holds: it decides the dialog's lists and operation and
// the tools the tool table offers.
enum class SingleToolKind { kInsulation, kRubOut, kCut, kMarkingDrill, kDrillEntryPoint, kFinalCut };

// The tool table's filter mode for a kind: the insulation, rub-out or cut
// operation flag of the tools offered, or 256, the drill bits and stub end
// mills up to the largest diameter.
int ToolTableFilterOf(SingleToolKind kind);

class SingleToolPanel : public QWidget {
public:
    // frame: the twin embedded in the tool dialogs (diameter text "%.4f",
    // the picture scaled to fit, the peck step kept on a table choice).
    SingleToolPanel(QWidget* parent, bool frame);

    // The type list and the operation profile index; fills every list.
    void Configure(std::span<const ToolTypeRow> types, int operation);
    // A new record: shown, changes zeroed, the depth recomputed (a change)
    // when PDZ is exactly 0.
    void LoadRecord(const ToolRecord& record);
    const ToolRecord& Record() const { return tool_; }
    int Changes() const { return changes_; }
    void ResetChanges() { changes_ = 0; }
    int Operation() const { return operation_; }

    void ShowValues();
    // Diameter and type from their combos, PDZ cleared and set to the
    // computed depth, list refilled, text rewritten; counts a change.
    void RecomputeDepth();
    // The tool-table choice: mode and largest diameter for the picker.
    void SelectToolFromTable(int mode, double largestDiameterInch);
    void SetPictureShown(bool shown);

    // Handlers of the controls.
    void ComboBoxTypeChange();
    void ComboBoxDiameterChange();
    void ComboBoxToolTipChange();
    void ComboBoxPenetrationDepthChange();
    void OtherValueChange();
    void EditCommentChange();

    // The parent's answers (set by the dialog or frame that holds the panel).
    std::function<void()> changed;              // after every counted change
    std::function<void(double scale)> painted;  // after the picture's scale was computed
    std::function<void()> diameterChanged;      // after a diameter change
    std::function<void()> okClicked;            // "&OK"
    std::function<void()> selectToolClicked;    // "Select Tool"

    QComboBox* TypeCombo() const { return type_; }
    QComboBox* DiameterCombo() const { return diameter_; }
    QComboBox* TipCombo() const { return tip_; }
    QComboBox* DepthCombo() const { return depth_; }
    QComboBox* PeckCombo() const { return peck_; }
    QComboBox* FeedCombo() const { return feed_; }
    QPushButton* SelectToolButton() const { return selectTool_; }
    QPushButton* OkButton() const { return ok_; }
    QWidget* Picture() const { return picture_; }

    void PaintPicture(QPainter& painter, int width, int height);
    void PaintKindImage(QPainter& painter, int width, int height);

private:
    void Changed();
    void RefreshEnables();
    // A comment that describes the tool as it was (ToolDescription) is
    // rewritten for the tool as it is.
    void RefreshDescription();
    void FillDepthList();
    std::string DiameterText() const;
    std::string DepthText() const;
    double LeadingInput(const QComboBox* box) const;  // mils

    bool frame_;
    ToolRecord tool_{};
    std::span<const ToolTypeRow> types_;
    int operation_ = 0;
    int changes_ = 0;
    bool showing_ = false;
    bool inTip_ = false;
    double scale_ = 12.5;

    QComboBox* diameter_ = nullptr;
    QComboBox* type_ = nullptr;
    QComboBox* feed_ = nullptr;
    QComboBox* plunge_ = nullptr;
    QComboBox* speed_ = nullptr;
    QComboBox* tip_ = nullptr;
    QComboBox* depth_ = nullptr;
    QComboBox* peck_ = nullptr;
    QLineEdit* comment_ = nullptr;
    QLabel* depthLabel_ = nullptr;
    QWidget* picture_ = nullptr;
    QWidget* kindImage_ = nullptr;
    QPushButton* selectTool_ = nullptr;
    QPushButton* selectToolAtc_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// The picture drawn with a QPainter (solid and diagonal-cross brushes,
// cosmetic pens, transparent text).
class QPainterPictureCanvas final : public ToolPictureCanvas {
public:
    explicit QPainterPictureCanvas(QPainter& painter) : p_(painter) {}
    void Polygon(const std::vector<PicturePoint>& points, uint32_t pen, uint32_t brush, PictureBrush style) override;
    void Polyline(const std::vector<PicturePoint>& points, uint32_t pen) override;
    void Text(int x, int y, const std::string& text, uint32_t color) override;
    int TextWidth(const std::string& text) const override;
    int TextHeight(const std::string& text) const override;

private:
    QPainter& p_;
};
