/*
 * Runs the export dialog: it collects the folder, name, extension, units and extra offset of the
 * programs, and edits the job's tools in place. rows_ holds one tool key per list row, and
 * pendingKey_ names the tool whose values the editors hold. CommitToolRow moves data both ways: it
 * stores the editors into the pending tool, then loads them for the newly selected one. Offsets
 * are typed in the units box's unit but kept in inches. Export tests the folder and stores the
 * settings before it accepts, and every way of closing passes through Finish, which works once.
 */
#include "app/dialogs/TFormOutput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/FileSystem.h"
#include "app/core/FolderWalks.h"
#include "app/core/ModalBrackets.h"
#include "app/core/PathParts.h"
#include "app/core/ToolKey.h"
#include "app/core/qt/DesktopOpen.h"
#include "app/core/qt/FolderPickers.h"
#include "app/core/qt/InfoTips.h"
#include "app/dialogs/OutputToolNumbers.h"
#include "app/dialogs/ProfileNotesLabel.h"
#include "app/dialogs/TFormToolsATC.h"
#include "app/dialogs/ValueLists.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/OperationSettings.h"
#include "app/writers/ToolNames.h"
#include "app/writers/WriterGlobals.h"

namespace {

TFormOutput* openForm = nullptr;
constexpr int kFirstToolNumber = 1;

// The display unit, used for the tool list and the depth editor. It is separate from units_, which
// holds the unit the programs are written in.
bool Metric() {
    return ProgramMainSettings().unitsMm != 0;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// An existing folder is not enough, because the write test must pass too. An empty path is refused
// before either test runs.
bool UsableFolder(const std::string& path) {
    return !path.empty() && FolderExists(path.c_str()) && !FolderWriteTestFails(path.c_str());
}

// The tool kind's name on the tool-setup button ("" for none).
QString ToolSetupCaption(int32_t key) {
    // The low 16 bits are masked off, so keys that differ only there get the same caption. An
    // empty caption is what makes CommitToolRow disable the setup button.
    switch (key & ~0xFFFF) {
        case kToolKeyInsulation:
            return "Insulate Tool\n Setup";
        case kToolKeyCut:
            return "Cut Tool\n Setup";
        case kToolKeyStencil:
            return "Stencil Tool\n Setup";
        case kToolKeyRubout:
            return "Rubout Tools\n Setup";
        case kToolKeyDrill:
            return "Drill Tools Setup";
        case kToolKeyMarkingDrill:
            return "Marking Drill Tool Setup";
        default:
            return "";
    }
}

// The editors over the selected row: width, gap, and the gap before the
// row's right edge.
constexpr int kEditorWidth = 70;
// These gaps are used twice, by the delegate for its columns and by PlaceToolEditors for the
// editors. Changing them in one place alone would shift the drawn values away from the boxes above
// them.
constexpr int kEditorGap = 2;
constexpr int kEditorRightGap = 4;
constexpr int kRowHeight = 44;

// Makes one editor for the tool list. The callers pass the list's viewport as parent, so the
// editor's geometry uses the same coordinates as visualItemRect. It stays hidden until
// PlaceToolEditors puts it over a row.
QComboBox* Editor(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->hide();
    return box;
}

}  // namespace

// The rows are drawn as the project tools list draws them, with a value
// column under each editor.
class OutputToolDelegate : public QStyledItemDelegate {
public:
    explicit OutputToolDelegate(TFormOutput* form) : QStyledItemDelegate(form), form_(form) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ProjectToolColumns columns;
        // Five columns of 70 + 2 = 72 pixels and a depth column of 70 + 4 = 74 make 434 pixels.
        // That is the space of the six editors: 6 * 70 for the boxes, 5 * 2 between them and 4 at
        // the right edge.
        columns.speed = columns.feed = columns.plunge = columns.toolNumber = columns.peck = kEditorWidth + kEditorGap;
        columns.depth = kEditorWidth + kEditorRightGap;
        painter->save();
        DrawProjectToolItem(*painter, form_->ToolList(), index.row(), columns, option.state & QStyle::State_Selected,
                            option.rect, Metric());
        painter->restore();
        // Scrolling repaints rows, so painting doubles as the notice that the editors may have to
        // move.
        form_->RowDrawn();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {560, kRowHeight}; }

private:
    TFormOutput* form_;
};

