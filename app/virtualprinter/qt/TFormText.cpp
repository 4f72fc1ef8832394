/*
 * Lets the user type formatted text and turns it into a 1-bit page for the spool list. The tool
 * buttons and font fields act on the editor, and each change of the cursor or selection is
 * mirrored back into them by RichEditTextSelectionChange, with Updating raised so that the
 * mirroring does not format the text again. OK stores the polarity and calls RenderRichTextPage,
 * which lays out a copy of the document, draws it at the printer's resolution, thresholds and
 * crops it and queues the page. The dialog then waits a limited time for the list to empty.
 * ShowTextDialog wraps all this in the program's modal brackets.
 */
#include "app/virtualprinter/qt/TFormText.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <memory>

#include "app/core/ModalBrackets.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/WaitCursor.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/OriginMode.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/virtualprinter/SpoolPage.h"
#include "app/virtualprinter/VirtualPrinter.h"

namespace {

// FontSizeChange writes this limit into the field as the text "1000", so the two must change
// together.
constexpr int kMaxFontSize = 1000;
// A multiple of 32, so rounding the bitmap width up to 32 pixels cannot push it past this limit.
constexpr int kMaxBitmapWidth = 32000;
constexpr int kMaxBitmapHeight = 16000;
constexpr double kScreenDpi = 96.0;

// Ends the wait cursor on every way out of the OK handler, including the early return when no page
// was made.
struct WaitCursorScope {
    WaitCursorScope() { BeginWaitCursor(); }
    ~WaitCursorScope() { EndWaitCursor(); }
};

}  // namespace

