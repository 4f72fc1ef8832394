/*
 * Builds the settings dialog's controls, fills them from a settings object and routes every way of
 * closing through one gate. The constructor runs in a fixed order: build the pages, set up the
 * page list, fill in the values, then remember the shown texts that Edited later compares against.
 * Handlers on the display page act at once: a skin, a colour profile or the default colours take
 * hold without waiting for the close. Colour edits raise a counter, which ShowColorMap sets back
 * to zero. Both done and closeEvent lead to ApplyOnce, which lets FormClose run a single time.
 * Template text is converted between Windows-1252 bytes and memo text in both directions.
 */
#include "app/dialogs/TFormSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/core/TextRewrites.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/WaitCursor.h"
#include "app/dialogs/ColorProfiles.h"
#include "app/dialogs/ColorScheme.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/GCodeTemplates.h"
#include "app/dialogs/ProfileFields.h"
#include "app/dialogs/SetupCommand.h"
#include "app/dialogs/SetupWidgets.h"
#include "app/dialogs/SystemInfo.h"
#include "app/dialogs/TFormAbout.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/Skins.h"
#include "app/writers/WriterGlobals.h"
#include "platform/AnsiCodePage.h"

// Set by the constructor and cleared by the destructor; the dialog does not own itself through it.
TFormSetup* FormSetup = nullptr;

namespace {

// Memo text as the template files hold it (Windows-1252; a character the
// code page lacks becomes '?').
std::vector<std::string> MemoLines(const QPlainTextEdit* memo) {
    std::vector<std::string> lines;
    // An empty memo still gives one empty line, because splitting an empty string yields one part.
    for (const QString& line : memo->toPlainText().split('\n')) {
        std::string bytes;
        // Working on whole code points makes a character outside the 16-bit range, such as an
        // emoji, one '?' and not two.
        for (char32_t c : line.toStdU32String()) {
            int byte = mivra::platform::CodePointToWindows1252(c);
            bytes += byte < 0 ? '?' : static_cast<char>(byte);
        }
        lines.push_back(std::move(bytes));
    }
    return lines;
}

// The way back from MemoLines. Carriage returns are dropped and one final line feed is taken off,
// so a file ending in a line break shows no extra empty line: "G21\r\nG90\r\n" becomes "G21\nG90",
// which MemoLines splits into two lines. Further blank lines at the end stay.
QString MemoText(const std::string& bytes) {
    QString text;
    // The byte must be unsigned: with a signed char, values from 0x80 up would reach the
    // conversion as negative numbers.
    for (unsigned char byte : bytes) {
        if (byte == '\r') continue;
        int c = mivra::platform::Windows1252ToCodePoint(byte);
        // A byte without a Windows-1252 character shows as U+FFFD; since that has no byte of its
        // own either, it is saved as '?'.
        text += QChar(c < 0 ? 0xFFFD : c);
    }
    if (text.endsWith('\n')) text.chop(1);
    return text;
}

// The text that Remember and Edited compare. Only combo boxes and line edits have one here;
// another kind of widget gives an empty text and, once remembered, would never count as edited.
QString TextOf(const QWidget* field) {
    if (auto* box = qobject_cast<const QComboBox*>(field)) return box->currentText();
    if (auto* edit = qobject_cast<const QLineEdit*>(field)) return edit->text();
    return {};
}

}  // namespace

TFormSetup::TFormSetup(QWidget* owner) : TFormSetup(owner, ProgramMainSettings()) {}

