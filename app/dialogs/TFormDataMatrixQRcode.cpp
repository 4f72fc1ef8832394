/*
 * Lets the operator turn a text into a Data Matrix or QR code, previews it, copies it as a bitmap
 * and has the files written on OK. Edits to the text, code type, size or encoding go through
 * Refresh, which copies the widgets into request_.Settings and re-encodes symbol_; the preview,
 * the clipboard image and the button states are then derived from symbol_. Pitch, hole and image
 * options leave the modules as they are, so they just repaint and are collected by the last
 * Refresh. OK and Cancel set result first and then close, because done() decides from result
 * whether to write. ShowDataMatrixQrDialog runs the form and registers it so that
 * CloseDataMatrixQrDialog can end it from elsewhere.
 */
#include "app/dialogs/TFormDataMatrixQRcode.h"

#include <dmtx.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/core/ModalBrackets.h"
#include "app/core/NumberText.h"
#include "app/core/qt/Clipboard.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/WaitCursor.h"
#include "app/dialogs/SetupWidgets.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/DataMatrixQr.h"

// Pixels per module edge in the copied bitmap. Being global, the choice outlives the dialog; users
// of the value clamp it to 1..32.
int ClipboardBitmapScale = 8;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLargestTurn = 62.83185307179586;  // ten full turns, radians
// Indexes 0 to 28 leave out libdmtx's last size, 16x48.
constexpr int kOfferedSymbols = 29;
constexpr int kDefaultSymbolEntry = 26;  // "12x26"
constexpr const char* kImpossible = "ERR: Impossible combination of chars, size, encoding, ...";

// The number is stored as the combo item's data and is what the settings keep, so the entries can
// be reordered without changing saved values.
const std::pair<const char*, int> kSchemes[] = {{"Ascii", 0}, {"C40", 1},     {"Text", 2},
                                                {"X12", 3},   {"Edifact", 4}, {"Base256", 5}};
const char* const kAngles[] = {"0.0",   "30.0",  "45.0",  "60.0",  "90.0",  "120.0", "135.0", "150.0",
                               "180.0", "210.0", "225.0", "240.0", "270.0", "300.0", "315.0", "330.0"};
const int kScales[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32};

// Null except while ShowDataMatrixQrDialog is inside exec(), so a non-null pointer refers to a
// living form.
TFormDataMatrixQRcode*& OpenForm() {
    static TFormDataMatrixQRcode* form = nullptr;
    return form;
}

// Hands its painting to the form, which owns the symbol and the options. The box is created as a
// child of that same form, so form_ needs no ownership.
class PreviewBox : public QWidget {
public:
    PreviewBox(QWidget* parent, TFormDataMatrixQRcode* form) : QWidget(parent), form_(form) {}

protected:
    void paintEvent(QPaintEvent*) override { form_->PaintBoxQRPaint(this); }

private:
    TFormDataMatrixQRcode* form_;
};

// Sets the state before a handler is connected, so the initial value triggers no refresh.
QCheckBox* Check(QWidget* parent, const char* name, const char* caption, bool on) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setChecked(on);
    return box;
}

// Returns the widget with its own type, so creating, naming and assigning fit in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

void SetEnabled(QWidget* widget, bool on) {
    if (widget->isEnabled() != on) widget->setEnabled(on);
}

}  // namespace

// The private event that showEvent posts and event() turns into a press of OK.
QEvent::Type DataMatrixAutoOkEventType() {
    return static_cast<QEvent::Type>(QEvent::User + UM_DATAMATRIX_AUTO_OK);
}