TFormText::TFormText(QWidget* owner, const char* initialText) : QDialog(owner) {
    setObjectName("FormText");
    setWindowTitle("Text");
    setMinimumSize(628, 128);
    resize(720, 360);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    layout->addLayout(bar);
    FontName = new QComboBox(this);
    FontName->setObjectName("FontName");
    FontName->setMaxVisibleItems(20);
    FontName->setMinimumWidth(180);
    bar->addWidget(FontName);
    FontSize = new QLineEdit("12", this);
    FontSize->setObjectName("FontSize");
    FontSize->setMaximumWidth(60);
    bar->addWidget(FontSize);
    // Serves as the up and down arrows of the FontSize field: it is kept too narrow to show its
    // number, and its value is copied to that field.
    UpDownFontSize = new QSpinBox(this);
    UpDownFontSize->setObjectName("UpDownFontSize");
    UpDownFontSize->setRange(0, kMaxFontSize);
    UpDownFontSize->setValue(12);
    UpDownFontSize->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    UpDownFontSize->setMaximumWidth(24);
    bar->addWidget(UpDownFontSize);
    SpeedButtonBold = MakeButton("SpeedButtonBold", "B", "Bold", true);
    SpeedButtonItalic = MakeButton("SpeedButtonItalic", "I", "Italic", true);
    SpeedButtonUnderline = MakeButton("SpeedButtonUnderline", "U", "Underline", true);
    for (QToolButton* b : {SpeedButtonBold, SpeedButtonItalic, SpeedButtonUnderline}) bar->addWidget(b);
    SpeedButtonLeftAlign = MakeButton("SpeedButtonLeftAlign", "Left", "Align Left", true);
    SpeedButtonCenterAlign = MakeButton("SpeedButtonCenterAlign", "Center", "Center", true);
    SpeedButtonRightAlign = MakeButton("SpeedButtonRightAlign", "Right", "Align Right", true);
    // The ids are left 0, right 1 and center 2, not the order on screen; the idClicked handler
    // below decodes them. The group also keeps one button down at a time.
    alignGroup_ = new QButtonGroup(this);
    alignGroup_->addButton(SpeedButtonLeftAlign, 0);
    alignGroup_->addButton(SpeedButtonCenterAlign, 2);
    alignGroup_->addButton(SpeedButtonRightAlign, 1);
    for (QToolButton* b : {SpeedButtonLeftAlign, SpeedButtonCenterAlign, SpeedButtonRightAlign}) bar->addWidget(b);
    SpeedButtonBullets = MakeButton("SpeedButtonBullets", QString::fromUtf8("\u2022"), "Bullets", true);
    bar->addWidget(SpeedButtonBullets);
    bar->addSpacing(12);
    TntSpeedButtonPositive = MakeButton("TntSpeedButtonPositive", "Positive", "Positive Gerber", true);
    TntSpeedButtonNegative = MakeButton("TntSpeedButtonNegative", "Negative", "Negative Gerber", true);
    TntSpeedButtonEngraving = MakeButton("TntSpeedButtonEngraving", "Engraving", "Engraving", true);
    // The ids equal the values of SpoolPage::Polarity.
    polarityGroup_ = new QButtonGroup(this);
    polarityGroup_->addButton(TntSpeedButtonPositive, 1);
    polarityGroup_->addButton(TntSpeedButtonNegative, 2);
    polarityGroup_->addButton(TntSpeedButtonEngraving, 0);
    for (QToolButton* b : {TntSpeedButtonPositive, TntSpeedButtonNegative, TntSpeedButtonEngraving}) bar->addWidget(b);
    bar->addStretch(1);
    TntSpeedButtonOK = MakeButton("TntSpeedButtonOK", "&OK", nullptr, false);
    bar->addWidget(TntSpeedButtonOK);
    RichEditText = new QTextEdit(this);
    RichEditText->setObjectName("RichEditText");
    RichEditText->setAcceptRichText(true);
    layout->addWidget(RichEditText, 1);

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    FillFontList();
    // The dialog opens with the polarity last stored by OK; a value other than 1 or 2 selects
    // engraving.
    const int polarity = ProgramMainSettings().rtdi;
    (polarity == 1   ? TntSpeedButtonPositive
     : polarity == 2 ? TntSpeedButtonNegative
                     : TntSpeedButtonEngraving)
        ->setChecked(true);
    // Set before the signals are connected, so filling the editor does not run the handlers.
    if (initialText) RichEditText->setPlainText(QString::fromUtf8(initialText));

    connect(RichEditText, &QTextEdit::cursorPositionChanged, this, [this] { RichEditTextSelectionChange(); });
    connect(RichEditText, &QTextEdit::selectionChanged, this, [this] { RichEditTextSelectionChange(); });
    connect(FontName, &QComboBox::currentIndexChanged, this, [this] { FontNameChange(); });
    // textEdited comes from the user's typing alone, so setText in the handlers here does not call
    // back into FontSizeChange.
    connect(FontSize, &QLineEdit::textEdited, this, [this] { FontSizeChange(); });
    // FontSizeChange is called directly because setText does not raise textEdited.
    connect(UpDownFontSize, &QSpinBox::valueChanged, this, [this](int value) {
        if (Updating) return;
        FontSize->setText(QString::number(value));
        FontSizeChange();
    });
    // Connects a style button to one property. The format starts empty and gets just that
    // property, so merging it leaves the font, size and other styles of the selection alone.
    // toggled also fires on setChecked, which is why Updating is tested.
    auto style = [this](QToolButton* button, auto apply) {
        connect(button, &QToolButton::toggled, this, [this, apply](bool on) {
            if (Updating) return;
            QTextCharFormat format;
            apply(format, on);
            RichEditText->mergeCurrentCharFormat(format);
        });
    };
    style(SpeedButtonBold, [](QTextCharFormat& f, bool on) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); });
    style(SpeedButtonItalic, [](QTextCharFormat& f, bool on) { f.setFontItalic(on); });
    style(SpeedButtonUnderline, [](QTextCharFormat& f, bool on) { f.setFontUnderline(on); });
    connect(alignGroup_, &QButtonGroup::idClicked, this, [this](int tag) {
        if (Updating) return;
        RichEditText->setAlignment(tag == 1 ? Qt::AlignRight : tag == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
    });
    connect(SpeedButtonBullets, &QToolButton::toggled, this, [this](bool on) {
        if (Updating) return;
        QTextCursor cursor = RichEditText->textCursor();
        if (on) {
            cursor.createList(QTextListFormat::ListDisc);
        } else if (QTextList* list = cursor.currentList()) {
            // Taking the block out of its list does not bring its text back to the margin, so the
            // indent is reset as well.
            list->remove(cursor.block());
            QTextBlockFormat plain = cursor.blockFormat();
            plain.setIndent(0);
            cursor.setBlockFormat(plain);
        }
    });
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
}