// Keeps a reference to the settings, so they must outlive the dialog. The controls are plain
// pointers that the Build methods set, so nothing may touch a control before its page is built.
TFormSetup::TFormSetup(QWidget* owner, MainSettings& settings) : QDialog(owner), settings_(settings) {
    FormSetup = this;
    setObjectName("FormSetup");
    setWindowTitle("Setup");
    // Paired with EndWaitCursor near the end; a return added in between would leave the wait
    // cursor on.
    BeginWaitCursor();
    TntListBoxSetup = new QListWidget(this);
    TntListBoxSetup->setObjectName("TntListBoxSetup");
    TntListBoxSetup->setFixedWidth(150);
    TntListBoxSetup->setIconSize(QSize(32, 32));
    TntListBoxSetup->setWordWrap(true);
    PageControl = new QStackedWidget(this);
    PageControl->setObjectName("PageControl");
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(TntListBoxSetup);
    layout->addWidget(PageControl, 1);
    // The order of these calls is the page index. PreparePages lists its captions in the same
    // order and uses the list row directly as the index, so a new or moved page must change in
    // both places.
    PageControl->addWidget(BuildDisplayPage());
    PageControl->addWidget(BuildGCodePage());
    PageControl->addWidget(BuildOperationPage());
    PageControl->addWidget(BuildMachinePage());
    PageControl->addWidget(BuildSystemInfoPage());
    PreparePages();

    // Display page.
    // The main window's skins; a choice switches the look at once.
    if (!MainFillSkinCombo(ComboBoxSkin)) {
        ComboBoxSkin->addItem("Default");
        ComboBoxSkin->setCurrentIndex(0);
    } else {
        // Connected only after the box is filled, so that filling it does not switch the skin. In
        // the other branch there is nothing to choose and no handler is needed.
        connect(ComboBoxSkin, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (index < 0) return;
            settings_.skin = index;
            ChangeSkin(index);
        });
    }
    FillScreenList();
    // One decimal is shown, so 91.79 appears as 91.8. Remembering this text further down is what
    // lets the rounding be told from a real edit.
    EditScreenDPI->setText(QString::fromStdString(FormatNumber("%3.1f", settings_.screenDpi)));
    // The usable travel is the desk size less the margins on both sides: a width of 12 in with
    // margins of 0.5 in each gives 11 in. Z has no margins.
    machineSize_ = {settings_.deskWidthIn - settings_.deskMarginLeftIn - settings_.deskMarginRightIn,
                    settings_.deskHeightIn - settings_.deskMarginBottomIn - settings_.deskMarginTopIn,
                    settings_.deskZIn, settings_.machineResolutionDpi};

    // Operation page and thread count; the rate rows end at the machine's maxima.
    ApplyRateLimits(settings_.kinematics.maxFeedRate, settings_.kinematics.maxPlungeRate);
    ShowOperationSettings();
    FillPeckDrillModes();
    const int processors = GetProcessorCount();
    for (int n = 1; n <= processors; ++n)
        ComboBoxMaxThreads->addItem(QString("%1 %2").arg(n).arg(n == 1 ? "thread" : "threads"));
    // Written back to the settings, not only shown: a stored 16 on a machine with 8 processors
    // becomes 8 and selects row 7. The clamp needs a processor count of at least 1, as its bounds
    // must not cross.
    settings_.multithreading2 = std::clamp(settings_.multithreading2, 1, processors);
    ComboBoxMaxThreads->setCurrentIndex(settings_.multithreading2 - 1);

    // Templates, colours, profiles.
    if (!LoadTemplate("HEADER.GC", MemoHeaderG_VRKE)) MemoHeaderG_VRKE->setPlainText(kDefaultHeaderTemplate);
    if (!LoadTemplate("FOOTER.GC", MemoFooterG_VRKE)) MemoFooterG_VRKE->setPlainText(MemoText(kDefaultFooterTemplate));
    ShowColorMap();
    FillColorProfiles();
    FillMachineProfiles();

    filling_ = false;
    controllerChangeCount_ = 0;
    LoadVisiblePages();
    // Zeroed again after the pages are loaded, so that ColorChangeCount starts from nothing when
    // the user gets the dialog.
    colorChangeCount_ = 0;
    // The texts are remembered only after the values have been filled in. A field filled after
    // this point would look edited at the close, and its displayed, possibly rounded text would be
    // taken for new input.
    for (QWidget* field : {static_cast<QWidget*>(EditScreenDPI), static_cast<QWidget*>(EditOriginX_VRKE),
                           static_cast<QWidget*>(EditOriginY_VRKE), static_cast<QWidget*>(ComboBoxRapidHeight),
                           static_cast<QWidget*>(ComboBoxDrillDWELL), static_cast<QWidget*>(ComboBoxStencilThickness),
                           static_cast<QWidget*>(TntComboBoxSizeX_VRKE), static_cast<QWidget*>(TntComboBoxSizeY_VRKE),
                           static_cast<QWidget*>(TntComboBoxSizeZ_VRKE)})
        Remember(field);
    for (const OperationBoxes& op : operations_)
        for (QComboBox* box : {op.depth, op.rapidHeight, op.spindle, op.feed, op.plunge, op.penetration, op.peckStep})
            if (box) Remember(box);
    MarkSetupComponentKinds(this);
    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    EndWaitCursor();
    resize(980, 700);
}

// Clears the global only when it still points here, so a dialog made later keeps its own entry.
TFormSetup::~TFormSetup() {
    if (FormSetup == this) FormSetup = nullptr;
}