bool OpenWithShell(const std::string& path) {
    return ShellOpenFile(nullptr, path.c_str(), 1);
}

bool ShowGCodeExportDialog(QWidget* owner, GCodeExportOptions& options) {
    EnterModal();
    // The inner block destroys the form before LeaveModal runs, so the destructor's last storing
    // of edits still happens inside the modal bracket. The result has to be copied out before
    // that.
    bool result = false;
    {
        TFormOutput form(owner, options);
        openForm = &form;
        form.exec();
        openForm = nullptr;
        result = form.Result();
    }
    LeaveModal();
    return result;
}

bool RunGCodeExportDialog(QWidget* owner, GCodeExportRequest& request) {
    GCodeExportOptions options;
    options.projectPath = request.projectPath;
    options.uacMode = request.uacMode;
    options.markingDrill = request.markingDrill;
    options.toolSetup = request.toolSetup;
    options.joinedCopper = request.joinedCopper;
    const bool confirmed = ShowGCodeExportDialog(owner, options);
    // The offsets are handed back whatever the result. They are 0 until ButtonExportClick fills
    // them, so the returned flag decides whether they mean anything.
    request.offsetXInch = options.offsetXInch;
    request.offsetYInch = options.offsetYInch;
    return confirmed;
}

// Keeps a reference to the options, which must outlive the dialog because Export writes the
// offsets into them. The widgets are filled before the signals are connected, so the handlers
// needed at the start are called by hand.
TFormOutput::TFormOutput(QWidget* owner, GCodeExportOptions& options) : QDialog(owner), options_(options) {
    setObjectName("FormOutput");
    setWindowTitle("G-Code Export");
    MainSettings& s = ProgramMainSettings();

    path_ = new QLineEdit(this);
    path_->setObjectName("EditPath");
    auto* browse = new QPushButton("...", this);
    browse->setObjectName("ButtonBrowse");
    name_ = new QLineEdit(this);
    name_->setObjectName("EditName");
    useProjectName_ = new QCheckBox("Use current project name", this);
    useProjectName_->setObjectName("CheckBoxUseCurrentProjectName");
    ext_ = new QComboBox(this);
    ext_->setObjectName("ComboBoxExt");
    ext_->setEditable(true);
    ext_->addItems({".GNC", ".G", ".NC", ".TXT"});
    units_ = new QComboBox(this);
    units_->setObjectName("TntComboBoxUnits");
    units_->addItems({"G20 [in]", "G21 [mm]"});
    openFolder_ = new QCheckBox("Open Destination Folder", this);
    openFolder_->setObjectName("TntCheckBoxOpenDestinationFolder");
    simulator_ = new QCheckBox("CNC Simulator", this);
    simulator_->setObjectName("TntCheckBoxCNCSimulator");
    saveProfile_ = new QCheckBox("Save profile settings", this);
    saveProfile_->setObjectName("TntCheckBoxSaveProfileSettings");
    autoDepth_ = new QCheckBox("Auto tool depth update", this);
    autoDepth_->setObjectName("TntCheckBoxAutoSetupPenetrationDepth");
    originX_ = new QLineEdit(this);
    originX_->setObjectName("EditOriginX");
    originY_ = new QLineEdit(this);
    originY_->setObjectName("EditOriginY");
    originXLabel_ = new QLabel(this);
    originYLabel_ = new QLabel(this);
    profile_ = new QComboBox(this);
    profile_->setObjectName("ComboBoxProfile");
    tools_ = new QListWidget(this);
    tools_->setObjectName("ListBoxProjectTools");
    tools_->setMinimumSize(560, 180);
    tools_->setItemDelegate(new OutputToolDelegate(this));
    tools_->setUniformItemSizes(true);
    speed_ = Editor(tools_->viewport(), "ComboBoxSpeedRPM");
    feed_ = Editor(tools_->viewport(), "ComboBoxFeedRate");
    plunge_ = Editor(tools_->viewport(), "ComboBoxPlungeRate");
    toolId_ = Editor(tools_->viewport(), "ComboBoxToolID");
    toolId_->setEditable(false);
    // The entries run from T0 to T99 in order, so an entry's index is its tool number. LoadEditors
    // and CommitToolRow rely on this and use the index directly; inserting or sorting entries
    // would change the stored numbers.
    for (int t = 0; t < 100; ++t) toolId_->addItem(QString("T%1").arg(t));
    peck_ = Editor(tools_->viewport(), "ComboBoxPeckStep");
    depth_ = Editor(tools_->viewport(), "ComboBoxPenetrationDepth");
    export_ = new QPushButton("Export", this);
    export_->setObjectName("ButtonExport");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("ButtonCancel");
    auto* check = new QPushButton("Check tools", this);
    check->setObjectName("ButtonCheckTools");
    toolSetup_ = new QPushButton(this);
    toolSetup_->setObjectName("ButtonToolSetup");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Folder:", this), 0, 0);
    grid->addWidget(path_, 0, 1);
    grid->addWidget(browse, 0, 2);
    grid->addWidget(new QLabel("Name:", this), 1, 0);
    grid->addWidget(name_, 1, 1);
    grid->addWidget(useProjectName_, 1, 2);
    // The format pages: "G Code" (extension and units); the "HPGL" page
    // exists with its tab hidden.
    auto* pages = new QTabWidget(this);
    pages->setObjectName("TntPageControlFormat");
    auto* gcodePage = new QWidget(pages);
    gcodePage->setObjectName("TabSheetGCode");
    auto* gcodeForm = new QHBoxLayout(gcodePage);
    gcodeForm->addWidget(new QLabel("Extension:", gcodePage));
    gcodeForm->addWidget(ext_);
    gcodeForm->addWidget(units_);
    auto* hpglPage = new QWidget(pages);
    hpglPage->setObjectName("TabSheetHPGL");
    pages->addTab(gcodePage, "G Code");
    pages->addTab(hpglPage, "HPGL");
    pages->setTabVisible(1, false);
    pages->setCurrentIndex(0);
    grid->addWidget(pages, 2, 0, 1, 3);
    grid->addWidget(new QLabel("Profile:", this), 3, 0);
    grid->addWidget(profile_, 3, 1);
    // What the programs will be written with in place of the profile's own
    // values, before the export writes them.
    profileNotes_ = MakeProfileNotesLabel(this);
    grid->addWidget(profileNotes_, 4, 0, 1, 3);
    auto* offset = new QGroupBox(" Extra Offset ", this);
    auto* offsetForm = new QFormLayout(offset);
    offsetForm->addRow(originXLabel_, originX_);
    offsetForm->addRow(originYLabel_, originY_);
    auto* boxes = new QVBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(openFolder_), static_cast<QWidget*>(simulator_),
                       static_cast<QWidget*>(saveProfile_), static_cast<QWidget*>(autoDepth_)})
        boxes->addWidget(w);
    auto* middle = new QHBoxLayout;
    middle->addWidget(offset);
    middle->addLayout(boxes);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(check);
    buttons->addWidget(toolSetup_);
    buttons->addStretch();
    buttons->addWidget(export_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(middle);
    layout->addWidget(tools_);
    if (!options_.joinedCopper.empty()) {
        auto* joined = new QLabel(Q(options_.joinedCopper), this);
        joined->setObjectName("LabelJoinedCopper");
        joined->setWordWrap(true);
        joined->setStyleSheet("color: #c00000;");
        layout->addWidget(joined);
    }
    layout->addLayout(buttons);
    ApplyFormLook(this);

    saveProfile_->setChecked(s.saveProfileSettings);
    // The export folder: the stored one when usable, else "Export" beside
    // the program (outside UAC mode), else "Export" in the work folder.
    std::string folder = s.gcodeExportPath;
    // In UAC mode a stored folder under Program Files is dropped even if the write test passes. An
    // empty folder string then leads on to the next choice below.
    if (!UsableFolder(folder) || (options_.uacMode && IsUnderProgramFiles(folder.c_str()))) folder.clear();
    if (folder.empty() && !options_.uacMode) {
        char beside[kDataPathSize] = {};
        bool named = false;
        // A path that cannot be built leaves named false, and the search goes on to the work
        // folder instead of failing the dialog.
        try {
            named = GetProgramPath(beside, sizeof beside, "Export") != nullptr;
        } catch (const EConvertError&) {
        }
        if (named) {
            // The folder is created before it is tested, since the test fails for one that does
            // not exist yet.
            EnsureFolder(beside);
            if (UsableFolder(beside)) folder = beside;
        }
    }
    if (folder.empty()) {
        char work[kDataPathSize] = {};
        // The work folder's "Export", made when missing.
        if (MakeWorkSubfolder(work, sizeof work, "Export")) folder = work;
    }
    const std::string extension = StoredExtension(s.gcodeExportExt);
    // The dot is added for display. ButtonExportClick passes the shown text through
    // StoredExtension again before it is stored.
    ext_->setCurrentText(Q("." + extension));
    useProjectName_->setChecked(s.gcodeExportUseProjectName);
    if (useProjectName_->isChecked())
        CheckBoxUseCurrentProjectNameClick();
    else
        name_->setText(Q(StoredNamePrefix(s.gcodeExportName)));
    path_->setText(Q(folder));
    simulator_->setChecked(s.gcodeExportSimulator);
    openFolder_->setChecked(s.gcodeExportOpenFolder);
    FillMachineProfileCombo(profile_, s.configProfile);
    if (profile_->count() == 0) profile_->addItem("Default.mpf");
    // The units chosen for the programs (Setup's, or this dialog's last
    // choice), not the display unit: they are what the export writes.
    units_->setCurrentIndex(s.gcodeUnitsMm == 1 ? 1 : 0);
    EditPathChange();
    // This must come after the units box has its index, because ShowOffsets reads the box to
    // choose labels and scale. The stored offsets are in inches.
    ShowOffsets(s.originX, s.originY);
    rows_ = ProjectToolKeys(options_.markingDrill);
    RefreshToolRows();

    connect(export_, &QPushButton::clicked, this, [this] { ButtonExportClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
    connect(check, &QPushButton::clicked, this, [this] { ButtonCheckToolsClick(); });
    connect(browse, &QPushButton::clicked, this, [this] { ButtonBrowseClick(); });
    connect(toolSetup_, &QPushButton::clicked, this, [this] { ButtonToolSetupClick(); });
    connect(useProjectName_, &QCheckBox::clicked, this, [this] { CheckBoxUseCurrentProjectNameClick(); });
    connect(path_, &QLineEdit::textChanged, this, [this] { EditPathChange(); });
    connect(profile_, &QComboBox::currentIndexChanged, this, [this] { ComboBoxProfileChange(); });
    connect(units_, &QComboBox::currentIndexChanged, this, [this] {
        // The text is still in the old unit here, and offsetsMetric_ still says so. It is
        // therefore read back to inches first and then shown in the new unit: 1.00000 inch becomes
        // 25.40000 mm. Asking units_ for the unit of the old text would give a wrong scale.
        const auto [x, y] = TypedOffsetsInch();
        ShowOffsets(x, y);
    });
    connect(tools_, &QListWidget::currentRowChanged, this, [this] { ListBoxProjectToolsClick(); });
    connect(tools_, &QListWidget::itemDoubleClicked, this, [this] {
        if (toolSetup_->isEnabled()) ButtonToolSetupClick();
    });
    // No row is selected yet, so the key and pendingKey_ are both -1 and nothing is stored or
    // loaded. The call just sets up the tool-setup button and hides the editors.
    CommitToolRow(false);
}

// Covers ways of closing that reach neither the buttons nor closeEvent, such as Escape. The child
// widgets that Finish reads still exist here, because the base class deletes them later.
TFormOutput::~TFormOutput() {
    Finish();
}

// Rebuilds the rows and selects the same row index again. Signals are blocked because clearing the
// list would otherwise fire currentRowChanged and enter CommitToolRow, which itself calls this
// method halfway through storing a tool.
void TFormOutput::RefreshToolRows() {
    const int current = tools_->currentRow();
    tools_->blockSignals(true);
    tools_->clear();
    // A row's text is its tool key; the row draws itself from the key.
    for (int32_t key : rows_) tools_->addItem(QString::number(key));
    tools_->setCurrentRow(current);
    tools_->blockSignals(false);
}

void TFormOutput::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once, for example after being hidden, and the numbering must
    // not be repeated then.
    if (!firstShow_) return;
    firstShow_ = false;
    // In a set every row takes the number the set calls it by; else rows
    // without a usable number get new ones.
    int count = 0;
    std::string discarded;
    if (SetToolsOpen())
        NumberToolsAsCalled(rows_);
    else
        RenumberTools(rows_, kFirstToolNumber, count, discarded);
    RefreshToolRows();
    PlaceToolEditors(false);
}

void TFormOutput::closeEvent(QCloseEvent* event) {
    Finish();
    QDialog::closeEvent(event);
}

// Whatever way the dialog closes: the pending edits stored and the folder
// opening remembered.
void TFormOutput::Finish() {
    // Export and Cancel call this and the destructor calls it again. The flag keeps the later
    // calls from storing the editors a second time.
    if (finished_) return;
    finished_ = true;
    CommitToolRow(true);
    ProgramMainSettings().gcodeExportOpenFolder = openFolder_->isChecked();
}

// Enables Export when the typed folder exists and, in UAC mode, is not under Program Files. Write
// access is not tested on each keystroke; ButtonExportClick does that.
void TFormOutput::EditPathChange() {
    const std::string path = path_->text().toStdString();
    export_->setEnabled(!path.empty() && (!options_.uacMode || !IsUnderProgramFiles(path.c_str())) &&
                        FolderExists(path.c_str()));
}

void TFormOutput::ButtonBrowseClick() {
    char chosen[kDataPathSize] = {};
    const std::string start = path_->text().toStdString();
    if (BrowseForFolder(this, "Select Folder ... ", start.c_str(), chosen, sizeof chosen)) path_->setText(chosen);
    EditPathChange();
}

// Clearing the box empties the name for free typing. Ticking it without a current project leaves
// the name as it is.
void TFormOutput::CheckBoxUseCurrentProjectNameClick() {
    ProgramMainSettings().gcodeExportUseProjectName = useProjectName_->isChecked();
    if (!useProjectName_->isChecked()) {
        name_->clear();
        return;
    }
    if (options_.projectPath.empty()) return;
    DebugPrintf("'%s', '%s'\n", options_.projectPath.c_str(), ProjectNamePrefix(options_.projectPath).c_str());
    name_->setText(Q(ProjectNamePrefix(options_.projectPath)));
}

void TFormOutput::ComboBoxProfileChange() {
    // After a profile is selected successfully the units follow the display unit. If that changes
    // the index, the units signal also converts the typed offsets.
    if (SelectMachineProfileFromCombo(profile_)) units_->setCurrentIndex(Metric() ? 1 : 0);
    ShowProfileNotes(profileNotes_);
}

void TFormOutput::ListBoxProjectToolsClick() {
    CommitToolRow(false);
}

void TFormOutput::LoadEditors(int32_t key) {
    ToolRecord tool{};
    int32_t holder = 0, operation = -1;
    // Without a record for the key the editors keep their contents.
    if (!GetToolByKey(key, tool, holder, &operation)) return;
    // No number of its own (below 1): the number its program calls it by.
    if (tool.ToolID < 1) {
        int32_t toolClass = 0, number = 0;
        if (ResolveToolNumber(key, toolClass, number)) {
            tool.ToolID = number;
            SetToolByKey(key, tool, false);
        }
    }
    for (QComboBox* box : {speed_, feed_, plunge_, peck_, depth_}) box->clear();
    FillSpindleSpeedCombo(speed_, operation, false);
    ShowSpindleSpeedInCombo(speed_, tool.speed);
    FillFeedRateCombo(feed_, operation, false);
    ShowFeedRateInCombo(feed_, operation, tool.FeedRate);
    FillPlungeRateCombo(plunge_, operation, false);
    ShowPlungeRateInCombo(plunge_, operation, tool.PlungeRate);
    FillPeckStepCombo(peck_, operation, false);
    ShowPeckStepInCombo(peck_, operation, tool.PeckStep);
    // PDZ is in inches and is shown in millimetres or thousandths of an inch: 0.05 appears as
    // 1.270 or as 50.0. CommitToolRow converts it back according to the same Metric().
    const double shown = Metric() ? tool.PDZ * 25.4 : tool.PDZ * 1000;
    depth_->setCurrentText(QString::asprintf(Metric() ? "%.3f" : "%.1f", shown));
    // Numbers 0 to 99 select the entry of the same index. A larger one, such as 100, has no entry
    // and selects none, and a negative one shows T0.
    toolId_->setCurrentIndex(tool.ToolID >= 0 && tool.ToolID < 100 ? tool.ToolID : (tool.ToolID < 0 ? 0 : -1));
}

// Stores the editors into the tool they were loaded for, then switches them to the selected row.
// Without commit, storing happens when the selection has moved to another key; with commit it also
// happens on the same row. Order matters: pendingKey_ is still the old tool while the values are
// written, and moves on before LoadEditors overwrites the boxes.
void TFormOutput::CommitToolRow(bool commit) {
    const int row = tools_->currentRow();
    const int32_t key = row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)] : -1;
    const bool changed = key != pendingKey_;
    if (changed || commit) {
        ToolRecord tool{};
        int32_t holder = 0;
        if (pendingKey_ >= 0 && GetToolByKey(pendingKey_, tool, holder)) {
            if (toolId_->currentIndex() < 0) DebugPrintf("PROBLEM\r\n");
            tool.ToolID = toolId_->currentIndex();
            SetToolByKey(pendingKey_, tool, false);
            // The text is read with atof, so one that does not begin with a number counts as 0.
            tool.PDZ = DepthFromDisplayUnits(std::atof(depth_->currentText().toUtf8().constData()), Metric());
            // The depth is stored in its own call because it alone carries the state of "Auto tool
            // depth update"; the calls around it pass false.
            SetToolByKey(pendingKey_, tool, autoDepth_->isChecked());
            ReadSpindleSpeedCombo(speed_, &tool.speed);
            ReadPlungeRateCombo(plunge_, &tool.PlungeRate);
            ReadFeedRateCombo(feed_, &tool.FeedRate);
            ReadPeckStepCombo(peck_, &tool.PeckStep);
            SetToolByKey(pendingKey_, tool, false);
            RefreshToolRows();
        }
        pendingKey_ = key;
    }
    toolSetup_->setText(ToolSetupCaption(key));
    toolSetup_->setEnabled(!toolSetup_->text().isEmpty());
    // A commit on the same row does not reload, so the editors keep the text as typed.
    if (key >= 0 && changed) LoadEditors(key);
    PlaceToolEditors(changed && key >= 0);
}