QToolButton* TFormText::MakeButton(const char* name, const QString& text, const char* hint, bool checkable) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(text);
    if (hint) button->setToolTip(hint);
    button->setCheckable(checkable);
    SetComponentKind(button, "TTntSpeedButton");
    return button;
}

// Runs once per form. The signals are blocked because filling an empty combo box selects its first
// entry, which would otherwise read as a choice of font. Index -1 leaves the box without a choice
// until the cursor's font is shown.
void TFormText::FillFontList() {
    if (FontsListed) return;
    const QSignalBlocker quiet(FontName);
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    FontName->addItems(families);
    FontName->setCurrentIndex(-1);
    FontsListed = true;
}

void TFormText::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    RichEditText->setFocus();
    // Brings the buttons and fields in line with the editor's initial format, as no cursor signal
    // need have come yet.
    RichEditTextSelectionChange();
}

void TFormText::RichEditTextSelectionChange() {
    // setChecked, setValue and setCurrentIndex below raise the same signals as the user's actions.
    // Without this flag, moving the cursor would apply the shown values to the text.
    Updating = true;
    const QTextCharFormat format = RichEditText->currentCharFormat();
    SpeedButtonBold->setChecked(format.fontWeight() >= QFont::Bold);
    SpeedButtonItalic->setChecked(format.fontItalic());
    SpeedButtonUnderline->setChecked(format.fontUnderline());
    SpeedButtonBullets->setChecked(RichEditText->textCursor().currentList() != nullptr);
    // A format without a size of its own reports 0, and the editor's font then supplies it.
    // Fractions are cut off for display: 10.5 shows as 10, while the text keeps its 10.5.
    const int size =
        static_cast<int>(format.fontPointSize() > 0 ? format.fontPointSize() : RichEditText->font().pointSizeF());
    FontSize->setText(QString::number(size));
    UpDownFontSize->setValue(std::clamp(size, 0, kMaxFontSize));
    const QStringList families = format.fontFamilies().toStringList();
    const QString family = families.isEmpty() ? RichEditText->font().family() : families.first();
    // A family that is not in the list gives -1, which empties the box; FontNameChange ignores
    // that index.
    FontName->setCurrentIndex(FontName->findText(family, Qt::MatchExactly));
    const Qt::Alignment align = RichEditText->alignment();
    (align & Qt::AlignRight     ? SpeedButtonRightAlign
     : align & Qt::AlignHCenter ? SpeedButtonCenterAlign
                                : SpeedButtonLeftAlign)
        ->setChecked(true);
    Updating = false;
}

void TFormText::FontNameChange() {
    if (Updating || FontName->currentIndex() < 0) return;
    QTextCharFormat format;
    format.setFontFamilies({FontName->currentText()});
    RichEditText->mergeCurrentCharFormat(format);
}

// Applies the typed size to the selection. An empty field, a text that is no number and 0 change
// nothing, so the field can be cleared while typing. Out-of-range values are corrected in the
// field too: -5 becomes 1 and 5000 becomes 1000.
void TFormText::FontSizeChange() {
    if (Updating) return;
    bool number = false;
    int size = FontSize->text().trimmed().toInt(&number);
    if (!number || size == 0) return;
    if (size < 0) {
        size = 1;
        FontSize->setText("1");
    } else if (size > kMaxFontSize) {
        size = kMaxFontSize;
        FontSize->setText("1000");
    }
    QTextCharFormat format;
    format.setFontPointSize(size);
    RichEditText->mergeCurrentCharFormat(format);
}