void TFormSetup::Remember(QWidget* field) {
    shownTexts_[field] = TextOf(field);
}

// Compares texts, not numbers: "0.10" typed over "0.1" counts as edited, while a text changed and
// then typed back does not. A field that was never remembered counts as edited, so forgetting
// Remember errs towards reading the field.
bool TFormSetup::Edited(const QWidget* field) const {
    auto shown = shownTexts_.find(field);
    return shown == shownTexts_.end() || shown->second != TextOf(field);
}

// Fills the page list and opens the first page to be seen. It needs all five pages in PageControl
// and the system information controls in place, since it selects that page and fills it.
void TFormSetup::PreparePages() {
    ApplyColorScheme(this);
    const char* const texts[] = {" Display Settings ", " G-code ", " PCB Route, Drill,  Rubout, Cut & Stencil ",
                                 " Mivra VRKE ", " System Information "};
    const QStyle::StandardPixmap icons[] = {QStyle::SP_DesktopIcon, QStyle::SP_FileIcon, QStyle::SP_DirIcon,
                                            QStyle::SP_ComputerIcon, QStyle::SP_MessageBoxInformation};
    // The count must match both arrays above and the number of pages.
    for (int i = 0; i < 5; ++i) {
        // A text wider than the list breaks after the first comma from a third of its length on.
        QString text = texts[i];
        if (QFontMetrics(TntListBoxSetup->font()).horizontalAdvance(text) > TntListBoxSetup->width()) {
            // For the operations caption of 42 characters the search starts at 14, so it skips the
            // comma at 10 and takes the one at 17: " PCB Route, Drill," stands above "Rubout, Cut
            // & Stencil". Trimming removes the double space at the break. A wide text without such
            // a comma is left to the list's word wrap.
            int comma = text.indexOf(',', text.size() / 3);
            if (comma >= 0) text = text.left(comma + 1) + "\n" + text.mid(comma + 1).trimmed();
        }
        auto* item = new QListWidgetItem(style()->standardIcon(icons[i]), text, TntListBoxSetup);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        item->setSizeHint(QSize(140, 72));
    }
    // Icons above centred texts, one column.
    TntListBoxSetup->setViewMode(QListView::IconMode);
    // Icon mode by itself lays items out from left to right, wraps them and lets the user drag
    // them; these settings override that to keep a fixed column.
    TntListBoxSetup->setFlow(QListView::TopToBottom);
    TntListBoxSetup->setWrapping(false);
    TntListBoxSetup->setMovement(QListView::Static);
    TntListBoxSetup->setGridSize(QSize(140, 84));
    TntListBoxSetup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TntListBoxSetup->setStyleSheet("QListWidget { background: white; }");
    // The row is -1 when no item is current, and that must not reach PageControl.
    connect(TntListBoxSetup, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0) return;
        PageControl->setCurrentIndex(row);
        PageControl->currentWidget()->setFocus();
    });
    // Comes after the connection, so that the handler turns PageControl to the system information
    // page as well; without it the stack would stay on its first page.
    TntListBoxSetup->setCurrentRow(4);
    ShowSystemInfo();
}