// Lays the editors over the selected row from the right edge leftwards. The order of this vector
// must match the column order the delegate draws.
void TFormOutput::PlaceToolEditors(bool focus) {
    const std::vector<QComboBox*> editors = {speed_, feed_, plunge_, toolId_, peck_, depth_};
    const int row = tools_->currentRow();
    if (row < 0) {
        for (QComboBox* box : editors) box->hide();
        return;
    }
    const QRect rect = tools_->visualItemRect(tools_->item(row));
    // The editors are at most 24 pixels high and centred in the row: with 44 pixels they start 10
    // below its top.
    const int width = kEditorWidth, height = std::min(rect.height(), 24);
    const int top = rect.top() + (rect.height() - height) / 2;
    int right = rect.right() - kEditorRightGap;
    // For a row 560 wide that starts at 0, right begins at 559 - 4 = 555. The depth box then
    // starts at 485 and the peck box, 72 further left, at 413.
    for (auto it = editors.rbegin(); it != editors.rend(); ++it) {
        QComboBox* box = *it;
        box->setGeometry(right - width, top, width, height);
        right -= width + kEditorGap;
        // A box that would be cut off at the top or bottom of the viewport is hidden until the row
        // scrolls fully into view.
        const bool visible = box->y() >= 0 && box->y() + height <= tools_->viewport()->height();
        box->setVisible(visible);
    }
    if (focus)
        for (QComboBox* box : editors)
            if (box->isVisible() && box->isEnabled()) box->setFocus();
}