// The order matters: widgets are built and filled first, then symbol_ is created, then signals are
// connected, and building_ is cleared last. Until then Refresh returns at once, so half-filled
// widgets cannot overwrite the settings.
TFormDataMatrixQRcode::TFormDataMatrixQRcode(QWidget* owner, DataMatrixQrRequest& request)
    : QDialog(owner), request_(request), mm_(ProgramMainSettings().unitsMm == 1) {
    setObjectName("TFormDataMatrixQRcode");
    setWindowTitle("DataMatrix & QR code");
    setMinimumSize(380, 460);
    resize(505, 425);
    // A reference, so the correction of Rotate below changes the request itself.
    DataMatrixQrSettings& s = request_.Settings;

    Memo1 = Named(new QPlainTextEdit(this), "Memo1");
    QFont mono("Monospace");
    mono.setStyleHint(QFont::TypeWriter);
    mono.setBold(true);
    Memo1->setFont(mono);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    PaintBoxQR = Named(new PreviewBox(this, this), "PaintBoxQR");
    PaintBoxQR->setMinimumSize(160, 160);

    auto* type = new QGroupBox(" Type ", this);
    TntRadioButtonDataMatrix = Named(new QRadioButton("Data Matrix", type), "TntRadioButtonDataMatrix");
    TntRadioButtonQRcode = Named(new QRadioButton("QR code", type), "TntRadioButtonQRcode");
    auto* typeLayout = new QVBoxLayout(type);
    typeLayout->addWidget(TntRadioButtonDataMatrix);
    typeLayout->addWidget(TntRadioButtonQRcode);

    GroupDataMatrix = Named(new QGroupBox(" Data Matrix  ", this), "GroupDataMatrix");
    LabelDM_Format = Named(new QLabel("Format:", GroupDataMatrix), "LabelDM_Format");
    ComboBoxSymbol = Named(new QComboBox(GroupDataMatrix), "ComboBoxSymbol");
    LabelDM_Encoding = Named(new QLabel("Encoding:", GroupDataMatrix), "LabelDM_Encoding");
    ComboBoxScheme = Named(new QComboBox(GroupDataMatrix), "ComboBoxScheme");
    auto* dmLayout = new QGridLayout(GroupDataMatrix);
    dmLayout->addWidget(LabelDM_Format, 0, 0);
    dmLayout->addWidget(ComboBoxSymbol, 0, 1);
    dmLayout->addWidget(LabelDM_Encoding, 1, 0);
    dmLayout->addWidget(ComboBoxScheme, 1, 1);

    auto* settings = new QGroupBox(" Settings ", this);
    TntLabelPitchSize = Named(new QLabel(mm_ ? "Pitch [mm]:" : "Pitch [mil]:", settings), "TntLabelPitchSize");
    EditPitchSize = Named(new QLineEdit(settings), "EditPitchSize");
    TntLabelHoleSize = Named(new QLabel(mm_ ? "Hole [mm]:" : "Hole [mil]:", settings), "TntLabelHoleSize");
    EditHoleSize = Named(new QLineEdit(settings), "EditHoleSize");
    TntLabelAngle = Named(new QLabel("Rotate [°]:", settings), "TntLabelAngle");
    ComboBoxAngle = Named(new QComboBox(settings), "ComboBoxAngle");
    ComboBoxAngle->setEditable(true);
    for (const char* angle : kAngles) ComboBoxAngle->addItem(angle);
    TntCheckBoxPositive = Check(settings, "TntCheckBoxPositive", "Positive Image", s.Positive != 0);
    TntCheckBoxRectangularAperture =
        Check(settings, "TntCheckBoxRectangularAperture", "Rectangular Aperture", s.RectApperture);
    auto* settingsLayout = new QGridLayout(settings);
    settingsLayout->addWidget(TntLabelPitchSize, 0, 0);
    settingsLayout->addWidget(EditPitchSize, 0, 1);
    settingsLayout->addWidget(TntLabelHoleSize, 1, 0);
    settingsLayout->addWidget(EditHoleSize, 1, 1);
    settingsLayout->addWidget(TntLabelAngle, 2, 0);
    settingsLayout->addWidget(ComboBoxAngle, 2, 1);
    settingsLayout->addWidget(TntCheckBoxPositive, 3, 0, 1, 2);
    settingsLayout->addWidget(TntCheckBoxRectangularAperture, 4, 0, 1, 2);

    auto* output = new QGroupBox(" Output ", this);
    TntCheckBoxTopLayer = Check(output, "TntCheckBoxTopLayer", "Top Layer", s.TopLayer);
    TntCheckBoxBottomLayer = Check(output, "TntCheckBoxBottomLayer", "Bottom Layer", s.BottomLayer);
    TntCheckBoxExcellon = Check(output, "TntCheckBoxExcellon", "Excellon (Drill)", s.Excellon);
    TntCheckBoxGerber = Check(output, "TntCheckBoxGerber", "Gerber (Insulation)", s.Gerber);
    TntCheckBoxAddRuboutRegion = Check(output, "TntCheckBoxAddRuboutRegion", "Add rubout region", s.AddRubout);
    auto* outputLayout = new QVBoxLayout(output);
    for (QCheckBox* box : {TntCheckBoxTopLayer, TntCheckBoxBottomLayer, TntCheckBoxExcellon, TntCheckBoxGerber,
                           TntCheckBoxAddRuboutRegion})
        outputLayout->addWidget(box);

    LabelError = Named(new QLabel(this), "LabelError");
    LabelError->setStyleSheet("color: #c00000");
    LabelError->setWordWrap(true);
    LabelError->hide();
    TntSpeedButtonOK = MakeSpeedButton("OK", this, "TntSpeedButtonOK");
    TntSpeedButtonCancel = MakeSpeedButton("Cancel", this, "TntSpeedButtonCancel");
    TntSpeedButtonCopy2Clipboard = MakeSpeedButton("Copy", this, "TntSpeedButtonCopy2Clipboard");
    TntSpeedButtonCopy2Clipboard->setToolTip("Copy to clipboard");
    TntPopupMenuClipboardBitmapScale = Named(new QMenu(this), "TntPopupMenuClipboardBitmapScale");
    for (int scale : kScales) {
        QAction* item = TntPopupMenuClipboardBitmapScale->addAction(QString("x%1").arg(scale));
        item->setObjectName(QString("x%11").arg(scale));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [scale] { ClipboardBitmapScale = scale; });
    }
    // Ticks are set anew at each opening: picking a checkable item toggles it, so choosing the
    // current scale again would otherwise leave it unticked. A scale that is not in kScales shows
    // no tick.
    connect(TntPopupMenuClipboardBitmapScale, &QMenu::aboutToShow, this, [this] {
        for (QAction* item : TntPopupMenuClipboardBitmapScale->actions())
            item->setChecked(item->text() == QString("x%1").arg(ClipboardBitmapScale));
    });
    // A right click offers the scales, while a left click copies. The position arrives in button
    // coordinates and must be mapped to the screen for popup().
    TntSpeedButtonCopy2Clipboard->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TntSpeedButtonCopy2Clipboard, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        TntPopupMenuClipboardBitmapScale->popup(TntSpeedButtonCopy2Clipboard->mapToGlobal(at));
    });

    auto* right = new QVBoxLayout;
    right->addWidget(type);
    right->addWidget(GroupDataMatrix);
    right->addWidget(settings);
    right->addWidget(output);
    auto* left = new QVBoxLayout;
    left->addWidget(Memo1, 1);
    left->addWidget(PaintBoxQR, 3);
    left->addWidget(LabelError);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(TntSpeedButtonCopy2Clipboard);
    buttons->addWidget(TntSpeedButtonOK);
    buttons->addWidget(TntSpeedButtonCancel);
    left->addLayout(buttons);
    auto* columns = new QHBoxLayout(this);
    columns->addLayout(left, 1);
    columns->addLayout(right);

    // The offered sizes: libdmtx's indexes 0 to 28.
    for (int i = 0; i < kOfferedSymbols; ++i)
        ComboBoxSymbol->addItem(QString::asprintf("%ix%i", dmtxGetSymbolAttribute(DmtxSymAttribSymbolRows, i),
                                                  dmtxGetSymbolAttribute(DmtxSymAttribSymbolCols, i)));
    // A stored index outside 0..28 falls back to 12x26.
    ComboBoxSymbol->setCurrentIndex(
        s.DataMatrixSymbol >= 0 && s.DataMatrixSymbol < kOfferedSymbols ? s.DataMatrixSymbol : kDefaultSymbolEntry);
    for (auto [name, value] : kSchemes) ComboBoxScheme->addItem(name, value);
    // Looks up the stored number in the item data, not by position; an unknown number selects
    // "Text", the same fallback as in Refresh.
    const int scheme = ComboBoxScheme->findData(s.DataMatrixEncoding);
    ComboBoxScheme->setCurrentIndex(scheme >= 0 ? scheme : ComboBoxScheme->findText("Text"));
    // Written as negated comparisons so that NaN, which fails both, is reset to 0 along with
    // angles beyond ten turns (3600 degrees).
    if (!(s.Rotate <= kLargestTurn) || !(s.Rotate >= -kLargestTurn)) s.Rotate = 0;
    // Shows 0.785398 rad as "45.000". As the angle handler is not connected yet, the rounded text
    // does not replace the exact Rotate.
    ComboBoxAngle->setEditText(QString::asprintf("%.3f", s.Rotate * 180 / kPi));
    (s.Mode == kCodeQr ? TntRadioButtonQRcode : TntRadioButtonDataMatrix)->setChecked(true);
    ShowLength(EditPitchSize, ClampCodeLength(s.PixelSize));
    ShowLength(EditHoleSize, ClampCodeLength(s.HoleSize));
    Memo1->setPlainText(QString::fromLatin1(s.Message.substr(0, TClassDataMatrixQR::kTextLength).c_str()));
    symbol_ = std::make_unique<TClassDataMatrixQR>();
    // Must follow the choice of the radio button, since PlacementSection picks the section from
    // it.
    RestoreFormPlacement(this, PlacementSection(), false);

    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        // At most 1,499 characters.
        if (Memo1->toPlainText().size() > TClassDataMatrixQR::kTextLength + 1) {
            // setPlainText fires textChanged again from inside this handler; the nested call finds
            // the text within the limit, so the recursion ends there. The cursor is put at the end
            // because replacing the text resets it.
            QTextCursor cursor = Memo1->textCursor();
            Memo1->setPlainText(Memo1->toPlainText().left(TClassDataMatrixQR::kTextLength + 1));
            cursor.movePosition(QTextCursor::End);
            Memo1->setTextCursor(cursor);
        }
        Refresh(false);
    });
    for (QRadioButton* radio : {TntRadioButtonDataMatrix, TntRadioButtonQRcode})
        connect(radio, &QRadioButton::toggled, this, [this](bool on) {
            // Switching toggles both radio buttons; ignoring the one going off gives a single
            // re-encoding per switch.
            if (!on) return;
            UpdateEnables();
            Refresh(false);
        });
    connect(ComboBoxSymbol, &QComboBox::currentIndexChanged, this, [this] { Refresh(false); });
    connect(ComboBoxScheme, &QComboBox::currentIndexChanged, this, [this] { Refresh(false); });
    // These lengths scale the drawing but not the modules, so no encoding is needed; the paint
    // code reads the fields directly.
    for (QLineEdit* edit : {EditPitchSize, EditHoleSize})
        connect(edit, &QLineEdit::textChanged, this, [this] { PaintBoxQR->update(); });
    connect(ComboBoxAngle, &QComboBox::currentTextChanged, this, [this] { ComboBoxAngleChange(); });
    for (QCheckBox* box : {TntCheckBoxPositive, TntCheckBoxRectangularAperture})
        connect(box, &QCheckBox::toggled, this, [this] { PaintBoxQR->update(); });
    // At least one side and one output always stay checked.
    auto keepOne = [this](QCheckBox* box, QCheckBox* other, bool outputs) {
        // Unchecking a box checks its partner. The partner's own handler then runs with on true
        // and changes nothing back, so the pair cannot loop. The sides affect neither the preview
        // nor the enabled states, hence the outputs flag.
        connect(box, &QCheckBox::toggled, this, [this, other, outputs](bool on) {
            if (!on) other->setChecked(true);
            if (outputs) {
                UpdateEnables();
                PaintBoxQR->update();
            }
        });
    };
    keepOne(TntCheckBoxTopLayer, TntCheckBoxBottomLayer, false);
    keepOne(TntCheckBoxBottomLayer, TntCheckBoxTopLayer, false);
    keepOne(TntCheckBoxExcellon, TntCheckBoxGerber, true);
    keepOne(TntCheckBoxGerber, TntCheckBoxExcellon, true);
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this, [this] { TntSpeedButtonCancelClick(); });
    connect(TntSpeedButtonCopy2Clipboard, &QToolButton::clicked, this, [this] { TntSpeedButtonCopy2ClipboardClick(); });

    // From here on Refresh works; the call below makes the first symbol, without which OK and Copy
    // stay disabled.
    building_ = false;
    Refresh(false);
    UpdateEnables();
}