// Makes the controls and their handlers but leaves the boxes empty; the constructor fills them
// afterwards. The page gets its parent when it is added to PageControl.
QWidget* TFormSetup::BuildDisplayPage() {
    auto* page = new QWidget;
    page->setObjectName("TabSheetDisplay");
    auto* layout = new QVBoxLayout(page);
    auto* screen = new QGroupBox(" Screen ", page);
    auto* screenLayout = new QGridLayout(screen);
    EditScreenDPI = new QLineEdit(screen);
    EditScreenDPI->setObjectName("EditScreenDPI");
    EditScreenDPI->setMaxLength(31);
    ComboBoxScreenDPI = new QComboBox(screen);
    ComboBoxScreenDPI->setObjectName("ComboBoxScreenDPI");
    ComboBoxSkin = new QComboBox(screen);
    ComboBoxSkin->setObjectName("ComboBoxSkin");
    screenLayout->addWidget(MakeLabel("Screen [DPI]:", screen), 0, 0);
    screenLayout->addWidget(EditScreenDPI, 0, 1);
    screenLayout->addWidget(ComboBoxScreenDPI, 0, 2);
    screenLayout->addWidget(MakeLabel("Skin:", screen), 1, 0);
    screenLayout->addWidget(ComboBoxSkin, 1, 1, 1, 2);
    screenLayout->setColumnStretch(2, 1);
    // The activated signal comes only from the user's choice, so selecting a panel in
    // FillScreenList does not overwrite the stored DPI.
    connect(ComboBoxScreenDPI, &QComboBox::activated, this, [this](int row) {
        if (row >= 0 && row < kDisplayPanelCount)
            EditScreenDPI->setText(QString::fromStdString(FormatNumber("%3.1f", DisplayPanelDpi(kDisplayPanels[row]))));
    });
    layout->addWidget(screen);

    auto* colors = new QGroupBox(" Color map ", page);
    auto* colorLayout = new QVBoxLayout(colors);
    auto* profileRow = new QHBoxLayout;
    ComboBoxColorProfiles = MakeCombo(colors, "ComboBoxColorProfiles");
    ComboBoxColorProfiles->setMinimumWidth(200);
    TntSpeedButtonDefColors = new QToolButton(colors);
    TntSpeedButtonDefColors->setObjectName("TntSpeedButtonDefColors");
    TntSpeedButtonDefColors->setText("Default colors");
    profileRow->addWidget(MakeLabel("Profile:", colors));
    profileRow->addWidget(ComboBoxColorProfiles);
    profileRow->addWidget(TntSpeedButtonDefColors);
    profileRow->addStretch();
    colorLayout->addLayout(profileRow);
    auto* scroll = new QScrollArea(colors);
    auto* grid = new QWidget;
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setVerticalSpacing(2);
    for (int i = 0; i < kColorMapSize; ++i) {
        colorBoxes_[i] = new ColorBox(grid);
        colorBoxes_[i]->setObjectName(QString("ColorBoxC%1").arg(i + 1));
        colorLabels_[i] = MakeLabel(QString(), grid);
        colorLabels_[i]->setObjectName(QString("LabelC%1").arg(i + 1));
        // Sixteen colours to a column, each taking two grid columns for box and label: entry 20
        // goes to row 4, with its box in column 2 and its label in column 3.
        const int column = (i / 16) * 2, row = i % 16;
        gridLayout->addWidget(colorBoxes_[i], row, column);
        gridLayout->addWidget(colorLabels_[i], row, column + 1);
        connect(colorBoxes_[i], &ColorBox::ColorChanged, this, [this] { ++colorChangeCount_; });
    }
    scroll->setWidget(grid);
    scroll->setWidgetResizable(true);
    colorLayout->addWidget(scroll);
    layout->addWidget(colors, 1);
    // Typing a profile name also counts as a colour change, even when no colour box was touched.
    connect(ComboBoxColorProfiles, &QComboBox::editTextChanged, this, [this] { ++colorChangeCount_; });
    KeepFileNameSafe(ComboBoxColorProfiles);
    connect(ComboBoxColorProfiles, &QComboBox::activated, this, [this] {
        std::string path = ColorProfilePath(ComboBoxColorProfiles->currentText().toStdString());
        // A name without a file leaves the current colours as they are.
        if (!path.empty() && QFileInfo::exists(QString::fromStdString(path))) {
            LoadColorMap(path.c_str());
            ShowColorMap();
        }
        // Must follow ShowColorMap, which resets the counter; raised before it, the change would
        // be lost.
        ++colorChangeCount_;
    });
    connect(TntSpeedButtonDefColors, &QToolButton::clicked, this, [this] {
        ResetColorMap();
        ShowColorMap();
        // The profile name in the settings changes at once here, along with the colour map. As
        // above, the counter is raised last because ShowColorMap zeroes it.
        settings_.colorProfile = kDefaultColorProfileName;
        ComboBoxColorProfiles->setEditText(kDefaultColorProfileName);
        ++colorChangeCount_;
    });
    return page;
}