void TFormOutput::ButtonCheckToolsClick() {
    // The text still in the editors is stored first, so the check sees the numbers on the screen.
    CommitToolRow(true);
    RefreshToolRows();
    int count = 0, first = -1;
    std::string text;
    CheckToolNumbers(rows_, kFirstToolNumber, count, text, first);
    // Selecting the row fires currentRowChanged, which loads the editors with the first tool in
    // question.
    if (first >= 0) tools_->setCurrentRow(first);
    if (count > 0)
        ShowInfoTipAtOffset(this, 13000, 2500, 0, 0, "%s", text.c_str());
    else
        ShowInfoTipAtOffset(this, 13001, 2500, 0, 0, "%s", "No problems found with tool numbers");
}

void TFormOutput::ButtonToolSetupClick() {
    // The callback may be empty, and an empty std::function must not be called.
    if (pendingKey_ < 0 || !options_.toolSetup) return;
    if (options_.toolSetup(this, pendingKey_)) {
        // The other dialog may have changed the tools, so the keys are read again and the editors
        // reloaded from the stored record.
        rows_ = ProjectToolKeys(options_.markingDrill);
        RefreshToolRows();
        LoadEditors(pendingKey_);
    }
}

std::pair<double, double> TFormOutput::TypedOffsetsInch() const {
    // The scale follows offsetsMetric_, the unit the text was written in, and not the current
    // units box. For example 12.7 in millimetres gives 0.5 inch.
    const double scale = offsetsMetric_ ? 1 / 25.4 : 1;
    return {std::atof(originX_->text().toUtf8().constData()) * scale,
            std::atof(originY_->text().toUtf8().constData()) * scale};
}