TFormDataMatrixQRcode::~TFormDataMatrixQRcode() = default;

// Follows the code type selected at the moment of the call, so a dialog opened as one type and
// closed as the other saves its placement under the latter.
const char* TFormDataMatrixQRcode::PlacementSection() const {
    return TntRadioButtonQRcode->isChecked() ? "QRcode" : "DataMatrix";
}

// Millimetres or mils, clamped to 0.001 .. 0.125 inch.
double TFormDataMatrixQRcode::ReadLength(const QLineEdit* edit) const {
    const auto number = ParseLeadingNumber(edit->text().toStdString());
    // Text without a leading number counts as 0 and so becomes the minimum. "0.5" in mm gives
    // about 0.0197 inch, "10" in mil gives 0.01 inch.
    return ClampCodeLength(number ? *number * (mm_ ? 0.03937007874015748 : 0.001) : 0);
}

// The inverse of ReadLength, but rounded: 0.01234 inch appears as "0.313" mm or "12.3" mil, and
// the next Refresh stores that rounded value.
void TFormDataMatrixQRcode::ShowLength(QLineEdit* edit, double inches) {
    edit->setText(mm_ ? QString::asprintf("%.3f", inches * 25.4) : QString::asprintf("%.1f", inches * 1000));
}

// The one place where an edited angle reaches the settings; Refresh does not read it. Text without
// a number gives 0, as does a turn beyond 3600 degrees, while 400 is kept as it is. No repaint
// follows because the preview is drawn unrotated.
void TFormDataMatrixQRcode::ComboBoxAngleChange() {
    const auto number = ParseLeadingNumber(ComboBoxAngle->currentText().toStdString());
    double rotate = (number ? *number : 0) * kPi / 180;
    if (!(rotate <= kLargestTurn && rotate >= -kLargestTurn)) rotate = 0;
    request_.Settings.Rotate = rotate;
}