// Radio buttons with the same parent exclude one another, so the arc pair and the tool change pair
// need the separate group boxes they are made in.
QWidget* TFormSetup::BuildGCodePage() {
    auto* page = new QWidget;
    page->setObjectName("TabSheetGCode_VRKE");
    auto* layout = new QVBoxLayout(page);
    auto* format = new QGroupBox(" G-code format ", page);
    auto* grid = new QGridLayout(format);
    TntCheckBoxN_VRKE = MakeCheck("Include line numbers (N)", format, "TntCheckBoxN_VRKE");
    TntLabelStepN_VRKE = MakeLabel("N step:", format, "TntLabelStepN_VRKE");
    EditStepN_VRKE = new QSpinBox(format);
    EditStepN_VRKE->setObjectName("EditStepN_VRKE");
    // The spin box itself keeps the step from 1 to 1000, so a step of zero cannot be entered.
    EditStepN_VRKE->setRange(1, 1000);
    TntCheckBoxModalF_VRKE = MakeCheck("Modal F", format, "TntCheckBoxModalF_VRKE");
    TntCheckBoxModalG_VRKE = MakeCheck("Modal G", format, "TntCheckBoxModalG_VRKE");
    TntCheckBoxModalX_VRKE = MakeCheck("Modal X", format, "TntCheckBoxModalX_VRKE");
    TntCheckBoxModalY_VRKE = MakeCheck("Modal Y", format, "TntCheckBoxModalY_VRKE");
    TntCheckBoxModalZ_VRKE = MakeCheck("Modal Z", format, "TntCheckBoxModalZ_VRKE");
    TntCheckBoxShowRunTime_VRKE = MakeCheck("Run time info", format, "TntCheckBoxShowRunTime_VRKE");
    TntComboBoxGCodeUnits_VRKE = new QComboBox(format);
    TntComboBoxGCodeUnits_VRKE->setObjectName("TntComboBoxGCodeUnits_VRKE");
    TntComboBoxGCodeUnits_VRKE->addItems({"inch", "mm"});
    TntRadioButtonArcR_VRKE = new QRadioButton("G2(G3) X Y R or G2(G3) X Y I J ", format);
    TntRadioButtonArcR_VRKE->setObjectName("TntRadioButtonArcR_VRKE");
    TntRadioButtonArcIJ_VRKE = new QRadioButton("G2(G3) X Y I J", format);
    TntRadioButtonArcIJ_VRKE->setObjectName("TntRadioButtonArcIJ_VRKE");
    grid->addWidget(TntCheckBoxN_VRKE, 0, 0);
    grid->addWidget(TntLabelStepN_VRKE, 0, 1);
    grid->addWidget(EditStepN_VRKE, 0, 2);
    grid->addWidget(TntCheckBoxModalF_VRKE, 1, 0);
    grid->addWidget(TntCheckBoxModalG_VRKE, 1, 1);
    grid->addWidget(TntCheckBoxModalX_VRKE, 2, 0);
    grid->addWidget(TntCheckBoxModalY_VRKE, 2, 1);
    grid->addWidget(TntCheckBoxModalZ_VRKE, 2, 2);
    grid->addWidget(TntCheckBoxShowRunTime_VRKE, 3, 0);
    grid->addWidget(MakeLabel("Units:", format), 4, 0);
    grid->addWidget(TntComboBoxGCodeUnits_VRKE, 4, 1);
    grid->addWidget(TntRadioButtonArcR_VRKE, 5, 0, 1, 3);
    grid->addWidget(TntRadioButtonArcIJ_VRKE, 6, 0, 1, 3);
    // Unlike clicked, toggled also fires when code changes the check mark, so the step controls
    // follow a loaded value too.
    connect(TntCheckBoxN_VRKE, &QCheckBox::toggled, this, [this](bool on) {
        TntLabelStepN_VRKE->setEnabled(on);
        EditStepN_VRKE->setEnabled(on);
    });
    layout->addWidget(format);

    // The doubled ampersand shows as a single one; alone it would mark a shortcut key.
    originGroup_ = new QGroupBox(" Origin Point (Import Gerbers && DXF)", page);
    auto* originLayout = new QGridLayout(originGroup_);
    originLabelX_ = MakeLabel("X [inch]:", originGroup_);
    originLabelY_ = MakeLabel("Y [inch]:", originGroup_);
    EditOriginX_VRKE = new QLineEdit(originGroup_);
    EditOriginX_VRKE->setObjectName("EditOriginX_VRKE");
    EditOriginY_VRKE = new QLineEdit(originGroup_);
    EditOriginY_VRKE->setObjectName("EditOriginY_VRKE");
    originLayout->addWidget(originLabelX_, 0, 0);
    originLayout->addWidget(EditOriginX_VRKE, 0, 1);
    originLayout->addWidget(originLabelY_, 1, 0);
    originLayout->addWidget(EditOriginY_VRKE, 1, 1);
    layout->addWidget(originGroup_);

    auto* toolChange = new QGroupBox(" Tool Change Commands", page);
    auto* toolLayout = new QGridLayout(toolChange);
    TntRadioButtonStandardM06_VRKE = new QRadioButton("Standard M06", toolChange);
    TntRadioButtonStandardM06_VRKE->setObjectName("TntRadioButtonStandardM06_VRKE");
    TntRadioButtonGRBLManualPause_VRKE = new QRadioButton("GRBL Manual Pause", toolChange);
    TntRadioButtonGRBLManualPause_VRKE->setObjectName("TntRadioButtonGRBLManualPause_VRKE");
    TntLabelToolChangeCommands = MakeLabel(QString(), toolChange, "TntLabelToolChangeCommands");
    toolLayout->addWidget(TntRadioButtonStandardM06_VRKE, 0, 0);
    toolLayout->addWidget(TntRadioButtonGRBLManualPause_VRKE, 1, 0);
    toolLayout->addWidget(TntLabelToolChangeCommands, 0, 1, 2, 1);
    // The clicked signal does not fire when code checks a button, so whoever sets these buttons
    // must call ShowToolChangeCommands to bring the label up to date.
    for (QRadioButton* button : {TntRadioButtonStandardM06_VRKE, TntRadioButtonGRBLManualPause_VRKE})
        connect(button, &QRadioButton::clicked, this, &TFormSetup::ShowToolChangeCommands);
    layout->addWidget(toolChange);
    TntCheckBox9 = MakeCheck("Enable Cutouts History", page, "TntCheckBox9");
    layout->addWidget(TntCheckBox9);
    layout->addStretch();
    return page;
}