void TFormOutput::ShowOffsets(double xInch, double yInch) {
    // Recorded together with the text so that TypedOffsetsInch can later undo exactly this
    // scaling.
    offsetsMetric_ = units_->currentIndex() == 1;
    originXLabel_->setText(offsetsMetric_ ? "Offset X [mm]:" : "Offset X [inch]:");
    originYLabel_->setText(offsetsMetric_ ? "Offset Y [mm]:" : "Offset Y [inch]:");
    originX_->setText(QString::asprintf("%.5f", xInch * (offsetsMetric_ ? 25.4 : 1)));
    originY_->setText(QString::asprintf("%.5f", yInch * (offsetsMetric_ ? 25.4 : 1)));
}

// Stores the offsets, tool edits, units, name and folder first, then tests the folder. A folder
// that fails leaves the dialog open with those values already kept; the extension, simulator and
// profile settings are stored after the test passes.
void TFormOutput::ButtonExportClick() {
    MainSettings& s = ProgramMainSettings();
    const auto [x, y] = TypedOffsetsInch();
    s.originX = x;
    s.originY = y;
    options_.offsetXInch = x;
    options_.offsetYInch = y;
    CommitToolRow(true);
    s.gcodeUnitsMm = units_->currentText() == "G21 [mm]" ? 1 : 0;
    s.gcodeExportName = StoredNamePrefix(name_->text().toStdString()).substr(0, 1040);
    const std::string folder = path_->text().toStdString();
    s.gcodeExportPath = folder.substr(0, 1040);
    result_ = UsableFolder(folder);
    // A folder that cannot be used may just be missing, so it is created and tested once more.
    if (!result_ && !folder.empty()) {
        EnsureFolder(folder.c_str());
        result_ = UsableFolder(folder);
    }
    if (!result_) {
        // Tested after the attempt to create it: a folder that exists by now failed the write
        // test, while any other path could not be made.
        const bool exists = FolderExists(folder.c_str());
        QMessageBox::critical(
            this, "Mivra -> Export",
            QString::fromStdString(std::string(exists ? "Read Only: \"" : "Invalid path: \"") + folder + "\""));
        return;
    }
    s.gcodeExportExt = StoredExtension(ext_->currentText().toStdString());
    s.gcodeExportSimulator = simulator_->isChecked();
    s.saveProfileSettings = saveProfile_->isChecked();
    if (s.saveProfileSettings && !s.configProfile.empty()) {
        char path[kDataPathSize] = {};
        // The profile is written when its file already exists; a name without a file creates
        // nothing.
        if (GetDataPath(path, sizeof path, s.configProfile.c_str()) && PathExists(path))
            SaveOperationSettingsTo(path, s.machineResolutionDpi);
    }
    // Runs before accept, which closes a dialog without a close event.
    Finish();
    accept();
}

void TFormOutput::ButtonCancelClick() {
    result_ = false;
    Finish();
    reject();
}

void TFormOutput::RowDrawn() {
    FollowListScroll(tools_, this, rememberedTop_, [this] { PlaceToolEditors(false); });
}