// With final false it encodes for the preview and returns true even if no symbol results. With
// final true it also writes the files and returns whether that succeeded. While the form is being
// built it returns false and touches nothing.
bool TFormDataMatrixQRcode::Refresh(bool final) {
    if (building_) return false;
    DataMatrixQrSettings& s = request_.Settings;
    s.TopLayer = TntCheckBoxTopLayer->isChecked();
    s.BottomLayer = TntCheckBoxBottomLayer->isChecked();
    s.Excellon = TntCheckBoxExcellon->isChecked();
    s.Gerber = TntCheckBoxGerber->isChecked();
    s.Positive = TntCheckBoxPositive->isChecked() ? 1 : 0;
    s.RectApperture = TntCheckBoxRectangularAperture->isChecked();
    s.PixelSize = ReadLength(EditPitchSize);
    s.HoleSize = ReadLength(EditHoleSize);
    s.DataMatrixSymbol = ComboBoxSymbol->currentIndex();
    s.DataMatrixEncoding = ComboBoxScheme->currentIndex() >= 0 ? ComboBoxScheme->currentData().toInt() : 2;
    // Converted before cutting, so the limit counts bytes, one per character. Characters outside
    // Latin-1 may be dropped or replaced.
    s.Message = Memo1->toPlainText().toLatin1().left(TClassDataMatrixQR::kTextLength).toStdString();
    s.Mode = TntRadioButtonQRcode->isChecked() ? kCodeQr : kCodeDataMatrix;
    // Both encoders fill the same symbol_; the rest of the form recognises a failed encoding by a
    // module count of zero or less.
    if (s.Mode == kCodeQr)
        symbol_->EncodeQr(s.Message.c_str());
    else
        symbol_->EncodeDataMatrix(s.Message.c_str(), s.DataMatrixSymbol, s.DataMatrixEncoding);
    bool written = true;
    if (final) {
        // Not visible in the preview, so it is read just before writing.
        s.AddRubout = TntCheckBoxAddRuboutRegion->isChecked();
        error.clear();
        written = GenerateDataMatrixQrFiles(request_, error);
        LabelError->setText(QString::fromStdString(error));
        // A later successful attempt hides the message of an earlier failure.
        LabelError->setVisible(!written);
    }
    PaintBoxQR->update();
    // Has to come after encoding, as OK and Copy depend on the new module count.
    UpdateEnables();
    return written;
}