// Lays out the machine options, the two template memos and the working area boxes. The size
// captions are made empty here.
QWidget* TFormSetup::BuildMachinePage() {
    auto* page = new QWidget;
    page->setObjectName("TabSheetCNC_VRKE");
    auto* layout = new QVBoxLayout(page);
    TntCheckBoxDepthLimiter_VRKE = MakeCheck("Depth Limiter", page, "TntCheckBoxDepthLimiter_VRKE");
    TntCheckBoxPowerOptionDisableSleep_VRKE = MakeCheck("Disable Windows Sleep && Hibernate, when machine works", page,
                                                        "TntCheckBoxPowerOptionDisableSleep_VRKE");
    TntCheckBoxPowerOptionDisableRestart_VRKE =
        MakeCheck("Disable Windows Restart/Shutdown && User Logoff, when machine works", page,
                  "TntCheckBoxPowerOptionDisableRestart_VRKE");
    TntCheckBoxPowerOptionDisplayAlwaysOn_VRKE =
        MakeCheck("Display is Always On", page, "TntCheckBoxPowerOptionDisplayAlwaysOn_VRKE");
    TntCheckBoxPowerOptionScreensaverAlwaysOff_VRKE =
        MakeCheck("Screensaver is Disabled", page, "TntCheckBoxPowerOptionScreensaverAlwaysOff_VRKE");
    for (QCheckBox* box : {TntCheckBoxDepthLimiter_VRKE, TntCheckBoxPowerOptionDisableSleep_VRKE,
                           TntCheckBoxPowerOptionDisableRestart_VRKE, TntCheckBoxPowerOptionDisplayAlwaysOn_VRKE,
                           TntCheckBoxPowerOptionScreensaverAlwaysOff_VRKE}) {
        layout->addWidget(box);
    }

    auto* templates = new QGroupBox("G code header && footer", page);
    auto* templateLayout = new QGridLayout(templates);
    MemoHeaderG_VRKE = new QPlainTextEdit(templates);
    MemoHeaderG_VRKE->setObjectName("MemoHeaderG_VRKE");
    MemoFooterG_VRKE = new QPlainTextEdit(templates);
    MemoFooterG_VRKE->setObjectName("MemoFooterG_VRKE");
    TntSpeedButtonDefaultHeaderG_VRKE = new QToolButton(templates);
    TntSpeedButtonDefaultHeaderG_VRKE->setObjectName("TntSpeedButtonDefaultHeaderG_VRKE");
    TntSpeedButtonDefaultHeaderG_VRKE->setText("Reset");
    TntSpeedButtonDefaultHeaderG_VRKE->setToolTip("Reset G header");
    TntSpeedButtonDefaultFooterG_VRKE = new QToolButton(templates);
    TntSpeedButtonDefaultFooterG_VRKE->setObjectName("TntSpeedButtonDefaultFooterG_VRKE");
    TntSpeedButtonDefaultFooterG_VRKE->setText("Reset");
    TntSpeedButtonDefaultFooterG_VRKE->setToolTip("Reset G footer");
    templateLayout->addWidget(MakeLabel("Header:", templates), 0, 0);
    templateLayout->addWidget(TntSpeedButtonDefaultHeaderG_VRKE, 0, 1, Qt::AlignRight);
    templateLayout->addWidget(MakeLabel("Footer:", templates), 0, 2);
    templateLayout->addWidget(TntSpeedButtonDefaultFooterG_VRKE, 0, 3, Qt::AlignRight);
    templateLayout->addWidget(MemoHeaderG_VRKE, 1, 0, 1, 2);
    templateLayout->addWidget(MemoFooterG_VRKE, 1, 2, 1, 2);
    // Reset replaces only the text in the memo; the template file is not written by this click.
    connect(TntSpeedButtonDefaultHeaderG_VRKE, &QToolButton::clicked, this,
            [this] { MemoHeaderG_VRKE->setPlainText(kDefaultHeaderTemplate); });
    connect(TntSpeedButtonDefaultFooterG_VRKE, &QToolButton::clicked, this,
            [this] { MemoFooterG_VRKE->setPlainText(MemoText(kDefaultFooterTemplate)); });
    layout->addWidget(templates, 1);

    auto* area = new QGroupBox(" Machine working area ", page);
    auto* areaLayout = new QGridLayout(area);
    TntComboBoxSizeX_VRKE = MakeCombo(area, "TntComboBoxSizeX_VRKE");
    TntComboBoxSizeY_VRKE = MakeCombo(area, "TntComboBoxSizeY_VRKE");
    TntComboBoxSizeZ_VRKE = MakeCombo(area, "TntComboBoxSizeZ_VRKE");
    QComboBox* sizes[3] = {TntComboBoxSizeX_VRKE, TntComboBoxSizeY_VRKE, TntComboBoxSizeZ_VRKE};
    for (int i = 0; i < 3; ++i) {
        sizeLabels_[i] = MakeLabel(QString(), area);
        // The three axes share one row, label before box: X takes columns 0 and 1, Y takes 2 and
        // 3, Z takes 4 and 5.
        areaLayout->addWidget(sizeLabels_[i], 0, 2 * i);
        areaLayout->addWidget(sizes[i], 0, 2 * i + 1);
    }
    layout->addWidget(area);
    return page;
}