void TFormText::TntSpeedButtonOKClick() {
    const int polarity = TntSpeedButtonPositive->isChecked() ? 1 : TntSpeedButtonNegative->isChecked() ? 2 : 0;
    // The page carries its polarity; "PDI", the printer's, stays as it is.
    ProgramMainSettings().rtdi = polarity;
    const WaitCursorScope wait;
    double dpiX = 0, dpiY = 0;
    int pages = 0;
    // On failure the dialog stays open with the text intact, and Accepted stays false.
    if (!RenderRichTextPage(RichEditText, RichEditText->viewport()->width() + 4, polarity, dpiX, dpiY, pages)) return;
    Accepted = true;
    // Hides the dialog, but exec in ShowTextDialog cannot return before this handler does, so the
    // form outlives the wait below.
    accept();
    // The main window's timer takes the page meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPageWaitMs);
    // Gives up after kPageWaitMs even if pages are still queued; they stay in the list.
    while (SpoolJobCount() > 0 && std::chrono::steady_clock::now() < end) {
        // Each short event loop lets timers of this thread run for about 10 ms. A plain sleep
        // would block the very timer that has to take the page.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Draws the control's text as one page and queues it; pages is 1 on success and 0 otherwise. It
// needs the virtual printer to be present for its resolution and page size, although the page goes
// straight to the spool list and not through CUPS.
bool RenderRichTextPage(QTextEdit* control, int widthScreenPixels, int polarity, double& dpiX, double& dpiY,
                        int& pages) {
    pages = 0;
    if (!control || control->document()->isEmpty()) return false;
    VirtualPrinterContext context;
    if (!CreatePrinterIC(kVirtualPrinterName, context)) return false;
    dpiX = context.dpiX;
    dpiY = context.dpiY;
    // From screen to printer pixels: 700 at 1000 dpi give 700 x 1000 / 96, cut to 7291.
    int w = static_cast<int>(widthScreenPixels * (dpiX / kScreenDpi));
    w = std::min(w, context.horizontalPixels);
    const int left = 4, right = w & ~1, bottom = context.verticalPixels;
    // Rounded up to whole groups of 32 pixels, since a SpoolPage row must be a multiple of 4
    // bytes: 7291 becomes 7296, or 912 bytes.
    const int width = (std::min({w, context.horizontalPixels, kMaxBitmapWidth}) + 31) / 32 * 32;
    const int height = std::min(context.verticalPixels, kMaxBitmapHeight);
    if (right <= left || width < 32 || height < 1) return false;
    // The document laid out at screen pixels over the formatting width, then
    // drawn scaled to the printer's pixels; below the page is cut off.
    std::unique_ptr<QTextDocument> document(control->document()->clone());
    const double scaleX = dpiX / kScreenDpi, scaleY = dpiY / kScreenDpi;
    document->setDocumentMargin(0);
    document->setTextWidth((right - left) / scaleX);
    // Eight bits per pixel, so that smoothed edges can be drawn first and decided as ink or blank
    // afterwards.
    QImage image(width, height, QImage::Format_Grayscale8);
    if (image.isNull()) return false;
    image.fill(Qt::white);
    {
        // The painter lives in its own block because it must have finished before the image is
        // read and released.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // Moving before scaling keeps the left edge at 4 printer pixels; the other way round it
        // would grow with the resolution.
        painter.translate(left, 0);
        painter.scale(scaleX, scaleY);
        document->drawContents(&painter, QRectF(0, 0, (right - left) / scaleX, bottom / scaleY));
    }
    const int stride = width / 8;
    std::vector<uint8_t> bits;
    try {
        bits.assign(static_cast<size_t>(stride) * height, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        const uchar* source = image.constScanLine(y);
        uint8_t* row = bits.data() + static_cast<size_t>(y) * stride;
        // Pixels darker than mid-grey become ink, most significant bit first: x = 10 sets 0x80 >>
        // 2 = 0x20 in byte 1.
        for (int x = 0; x < width; ++x)
            if (source[x] < 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    // Releases the grey image, eight times the size of the bitmap, before cropping needs memory
    // for its own copy.
    image = QImage();
    SpoolPage page;
    if (!CropPageBitmap(bits.data(), 0, height, height, stride, page)) return false;
    page.ResolutionX = dpiX;
    page.ResolutionY = dpiY;
    // Replaces the default of -1, so the choice made in the dialog holds whatever the import
    // setting says.
    page.Polarity = polarity;
    if (!QueueSpoolPage(page)) return false;
    pages = 1;
    return true;
}

bool ShowTextDialog(QWidget* owner, const char* initialText) {
    const OriginModeScope origin;
    EnterModal();
    bool accepted = false;
    // No exception may pass this point, or LeaveModal would be skipped and the modal bracket left
    // open. The form is destroyed inside the block, before the bracket closes.
    try {
        TFormText form(owner, initialText);
        form.exec();
        // Taken from the form and not from exec's result: it is true only once a page has been
        // queued.
        accepted = form.Accepted;
    } catch (...) {
        accepted = false;
    }
    LeaveModal();
    return accepted;
}