void TFormDataMatrixQRcode::UpdateEnables() {
    const bool dataMatrix = TntRadioButtonDataMatrix->isChecked();
    // The group goes first. Once it is disabled its children already report disabled and
    // SetEnabled skips them, so enabling the group later brings them back with it.
    for (QWidget* w : std::initializer_list<QWidget*>{GroupDataMatrix, LabelDM_Format, LabelDM_Encoding, ComboBoxSymbol,
                                                      ComboBoxScheme})
        SetEnabled(w, dataMatrix);
    SetEnabled(TntLabelHoleSize, TntCheckBoxExcellon->isChecked());
    SetEnabled(EditHoleSize, TntCheckBoxExcellon->isChecked());
    SetEnabled(TntCheckBoxRectangularAperture, TntCheckBoxGerber->isChecked());
    SetEnabled(TntCheckBoxAddRuboutRegion, TntCheckBoxGerber->isChecked());
    // Covers settings that arrive with both sides or both outputs off, which the toggle handlers
    // cannot catch. Checking Gerber here fires its handler, whose nested UpdateEnables enables the
    // Gerber options that were just disabled above.
    if (!TntCheckBoxBottomLayer->isChecked() && !TntCheckBoxTopLayer->isChecked())
        TntCheckBoxTopLayer->setChecked(true);
    if (!TntCheckBoxExcellon->isChecked() && !TntCheckBoxGerber->isChecked()) TntCheckBoxGerber->setChecked(true);
    const bool symbol = symbol_ && symbol_->ModuleCount() > 0;
    SetEnabled(TntSpeedButtonOK, symbol);
    SetEnabled(TntSpeedButtonCopy2Clipboard, symbol);
}