// The version labels and the memo stay empty until ShowSystemInfo, and the thread box until the
// constructor has the processor count.
QWidget* TFormSetup::BuildSystemInfoPage() {
    auto* page = new QWidget;
    page->setObjectName("TabSheetSysInfo");
    auto* layout = new QGridLayout(page);
    LabelVersion = MakeLabel(QString(), page, "LabelVersion");
    QFont bold = LabelVersion->font();
    bold.setBold(true);
    LabelVersion->setFont(bold);
    LabelRelease = MakeLabel(QString(), page, "LabelRelease");
    ComboBoxMaxThreads = new QComboBox(page);
    ComboBoxMaxThreads->setObjectName("ComboBoxMaxThreads");
    EditSysCommand = new QLineEdit(page);
    EditSysCommand->setObjectName("EditSysCommand");
    EditSysCommand->setMaxLength(255);
    MemoSysInfo = new QPlainTextEdit(page);
    MemoSysInfo->setObjectName("MemoSysInfo");
    MemoSysInfo->setReadOnly(true);
    layout->addWidget(LabelVersion, 0, 0, 1, 2);
    layout->addWidget(LabelRelease, 1, 0, 1, 2);
    layout->addWidget(MakeLabel("max threads:", page), 2, 0);
    layout->addWidget(ComboBoxMaxThreads, 2, 1);
    layout->addWidget(MakeLabel("system command:", page), 3, 0);
    layout->addWidget(EditSysCommand, 3, 1);
    layout->addWidget(MemoSysInfo, 4, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    // Enter runs the typed command and shows its answer in a box owned by the dialog. The cut to
    // 255 characters repeats the field's own limit.
    connect(EditSysCommand, &QLineEdit::returnPressed, this,
            [this] { ExecuteSetupCommand(EditSysCommand->text().left(255).toStdString(), this, true); });
    return page;
}

void TFormSetup::ShowSystemInfo() {
    LabelVersion->setText(ProgramVersionCaption());
    LabelRelease->setText(ProgramReleaseCaption());
    MemoSysInfo->setPlainText(QString::fromStdString(SystemInfoText()).remove('\r'));
}

void TFormSetup::FillScreenList() {
    ComboBoxScreenDPI->clear();
    for (const DisplayPanel& panel : kDisplayPanels)
        ComboBoxScreenDPI->addItem(QString::fromStdString(DisplayPanelText(panel)));
    // Without a primary screen the size is invalid and -1 by -1 is passed on to
    // SelectDisplayPanel.
    QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize();
    ComboBoxScreenDPI->setCurrentIndex(SelectDisplayPanel(settings_.screenDpi, screen.width(), screen.height()));
}

// Copies the global colour map into the boxes. Signals are blocked so that setting a colour is not
// counted as the user's change, and the counter is cleared at the end, so a caller that wants the
// new map reported must raise it afterwards.
void TFormSetup::ShowColorMap() {
    for (int i = 0; i < kColorMapSize; ++i) {
        QSignalBlocker block(colorBoxes_[i]);
        colorBoxes_[i]->SetColor(ColorMap[i].color);
        colorLabels_[i]->setText(QString::fromUtf8(ColorMap[i].name));
    }
    colorChangeCount_ = 0;
}

// The reverse of ShowColorMap: all colours are gathered first and handed over in one call, in the
// order of the map's entries.
void TFormSetup::ReadColorMap() {
    ColorWord colors[kColorMapSize];
    for (int i = 0; i < kColorMapSize; ++i) colors[i] = colorBoxes_[i]->Color();
    ApplyEditedColorMap(colors);
}

void TFormSetup::FillColorProfiles() {
    // Stops editTextChanged during the refill, which would otherwise raise the colour change
    // counter.
    QSignalBlocker block(ComboBoxColorProfiles);
    ComboBoxColorProfiles->clear();
    for (const QString& name : QString::fromStdString(ListColorProfiles()).split("\r\n", Qt::SkipEmptyParts))
        ComboBoxColorProfiles->addItem(name);
    // Comes last because adding the first item to an empty combo box selects it and puts its name
    // in the edit field. The name in force is shown even when it is not in the list.
    ComboBoxColorProfiles->setEditText(QString::fromStdString(settings_.colorProfile));
}

void TFormSetup::ShowToolChangeCommands() {
    // The M06 button alone decides; if neither button is checked, the GRBL text is shown.
    TntLabelToolChangeCommands->setText(ToolChangeCommandsText(TntRadioButtonStandardM06_VRKE->isChecked() ? 0 : 1));
}

// The result tells a failed read from a template that is merely empty: both leave an empty memo,
// but only the failure returns false, and the constructor then puts in the default text.
bool TFormSetup::LoadTemplate(const char* name, QPlainTextEdit* memo) {
    std::string text;
    if (!LoadTemplateText(name, text)) {
        memo->clear();
        return false;
    }
    memo->setPlainText(MemoText(text));
    return true;
}

// Characters outside Windows-1252 are written as '?' while the memo keeps showing the originals.
bool TFormSetup::SaveTemplate(const char* name, QPlainTextEdit* memo) {
    return SaveTemplateText(name, MemoLines(memo));
}

// The meaning of the result depends on the flag. Interactive calls return true once the answer box
// was closed, even for an unknown command; silent calls return true only for a known command whose
// value is defined. Empty input returns false in both cases and shows nothing.
bool TFormSetup::ExecuteSetupCommand(const std::string& text, QWidget* owner, bool interactive) {
    SetupCommandResult result = RunSetupCommand(text);
    if (result.kind == SetupCommandResult::Kind::Empty) return false;
    if (!interactive) return result.kind != SetupCommandResult::Kind::Unknown && result.defined;
    QMessageBox box(result.kind == SetupCommandResult::Kind::Unknown ? QMessageBox::Critical : QMessageBox::Information,
                    QString::fromStdString(result.title), QString::fromStdString(result.message), QMessageBox::Ok,
                    owner);
    box.setObjectName("SetupCommandAnswer");
    box.exec();
    return true;
}

void TFormSetup::ApplyOnce() {
    if (closed_) return;
    // Set before FormClose runs, so a close triggered from within it returns at once and does not
    // apply the settings a second time.
    closed_ = true;
    FormClose();
}

// Accepting and rejecting, the Escape key included, both end here. Applying comes before the base
// call, so the settings are in force by the time the finished signal is sent and exec returns.
void TFormSetup::done(int result) {
    ApplyOnce();
    QDialog::done(result);
}

// The base handler rejects a dialog that is still visible, which leads on to done; its ApplyOnce
// then finds closed_ set and does nothing.
void TFormSetup::closeEvent(QCloseEvent* event) {
    ApplyOnce();
    QDialog::closeEvent(event);
}