void TFormDataMatrixQRcode::PaintBoxQRPaint(QWidget* box) {
    QPainter painter(box);
    const int w = box->width(), h = box->height();
    painter.fillRect(box->rect(), Qt::white);
    painter.setPen(Qt::red);
    if (!symbol_ || symbol_->ModuleCount() <= 0) {
        painter.drawText(20, 20 + painter.fontMetrics().ascent(), kImpossible);
        return;
    }
    const int columns = symbol_->Columns(), rows = symbol_->Rows();
    // The first estimate of the module size in pixels; the next line refines it by reserving one
    // module, half for each side, because modules are drawn around their centres. With a 240 pixel
    // square and 20 modules, 9.9 becomes 9.505.
    double s = std::min((w - 2.0 - 40) / columns, (h - 2.0 - 40) / rows);
    s = std::min((w - s - 40) / columns, (h - s - 40) / rows);
    // Centre of the first module, behind a margin of about 20 pixels; 9.505 gives 25.
    const int origin = static_cast<int>(s / 2 + 1 + 20);
    // Half the drawn square. At 9.505 it is 5, so squares are 11 pixels wide with both corners
    // included and overlap their neighbours, leaving no gaps from rounding.
    const int half = static_cast<int>(s / 2 + 1);
    const double pitch = ReadLength(EditPitchSize), hole = ReadLength(EditHoleSize);
    const bool positive = TntCheckBoxPositive->isChecked();
    const bool gerber = TntCheckBoxGerber->isChecked(), excellon = TntCheckBoxExcellon->isChecked();
    QPen yellow(Qt::yellow);
    // The hole in preview pixels: a module of 9.505 with hole 0.02 and pitch 0.025 gives 8.
    // ReadLength never returns less than 0.001, so the division is defined. A width of 0 still
    // draws, as Qt's one pixel pen.
    yellow.setWidthF(std::floor(s * hole / pitch + 0.5));
    yellow.setCapStyle(Qt::RoundCap);
    int holes = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // A positive image marks the dark modules, a negative one the light modules; the hole
            // count follows the same choice.
            if (symbol_->Dark(r, c) != positive) continue;
            const int x = static_cast<int>(c * s + origin), y = static_cast<int>(r * s + origin);
            if (gerber) painter.fillRect(QRect(QPoint(x - half, y - half), QPoint(x + half, y + half)), Qt::black);
            // Drawn after the square so that the hole stays visible on it; the round cap turns the
            // point into a disc.
            if (excellon) {
                painter.setPen(yellow);
                painter.drawPoint(x, y);
                ++holes;
            }
        }
    // Size is module count times pitch: 20 columns at 0.02 inch read as 10.160 mm or 400 mil.
    QString text = mm_ ? QString::asprintf("Size: %.3fx%.3f mm", columns * pitch * 25.4, rows * pitch * 25.4)
                       : QString::asprintf("Size: %.0fx%.0f mil", columns * pitch * 1000, rows * pitch * 1000);
    if (excellon) text += QString::asprintf("; Holes: %i", holes);
    const QRect bounds = painter.fontMetrics().boundingRect(text);
    const QRect place(w - 2 - bounds.width(), h - 1 - bounds.height(), bounds.width(), bounds.height());
    // Clears the strip under the text, which may lie over the symbol, and the pen must be red
    // again after the yellow holes.
    painter.fillRect(place, Qt::white);
    painter.setPen(Qt::red);
    painter.drawText(place, Qt::AlignRight | Qt::AlignBottom, text);
}

// Draws the modules without a border, n by n pixels each: 12 rows by 26 columns at x8 give an
// image 208 wide and 96 high. Without a symbol it returns a null image, which the copy handler
// tests for.
QImage TFormDataMatrixQRcode::ClipboardImage() const {
    if (!symbol_ || symbol_->ModuleCount() <= 0) return {};
    const int n = std::clamp(ClipboardBitmapScale, 1, 32);
    const int columns = symbol_->Columns(), rows = symbol_->Rows();
    QImage image(n * columns, n * rows, QImage::Format_RGB32);
    // Starts black, so the loops need to paint just the white modules: the light ones for a
    // positive image, the dark ones for a negative.
    image.fill(0xFF000000);
    const bool positive = TntCheckBoxPositive->isChecked();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (symbol_->Dark(r, c) != positive)
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) image.setPixel(c * n + x, r * n + y, 0xFFFFFFFF);
    return image;
}

void TFormDataMatrixQRcode::TntSpeedButtonCopy2ClipboardClick() {
    const QImage image = ClipboardImage();
    // Leaves before the wait cursor begins, so begin and end stay paired.
    if (image.isNull()) return;
    BeginWaitCursor();
    if (CopyBitmapToClipboard(this, image))
        ShowInfoTipAt(this, 13001, 3000, "The bitmap image of '%s' (x%i) is copied to the clipboard!",
                      TntRadioButtonQRcode->isChecked() ? "QR code" : "DataMatrix",
                      std::clamp(ClipboardBitmapScale, 1, 32));
    EndWaitCursor();
}

void TFormDataMatrixQRcode::TntSpeedButtonOKClick() {
    // The automatic OK arrives here without a mouse click, so the disabled state must be checked.
    // If the text cannot be encoded, the dialog then stays open and shows the message.
    if (!TntSpeedButtonOK->isEnabled()) return;
    // Must be set before close(), which reaches done() through QDialog's reject().
    result = true;
    close();
}

void TFormDataMatrixQRcode::TntSpeedButtonCancelClick() {
    result = false;
    close();
}

void TFormDataMatrixQRcode::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Regenerating shows the symbol and then confirms by itself. The event is posted, not handled
    // directly, so the dialog closes from the event loop and not in the middle of being shown.
    if (request_.Regenerate) {
        PaintBoxQR->repaint();
        QCoreApplication::postEvent(this, new QEvent(DataMatrixAutoOkEventType()));
    }
}

bool TFormDataMatrixQRcode::event(QEvent* event) {
    if (event->type() == DataMatrixAutoOkEventType()) {
        TntSpeedButtonOKClick();
        return true;
    }
    return QDialog::event(event);
}

// OK writes the files; when they cannot be written the operator is told and
// the dialog stays open, so no path of a missing file is handed on.
void TFormDataMatrixQRcode::done(int) {
    SaveFormPlacement(this, PlacementSection());
    if (result && !Refresh(true)) {
        // Cleared so that closing the window after a failed write counts as Cancel and does not
        // try to write again. Returning without QDialog::done keeps exec() running.
        result = false;
        return;
    }
    QDialog::done(result ? Accepted : Rejected);
}

// True if OK was chosen and the files were written. The inner block destroys the form before
// LeaveModal, so result is copied out first.
bool ShowDataMatrixQrDialog(QWidget* owner, DataMatrixQrRequest& request) {
    EnterModal();
    bool confirmed = false;
    {
        TFormDataMatrixQRcode form(owner, request);
        OpenForm() = &form;
        form.exec();
        // Cleared before the form goes out of scope, so no dangling pointer remains.
        OpenForm() = nullptr;
        confirmed = form.result;
    }
    LeaveModal();
    return confirmed;
}

// Ends an open dialog through done(), which treats it as Cancel while result is false. Returns
// true even when no dialog is open.
bool CloseDataMatrixQrDialog() {
    if (TFormDataMatrixQRcode* form = OpenForm()) form->reject();
    return true;
}
