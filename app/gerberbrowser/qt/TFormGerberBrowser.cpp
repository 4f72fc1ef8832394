/*
 * Runs the modal import dialog: it builds the widgets, passes clicks to a session object that
 * holds the folder listing, layers, roles and selection, and redraws from that session afterwards.
 * The usual path is handler, session call, then RefreshLayerList, ShowLayerInfo and
 * UpdateBoardSize. The session reports back through RolesChanged and ViewRemoved, which set a flag
 * that RefreshLayerList turns into a rebuilt preview. Preview views are cached by file path in
 * previews_ and lent to the paint view as raw pointers, so a view must leave the paint view before
 * its cache entry goes. Import gathers the result and then closes through done(), where the
 * settings are kept.
 */
#include "app/gerberbrowser/qt/TFormGerberBrowser.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/DateTimeTexts.h"
#include "app/core/DebugLog.h"
#include "app/core/IniSettings.h"
#include "app/core/LayerKind.h"
#include "app/core/LayerMirror.h"
#include "app/core/qt/DesktopOpen.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/TFormNotepad.h"
#include "app/gerberbrowser/GerberToDrill.h"
#include "app/gerberbrowser/qt/EditedLayerExport.h"
#include "app/gerberbrowser/qt/LayerListDelegate.h"
#include "app/gerberbrowser/qt/TFileListWidget.h"
#include "app/gerberview/PreviewColour.h"
#include "app/gerberview/TFormPaintView.h"
#include "app/joblayer/JobCounters.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPlacementSection = "GerberViewImport";
constexpr const char* kSizesSection = "GerberView";
// Twenty ticks a second; the timer polls the paint view for edits and starts a profile that was
// requested at opening.
constexpr int kTimerMs = 50;

// The preview colour of an extra role slot: the further layer kinds in slot order.
PreviewColour ExtraRoleColour(int slot) {
    // The slot is added to the number of the first further kind, so slot 0 gives kTopRubOutRegions
    // and slot 3 the kind three numbers later. The slots and the layer kind numbers must therefore
    // stay in the same order.
    return ImportedPreviewColour(LayerKindOf(LayerKindNumber(LayerKind::kTopRubOutRegions) + slot));
}

QString Wide(const std::string& text) {
    return QString::fromUtf8(text.c_str());
}
std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The slash added before the prefix test keeps sibling folders apart: with the normal form
// "/tmp/w", "/tmp/w" and "/tmp/w/a" are inside but "/tmp/work" is not. An empty folder contains
// nothing. The path itself is compared as given; just the folder is normalised.
bool InsideFolder(const std::string& path, const std::string& folder) {
    const std::string normal = FolderListing::NormalFolder(folder);
    return !folder.empty() && (path == normal || path.rfind(normal + "/", 0) == 0);
}

// The state is set before the caller connects a signal, so the starting value triggers no handler.
// The parent owns the box.
QCheckBox* CheckBox(QWidget* parent, const char* name, const QString& text, bool checked) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

QToolButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

}  // namespace

// One set of hooks for the whole program, created at the first call. A hook may be left empty, so
// the callers here test it first and otherwise fall back to a default or a debug line.
GerberBrowserHooks& BrowserHooks() {
    static GerberBrowserHooks hooks;
    return hooks;
}

// The setup is copied, so later changes to setup_ stay in the dialog. The session receives the
// dialog as its event receiver before any widget exists. The window must be built before the first
// ListFolder, because the lister refreshes the layer list, the labels and the Import button.
TFormGerberBrowser::TFormGerberBrowser(QWidget* owner, const GerberBrowserSetup& setup)
    : QDialog(owner), setup_(setup), session_(*this) {
    setObjectName("FormGerberBrowser");
    setWindowTitle(tr("Gerber & Drill Import"));
    setModal(true);
    session_.Layers().borderInches = setup_.fit.borderInches;
    session_.Layers().roles.drillSide = setup_.defDrillLayer ? 1 : 0;
    // Looks the preview up without creating one: edits live in the preview view, so a layer that
    // has none has nothing to write and the answer is false.
    session_.writeEditedLayer = [this](const BrowserLayer& layer, const std::string& path) {
        const auto preview = previews_.find(layer.path);
        return preview != previews_.end() && preview->second &&
               WriteEditedPreviewLayer(*preview->second, path, session_.Layers().mirrorFlags);
    };
    // Must come before BuildWindow, which takes the check box state from this field; otherwise the
    // disabled box could show a tick the user cannot remove.
    if (!setup_.showOrigin2) setup_.useOrigin = false;
    BuildWindow();
    BuildPopupMenu();
    // The window size has to be restored before LoadSizes, which works out the right-hand pane
    // from the current window width.
    RestoreFormPlacement(this, kPlacementSection, false);
    LoadSizes();
    fileList_->SetHistory(LoadFolderHistory(setup_.dataFolder));
    FillProfileCombo(setup_.profileName);
    // The first non-empty path wins: openPath2, then openPath, then the program folder, and "/"
    // when all three are empty.
    std::string start = setup_.openPath2;
    if (start.empty()) start = setup_.openPath;
    if (start.empty()) start = setup_.programFolder;
    fileList_->ListFolder(start.empty() ? "/" : start);
    UpdateBoardSize();
    fileList_->setFocus();
    timer_ = new QTimer(this);
    timer_->setObjectName("Timer1");
    connect(timer_, &QTimer::timeout, this, [this] { Timer1Timer(); });
    timer_->start(kTimerMs);
}

TFormGerberBrowser::~TFormGerberBrowser() {
    // The windows go while the session they show and report to still exists.
    timer_->stop();
    // Events sent to the viewport while the widgets are being deleted must not reach the filter of
    // a dialog that is half destroyed.
    layerViewport_->removeEventFilter(this);
    layerViewport_ = nullptr;
    // Works on a copy of the child list, since each delete removes the child from the live one.
    // Children that are not widgets, such as the timer, are left to the QObject destructor.
    const QObjectList windows = children();
    for (QObject* child : windows)
        if (child->isWidgetType()) delete child;
}

void TFormGerberBrowser::BuildWindow() {
    // The widget shows the session's own listing, so an entry index means the same in both and can
    // be passed straight to session_.selectedEntry.
    fileList_ = new TFileListWidget(this, &session_.Files());
    // Listing goes through the session, which may change layers and roles, so everything that
    // shows them is refreshed before the count is returned.
    fileList_->SetLister([this](const std::string& folder) {
        const int count = session_.ListFolder(folder);
        RefreshLayerList();
        ShowLayerInfo();
        UpdateBoardSize();
        return count;
    });
    connect(fileList_, &TFileListWidget::entryClicked, this, [this](int index) { FileEntryClicked(index, false); });
    connect(fileList_, &TFileListWidget::entryActivated, this, [this](int index) { FileEntryClicked(index, true); });

    layerList_ = new QListWidget(this);
    layerList_->setObjectName("ListBoxNames");
    delegate_ = new LayerListDelegate(session_.Layers(), layerList_);
    layerList_->setItemDelegate(delegate_);
    layerList_->setUniformItemSizes(true);
    layerViewport_ = layerList_->viewport();
    // An item view receives its mouse events on the viewport, so a filter on the list widget
    // itself would miss the clicks on the role marks.
    layerViewport_->installEventFilter(this);
    connect(layerList_, &QListWidget::currentRowChanged, this, [this](int) { ListBoxNamesClick(); });
    connect(layerList_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { ListBoxNamesDblClick(); });

    smallPreview_ = new QLabel(this);
    smallPreview_->setObjectName("PaintBoxGerberViewSmall");
    smallPreview_->setAlignment(Qt::AlignCenter);
    smallPreview_->setFrameShape(QFrame::StyledPanel);
    smallPreview_->setMinimumSize(160, 120);
    fileName_ = new QLabel(this);
    fileName_->setObjectName("TntLabelFileName");
    info1_ = new QLabel(this);
    info1_->setObjectName("LabelInfo1");
    info2_ = new QLabel(this);
    info2_->setObjectName("LabelInfo2");
    info2_->setWordWrap(true);
    auto* infoColumn = new QVBoxLayout;
    infoColumn->addWidget(smallPreview_, 1);
    infoColumn->addWidget(fileName_);
    infoColumn->addWidget(info1_);
    infoColumn->addWidget(info2_);
    auto* topPanel = new QWidget(this);
    topPanel->setObjectName("PanelTop");
    auto* topLayout = new QHBoxLayout(topPanel);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(layerList_, 2);
    topLayout->addLayout(infoColumn, 1);
    preview_ = new QWidget(this);
    preview_->setObjectName("PanelView");
    preview_->setMinimumSize(200, 150);
    // The vector index is the panel number: 0 to 2 stay null and 3 to 6 hold labels, seven entries
    // in all. The row built below therefore also starts at 3.
    std::vector<QLabel*> status(3, nullptr);
    for (int i = 3; i <= 6; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        status.push_back(label);
    }
    paintView_ = CreatePaintViewWide(preview_, StatusPanelsOfLabels(status), 3);
    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(topPanel);
    right->addWidget(preview_);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName("Splitter1");
    splitter_->addWidget(fileList_);
    splitter_->addWidget(right);
    splitter_->setStretchFactor(1, 1);

    auto* profilePanel = new QWidget(this);
    profilePanel->setObjectName("PanelImportProfile");
    auto* profileLayout = new QHBoxLayout(profilePanel);
    profileLayout->setContentsMargins(0, 0, 0, 0);
    profileLayout->addWidget(new QLabel(tr("CAD:"), profilePanel));
    profiles_ = new QComboBox(profilePanel);
    profiles_->setObjectName("ComboBoxGerberImportProfiles");
    profiles_->setMinimumContentsLength(16);
    profileLayout->addWidget(profiles_);
    apply_ = Button(profilePanel, "TntSpeedButtonApplyProfile", tr("Apply"));
    setupProfile_ = Button(profilePanel, "TntSpeedButtonSaveGerberImportProfile", tr("Setup"));
    setupProfile_->setToolTip(tr("Setup"));
    profileLayout->addWidget(apply_);
    profileLayout->addWidget(setupProfile_);
    connect(profiles_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { ComboBoxGerberImportProfilesChange(); });
    connect(apply_, &QToolButton::clicked, this, [this] { TntSpeedButtonApplyProfileClick(); });
    connect(setupProfile_, &QToolButton::clicked, this, [this] { TntSpeedButtonSaveGerberImportProfileClick(); });

    mirrorX_ = CheckBox(this, "TntCheckBoxInvertedY", tr("Mirror X"), false);
    mirrorY_ = CheckBox(this, "TntCheckBoxInvertedX", tr("Mirror Y"), false);
    centre_ = CheckBox(this, "TntCheckBoxCenterObjects", tr("Center"), setup_.centreObjects);
    polarity_ = CheckBox(this, "TntCheckBoxChangeImagePolarity", tr("Change IP"), false);
    polarity_->setToolTip(tr("Change Image Polarity: Positive/Negative (Top & Bottom layers)"));
    useOrigin_ = CheckBox(this, "TntCheckBoxUseOrigin", tr("Use Origin"), setup_.useOrigin);
    useOrigin_->setVisible(!setup_.razirezo);
    useOrigin_->setEnabled(setup_.showOrigin2);
    wizard_ = CheckBox(this, "TntCheckBoxEnableWizard", tr("Enable Wizard"), setup_.useImportWizard);
    // Uses clicked, which setChecked does not emit, so the layers are reloaded for a user's click
    // and not for a change made in code.
    connect(mirrorX_, &QCheckBox::clicked, this, [this] { TntCheckBoxInvertedClick(); });
    connect(mirrorY_, &QCheckBox::clicked, this, [this] { TntCheckBoxInvertedClick(); });
    machineProfiles_ = new QComboBox(this);
    machineProfiles_->setObjectName("ComboBoxConfigProfiles");
    for (const std::string& profile : setup_.machineProfiles) machineProfiles_->addItem(Wide(profile));
    // The box is not editable, so a name that is not in the list changes nothing and the first
    // added profile stays current.
    machineProfiles_->setCurrentText(Wide(setup_.machineProfile));
    boardSize_ = new QLabel(this);
    boardSize_->setObjectName("LabelBordSize");
    import_ = Button(this, "TntSpeedButtonExport", tr("Import"));
    auto* cancel = Button(this, "TntSpeedButtonCancel", tr("Cancel"));
    connect(import_, &QToolButton::clicked, this, [this] { TntSpeedButtonExportClick(); });
    connect(cancel, &QToolButton::clicked, this, [this] { reject(); });

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(profilePanel);
    for (QWidget* widget :
         {static_cast<QWidget*>(mirrorX_), static_cast<QWidget*>(mirrorY_), static_cast<QWidget*>(centre_),
          static_cast<QWidget*>(polarity_), static_cast<QWidget*>(useOrigin_), static_cast<QWidget*>(wizard_),
          static_cast<QWidget*>(machineProfiles_)})
        bottom->addWidget(widget);
    bottom->addStretch(1);
    bottom->addWidget(boardSize_);
    bottom->addWidget(import_);
    bottom->addWidget(cancel);
    auto* statusRow = new QHBoxLayout;
    for (size_t i = 3; i < status.size(); ++i) statusRow->addWidget(status[i]);
    statusRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter_, 1);
    layout->addLayout(bottom);
    layout->addLayout(statusRow);
    resize(1200, 760);
}

void TFormGerberBrowser::BuildPopupMenu() {
    popup_ = new QMenu(this);
    popup_->setObjectName("TntPopupMenuFiles");
    // The object name is the key by which PopupMenuAboutToShow finds the action again, so a
    // renamed item has to be renamed there too.
    auto add = [this](QMenu* menu, const char* name, const QString& text, std::function<void()> run) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, std::move(run));
        return action;
    };
    add(popup_, "Viewfileinternalviewer1", tr("View file (internal viewer)"), [this] {
        const std::string path = fileList_->SelectedFilePath();
        if (!path.empty()) ShowNotepadFile(this, path.c_str(), true);
    });
    add(popup_, "Viewfilenotepad1", tr("View file (notepad)"), [this] {
        const std::string path = fileList_->SelectedFilePath();
        if (!path.empty()) ShowNotepadFile(this, path.c_str(), false);
    });
    add(popup_, "Openwith1", tr("Open (explorer)"), [this] {
        const std::string path = fileList_->SelectedFilePath();
        if (!path.empty()) OpenDocument(path.c_str());
    });
    add(popup_, "ConvertGerber2Drill1", tr("Convert Gerber to Drill"), [this] { ConvertGerber2Drill1Click(); });
    QMenu* layer = popup_->addMenu(tr("Layer"));
    layer->menuAction()->setObjectName("Layer1");
    // Makes the handler for one role code. The code is captured by value because the handler runs
    // long after this method has returned.
    auto role = [this](int code) {
        return [this, code] {
            session_.SelectLayerByMenu(code);
            RefreshLayerList();
            UpdateBoardSize();
        };
    };
    add(layer, "Top1", tr("Top"), role(LayerRoleCode::kTop))->setCheckable(true);
    add(layer, "Bottom1", tr("Bottom"), role(LayerRoleCode::kBottom))->setCheckable(true);
    add(layer, "Mechanical1", tr("Mechanical"), role(LayerRoleCode::kMechanical))->setCheckable(true);
    add(layer, "StencilTop1", tr("Stencil Top"), role(LayerRoleCode::kStencilTop))->setCheckable(true);
    add(layer, "StencilBottom1", tr("Stencil Bottom"), role(LayerRoleCode::kStencilBottom))->setCheckable(true);
    for (int s = 0; s < kExtraRoleSlots; ++s) {
        if (s == kUnusedExtraSlot) continue;
        QAction* item = add(layer, ExtraRoleOf(s).menuItem, Wide(ExtraRoleOf(s).menuCaption), [this, s] {
            session_.SelectExtraRoleByMenu(s);
            RefreshLayerList();
            UpdateBoardSize();
        });
        // The two V-cut items carry no tick, and the loop in PopupMenuAboutToShow leaves them out
        // for the same reason. The two places must agree.
        item->setCheckable(s != ExtraRole::kVCutTop && s != ExtraRole::kVCutBottom);
    }
    connect(popup_, &QMenu::aboutToShow, this, [this] { PopupMenuAboutToShow(); });
    // Both lists open the same menu, and the position is mapped from the list that asked. The view
    // and open items take the path from the file list even when the menu was opened over the layer
    // list, which works because ListBoxNamesClick keeps the file selection in step.
    for (QWidget* list : {static_cast<QWidget*>(fileList_), static_cast<QWidget*>(layerList_)}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint& at) { popup_->exec(list->mapToGlobal(at)); });
    }
}

// Sets visibility, availability and ticks from the current selection each time the menu opens, so
// other code need not keep the items up to date.
void TFormGerberBrowser::PopupMenuAboutToShow() {
    const bool file = !fileList_->SelectedFilePath().empty();
    for (const char* name : {"Viewfileinternalviewer1", "Viewfilenotepad1", "Openwith1"})
        if (QAction* action = popup_->findChild<QAction*>(name)) action->setEnabled(file);
    int slot = -1;
    const bool convertible = session_.CanConvertToDrill(session_.selectedFile, slot);
    QAction* convert = popup_->findChild<QAction*>("ConvertGerber2Drill1");
    if (!convert) return;
    std::error_code error;
    convert->setVisible(convertible);
    // Conversion is disabled when both output files exist; if just one of them is there, it stays
    // available. With the error code argument a failed check counts as "not there" instead of
    // throwing.
    convert->setEnabled(!(fs::exists(MakeDrillFileName(session_.selectedFile), error) &&
                          fs::exists(MakeSlotFileName(session_.selectedFile), error)));
    for (QAction* action : popup_->actions())
        if (action->objectName() == "Layer1") action->setVisible(convertible);
    const LayerRoleState& roles = session_.Layers().roles;
    const int row = session_.selectedLayer;
    auto check = [this](const char* name, bool on) {
        if (QAction* action = popup_->findChild<QAction*>(name)) action->setChecked(on);
    };
    // The row >= 0 test matters when no layer is selected: a role slot of -1 would otherwise equal
    // the selection of -1 and be ticked.
    check("Top1", row >= 0 && roles.top == row);
    check("Bottom1", row >= 0 && roles.bottom == row);
    check("Mechanical1", roles.mechanical.Has(row));
    check("StencilTop1", row >= 0 && roles.stencilTop == row);
    check("StencilBottom1", row >= 0 && roles.stencilBottom == row);
    for (int s = 0; s < kExtraRoleSlots; ++s)
        if (s != kUnusedExtraSlot && s != ExtraRole::kVCutTop && s != ExtraRole::kVCutBottom)
            check(ExtraRoleOf(s).menuItem, row >= 0 && roles.extras[s] == row);
}

// ---- the file list and the layer list ---------------------------------------------

void TFormGerberBrowser::FileEntryClicked(int index, bool confirm) {
    // SelectFileEntry is given just the confirm flag, so the entry must be stored in the session
    // first. Confirm is false for a single click and true for a double click or Enter.
    if (index < 0) return;
    session_.selectedEntry = index;
    session_.SelectFileEntry(confirm);
    fileList_->ShowFileStatus(session_.selectedFile);
    RefreshLayerList();
    ShowLayerInfo();
    UpdateBoardSize();
}

// Brings the list, the preview and the highlight into line with the session. Call it after any
// session call that may change layers, roles or the selection.
void TFormGerberBrowser::RefreshLayerList() {
    const BrowserLayerTable& table = session_.Layers();
    // Clearing the list or setting the row would emit currentRowChanged, and ListBoxNamesClick
    // would then report a click to the session that nobody made.
    const QSignalBlocker block(layerList_);
    // With an unchanged count the texts are rewritten in place, which keeps the items; a different
    // count rebuilds the list.
    if (layerList_->count() != table.Count()) {
        layerList_->clear();
        for (int i = 0; i < table.Count(); ++i) layerList_->addItem(Wide(table.EntryPath(i)));
    } else {
        for (int i = 0; i < table.Count(); ++i) layerList_->item(i)->setText(Wide(table.EntryPath(i)));
    }
    layerList_->setCurrentRow(session_.selectedLayer);
    layerList_->viewport()->update();
    // The preview is rebuilt just when roles or views have changed, as that may mean reading
    // files. It must precede the highlight, because the rebuild clears the views that FindView
    // searches.
    if (rolesChanged_) RefreshPreview();
    const int highlighted = session_.selectedLayer >= 0 && session_.selectedLayer < table.Count()
                                ? paintView_->FindView(table.EntryPath(session_.selectedLayer).c_str())
                                : -1;
    if (highlighted != paintView_->SelectedView()) paintView_->SetSelectedView(highlighted);
}

// Returns the cached view of the layer's file, loading it on first use, or null when it cannot be
// loaded. previews_ keeps ownership, so the pointer holds until ViewRemoved drops the entry.
TGerberView* TFormGerberBrowser::PreviewOf(const BrowserLayer& layer) {
    // Indexing inserts an empty entry for a new path. A failed load erases it again, so the next
    // call retries, and the reference must not be used after that erase.
    std::unique_ptr<TGerberView>& preview = previews_[layer.path];
    if (preview) return preview.get();
    auto view = std::make_unique<TGerberView>();
    const int mirror = session_.Layers().mirrorFlags;
    bool loaded = false;
    if (layer.IsDrill()) {
        // The preview reads the file again under the format the layer was read with.
        auto drill = std::make_unique<TDrill>(layer.path.c_str(), mirror);
        if (layer.drill) drill->SetFormat(layer.drill->Format());
        // release() passes the drill on to the view. If reading fails or there are no holes or
        // tools, the unique_ptr still owns the drill and frees it, and the layer gets no preview.
        if (drill->ReadLenient() && drill->HasHolesAndTools())
            loaded = view->LoadDrill(layer.path, drill.release(), mirror);
    } else if (layer.IsPickAndPlace()) {
        loaded = view->LoadPickAndPlace(layer.path, nullptr, mirror);
    } else {
        loaded = view->LoadGerber(layer.path, mirror, false);
    }
    if (!loaded) {
        previews_.erase(layer.path);
        return nullptr;
    }
    preview = std::move(view);
    return preview.get();
}

// Rebuilds the paint view from the roles, in a fixed order: bottom, top, mechanical, stencils,
// extra roles, drills, then pick and place. Cached views are reused, so a file is read just when
// it has none.
void TFormGerberBrowser::RefreshPreview() {
    rolesChanged_ = false;
    const int before = paintView_->ViewCount();
    paintView_->ClearViews();
    const BrowserLayerTable& table = session_.Layers();
    const LayerRoleState& roles = table.roles;
    // A drill keeps the colour of its last paint.
    auto add = [&](int slot, std::optional<PreviewColour> colour) {
        // Unassigned roles and slots without a layer come back as null and are skipped, so the
        // calls below need no checks. A layer whose file cannot be loaded is left out too.
        const BrowserLayer* layer = table.View(slot);
        if (!layer) return;
        if (TGerberView* view = PreviewOf(*layer)) paintView_->AddView(view, colour.value_or(view->Colour()));
    };
    add(roles.bottom, PreviewRole::kBottom);
    add(roles.top, PreviewRole::kTop);
    for (int n = 0; n < roles.mechanical.Count(); ++n) add(roles.mechanical.Member(n), PreviewRole::kMechanical);
    add(roles.stencilTop, PreviewRole::kStencilTop);
    add(roles.stencilBottom, PreviewRole::kStencilBottom);
    for (int s = 0; s < kExtraRoleSlots; ++s) add(roles.extras[s], ExtraRoleColour(s));
    for (int n = 0; n < roles.drills.Count(); ++n) add(roles.drills.Member(n), std::nullopt);
    add(roles.pickAndPlace, PreviewRole::kTop);
    // The zoom is reset just when the number of views changes. Moving a layer from top to bottom
    // keeps, say, four views at four, so the user's position stays; a fifth view fits the window
    // again.
    if (paintView_->ViewCount() != before)
        paintView_->FitToWindow();
    else
        paintView_->Repaint();
}

// Runs whenever the current row changes, by mouse, by keyboard or from ListBoxNamesMouseDown. The
// file list follows the session's selected entry, so it is set after ClickLayer.
void TFormGerberBrowser::ListBoxNamesClick() {
    session_.ClickLayer(layerList_->currentRow());
    session_.selectedLayer = layerList_->currentRow();
    fileList_->SelectEntry(session_.selectedEntry);
    fileList_->ShowFileStatus(session_.selectedFile);
    ShowLayerInfo();
}

// Handles a left press on a role mark. True consumes the press; false lets the list treat it as an
// ordinary click, as for a press below the last row, where the row is -1, or beside the marks.
bool TFormGerberBrowser::ListBoxNamesMouseDown(const QPoint& position) {
    const int row = layerList_->indexAt(position).row();
    if (row < 0) return false;
    // Selecting the row first runs ListBoxNamesClick, so the session already has this layer
    // selected when the role is assigned and the information is shown.
    if (row != layerList_->currentRow()) layerList_->setCurrentRow(row);
    const int code = delegate_->CodeAt(row, position.x());
    if (code < 0) return false;
    session_.Layers().AssignRole(row, code);
    RefreshLayerList();
    ShowLayerInfo();
    UpdateBoardSize();
    return true;
}

// A double click edits the format of a drill, or asks for apertures when another layer lacks some.
// For other layers it just refreshes the display.
void TFormGerberBrowser::ListBoxNamesDblClick() {
    const int row = layerList_->currentRow();
    const BrowserLayer* layer = session_.Layers().View(row);
    if (!layer) return;
    if (layer->IsDrill())
        session_.Layers().EditDrillLayer(row);
    else if (layer->HasMissingApertures())
        session_.Layers().CompleteMissingApertures(row);
    RefreshLayerList();
    ShowLayerInfo();
    UpdateBoardSize();
}

void TFormGerberBrowser::ShowLayerInfo() {
    const BrowserLayer* layer = session_.Layers().View(session_.selectedLayer);
    // A slot can hold a view without being a listed layer, so the row is also checked against
    // Count(). Without a layer the fields are emptied, and a refused file then shows its name and
    // the reason.
    if (!layer || session_.selectedLayer >= session_.Layers().Count()) {
        info1_->clear();
        info2_->clear();
        fileName_->clear();
        smallPreview_->clear();
        if (session_.selectedFileRefused) {
            info1_->setText(session_.selectedFileEmptyDrill ? tr("drill file with no holes") : tr("no gerber data"));
            fileName_->setText(Wide(fs::path(session_.selectedFile).filename().string()));
        }
        return;
    }
    info1_->setText(Wide(LayerSizeText(layer->extents, session_.Layers().borderInches, setup_.fit.millimetres)));
    info2_->setText(Wide(layer->InfoText()));
    fileName_->setText(Wide(fs::path(layer->path).filename().string()));
    PaintSmallPreview(*layer);
}

void TFormGerberBrowser::PaintSmallPreview(const BrowserLayer& layer) {
    const LayerRoleState& roles = session_.Layers().roles;
    const int row = session_.selectedLayer;
    // The first match decides. A drill, an extra role or a layer without a role falls through to
    // the top colour.
    const PreviewRole role = layer.IsPickAndPlace()       ? PreviewRole::kTop
                             : row == roles.bottom        ? PreviewRole::kBottom
                             : roles.mechanical.Has(row)  ? PreviewRole::kMechanical
                             : row == roles.stencilTop    ? PreviewRole::kStencilTop
                             : row == roles.stencilBottom ? PreviewRole::kStencilBottom
                                                          : PreviewRole::kTop;
    // The label may have no useful size before its first layout; at least 16 by 16 keeps the image
    // valid. If the layer has no preview, the image stays white.
    const QSize size = smallPreview_->contentsRect().size().expandedTo(QSize(16, 16));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (TGerberView* view = PreviewOf(layer)) {
        QImageCanvas canvas(&image);
        view->Paint(&canvas, size.width(), TFormPaintView::kDrawFilled, nullptr, role, size.height());
    }
    smallPreview_->setPixmap(QPixmap::fromImage(image));
}

// Copies the edit state from the preview views into the layers. It writes false as well as true,
// so an edit that was undone clears the mark. Call it before anything that reads the edited flag,
// such as building profile patterns or gathering the result.
void TFormGerberBrowser::SyncEditedLayers() {
    const BrowserLayerTable& table = session_.Layers();
    for (int slot = 0; slot < kLayerViewSlots; ++slot) {
        BrowserLayer* layer = table.View(slot);
        if (!layer) continue;
        const auto preview = previews_.find(layer->path);
        layer->edited = preview != previews_.end() && preview->second && preview->second->History().DiffersFromFile();
    }
}

// The session decides whether Import is possible, and the button's enabled state carries that
// decision: the import handler tests the button again.
void TFormGerberBrowser::UpdateBoardSize() {
    const BoardSize size = session_.CurrentBoardSize(setup_.fit);
    import_->setEnabled(size.importEnabled);
    boardSize_->setText(Wide(size.label));
    boardSize_->setStyleSheet(size.red ? "color: red;" : "color: navy;");
}

void TFormGerberBrowser::TntCheckBoxInvertedClick() {
    // Mirroring along one axis changes the sign of the other coordinate: Mirror X alone gives
    // kMirrorNegateY, Mirror Y alone kMirrorNegateX, and both boxes give the two flags combined.
    const int flags = (mirrorX_->isChecked() ? kMirrorNegateY : 0) | (mirrorY_->isChecked() ? kMirrorNegateX : 0);
    session_.Layers().ReloadMirrored(flags);
    RefreshLayerList();
    ShowLayerInfo();
    UpdateBoardSize();
}

void TFormGerberBrowser::ConvertGerber2Drill1Click() {
    if (!session_.ConvertSelectedToDrill()) QApplication::beep();
    // Lists the entries again whether or not the conversion succeeded; a failure is signalled by
    // the beep alone.
    fileList_->Refill();
}

// ---- import profiles --------------------------------------------------------------

void TFormGerberBrowser::FillProfileCombo(const std::string& name) {
    // Filling the box would emit index changes for half-built contents. With the signals blocked,
    // the Apply button has to be updated by the direct call at the end.
    const QSignalBlocker block(profiles_);
    profiles_->clear();
    for (const std::string& profile : ListImportProfiles(setup_.dataFolder)) profiles_->addItem(Wide(profile));
    // Tries the given name, then "Default", then the first entry. With profiles "A" and "B" and
    // the name "C", "A" is chosen; with no profiles the index stays -1 and Apply is disabled.
    int index = name.empty() ? -1 : profiles_->findText(Wide(name));
    if (index < 0) index = profiles_->findText("Default");
    if (index < 0 && profiles_->count() > 0) index = 0;
    profiles_->setCurrentIndex(index);
    ComboBoxGerberImportProfilesChange();
}

void TFormGerberBrowser::ComboBoxGerberImportProfilesChange() {
    apply_->setEnabled(profiles_->currentIndex() >= 0);
}

void TFormGerberBrowser::TntSpeedButtonApplyProfileClick() {
    if (profiles_->currentIndex() < 0) return;
    // The limit counts UTF-8 bytes, not characters; a limit of 32, for example, would keep 31
    // bytes.
    const std::string name = Utf8(profiles_->currentText()).substr(0, kImportProfileNameLimit - 1);
    const std::string path = FindImportProfile(setup_.dataFolder, name);
    if (path.empty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Called by the session while the profile runs. Handling events here lets Escape reach done(),
    // which sets cancelApply; that is the way to cancel, so this always answers false. The layer
    // list is refreshed on the way to show progress.
    session_.escapePressed = [this] {
        QCoreApplication::processEvents();
        RefreshLayerList();
        return false;
    };
    session_.ApplyProfile(path);
    // The callback is meant for this one run, so it is removed before the final refresh.
    session_.escapePressed = nullptr;
    setup_.profileName = name;
    QApplication::restoreOverrideCursor();
    fileList_->SelectEntry(session_.selectedEntry);
    RefreshLayerList();
    ShowLayerInfo();
    UpdateBoardSize();
}

void TFormGerberBrowser::TntSpeedButtonSaveGerberImportProfileClick() {
    // While a profile is being applied, events are still handled and this button can be clicked;
    // the layers are changing then, so the click is ignored.
    if (session_.Layers().profileRunning) return;
    SyncEditedLayers();
    const ImportProfilePatterns patterns = session_.BuildProfilePatterns();
    std::string saved;
    if (BrowserHooks().profileEditor)
        saved = BrowserHooks().profileEditor(this, patterns, session_.Layers().rs274d);
    else
        DebugPrintf("Stand-in: profile editor\n");
    // When the editor saved nothing, the last used profile is selected again by its file name
    // without extension, for example "x" for "/data/x.ini".
    const std::string last = fs::path(session_.lastProfilePath).stem().string();
    FillProfileCombo(saved.empty() ? last : saved);
}

// ---- Import and closing ----------------------------------------------------------

void TFormGerberBrowser::TntSpeedButtonExportClick() {
    // Covers calls that do not come from a click, since a disabled button emits none.
    if (!import_->isEnabled()) return;
    setup_.centreObjects = centre_->isChecked();
    char name[32];
    // The hand-over folder gets a name of its own for each import; a tick number of 0xA1B2 gives
    // "~A1B2" in the work folder.
    std::snprintf(name, sizeof name, "~%X", UniqueTickNumber());
    const std::string handOver = (fs::path(setup_.workFolder) / name).string();
    std::error_code error;
    fs::create_directories(handOver, error);
    // Set before the layers are gathered, so a timer tick that still arrives does nothing.
    closing_ = true;
    timer_->stop();
    // The edited flags must be current before GatherResult, since edits made after the last timer
    // tick would otherwise be missing from them.
    SyncEditedLayers();
    // If the folder could not be created, an empty path is passed instead of one that does not
    // exist.
    session_.GatherResult(error ? std::string() : handOver, (setup_.startFlags & 2) != 0, setup_.wizardDualLayer,
                          result_);
    result_.centreObjects = centre_->isChecked();
    result_.changeImagePolarity = polarity_->isChecked();
    result_.machineProfile = Utf8(machineProfiles_->currentText());
    // A copy, because the widget gives out its history as a constant reference.
    std::vector<std::string> history = fileList_->History();
    SaveFolderHistory(setup_.dataFolder, setup_.workFolder, session_.Files().Folder(), history);
    // Layers that could not be handed over are reported, but the import still goes ahead with the
    // rest.
    if (!result_.problems.empty()) {
        std::string text = "These layers could not be handed over:";
        for (const std::string& problem : result_.problems) text += "\n" + problem;
        if (BrowserHooks().showMessage)
            BrowserHooks().showMessage(this, "Gerber & Drill Import", text);
        else
            DebugPrintf("%s\n", text.c_str());
    }
    // Must be set before accept(), which calls done(); there the flag decides whether the
    // footprint cache may be freed.
    imported_ = true;
    accept();
}

// Accepting, cancelling, Escape and the close box all end here, so the settings are saved in one
// place. During a profile run it just requests the cancel and returns, which leaves the dialog
// open.
void TFormGerberBrowser::done(int result) {
    if (session_.Layers().profileRunning) {
        // Escape while a profile is applied ends the application, not the dialog.
        session_.Layers().cancelApply = true;
        return;
    }
    closing_ = true;
    timer_->stop();
    if (!imported_) FreeFootprintCacheWhenIdle(joblayer::JobCounts());
    setup_.useImportWizard = wizard_->isChecked();
    setup_.useOrigin = useOrigin_->isChecked();
    // A folder inside the work folder is not remembered as the next start folder, and openPath2
    // then keeps its former value.
    if (!InsideFolder(session_.Files().Folder(), setup_.workFolder)) setup_.openPath2 = session_.Files().Folder();
    // Placement and pane sizes are read while the window is still shown, before QDialog::done
    // hides it.
    SaveFormPlacement(this, kPlacementSection);
    SaveSizes();
    QDialog::done(result);
}

void TFormGerberBrowser::Timer1Timer() {
    if (closing_) return;
    if (paintView_->IsEdited()) {
        SyncEditedLayers();
        ShowLayerInfo();
        // The edit mark is cleared last, once the layers and the information field have taken over
        // the change.
        paintView_->ResetEdited();
    }
    if (setup_.startFlags & 1) {
        // The bit is cleared before the profile is applied, since applying handles events and
        // another tick could otherwise start it a second time. Flags of 3 become 2, so the bit
        // that Import reads is kept.
        setup_.startFlags &= ~1;
        TntSpeedButtonApplyProfileClick();
    }
}

bool TFormGerberBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched == layerViewport_) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only the left button assigns roles; other presses pass on, so the right button still
        // selects a row and opens the menu.
        if (mouse->button() == Qt::LeftButton) return ListBoxNamesMouseDown(mouse->position().toPoint());
    }
    return QDialog::eventFilter(watched, event);
}

// A missing key reads as 0. Column widths are handed over in any case, but a pane width of 0
// leaves the splitter at its default.
void TFormGerberBrowser::LoadSizes() {
    std::vector<int> widths;
    for (int i = 0; i < 4; ++i) {
        char key[24];
        std::snprintf(key, sizeof key, "col[%i]", i);
        widths.push_back(IniReadInt(kSizesSection, key, 0));
    }
    fileList_->SetColumnWidths(widths);
    const int width = IniReadInt(kSizesSection, "PFilesWidth", 0);
    // The rest of the window goes to the right-hand pane: 300 in a window 1200 wide gives 300 and
    // 900. The lower bound of 1 keeps that size positive when the saved width exceeds the window.
    if (width > 0) splitter_->setSizes({width, std::max(1, this->width() - width)});
}

void TFormGerberBrowser::SaveSizes() {
    const std::vector<int> widths = fileList_->ColumnWidths();
    for (int i = 0; i < static_cast<int>(widths.size()); ++i) {
        char key[24];
        std::snprintf(key, sizeof key, "col[%i]", i);
        IniWriteInt(kSizesSection, key, widths[static_cast<size_t>(i)]);
    }
    // value(0) gives 0 for an empty size list, which LoadSizes takes as "nothing saved".
    IniWriteInt(kSizesSection, "PFilesWidth", splitter_->sizes().value(0));
}

// ---- layer events -----------------------------------------------------------------

std::unique_ptr<TDrill> TFormGerberBrowser::ChooseDrillFormat(const std::string& path, const LayerExtents& extents,
                                                              const TDrill* existing, bool profileRunning,
                                                              int mirrorFlags) {
    // A hook replaces the default choice entirely. It is not given the mirror flags, which go just
    // to the base class.
    if (BrowserHooks().drillFormat) return BrowserHooks().drillFormat(this, path, extents, existing, profileRunning);
    return BrowserLayerEvents::ChooseDrillFormat(path, extents, existing, profileRunning, mirrorFlags);
}

std::optional<std::string> TFormGerberBrowser::CompleteMissingApertures(const std::string& folder,
                                                                        Rs274dSettings& settings,
                                                                        const std::string& path,
                                                                        const std::vector<int>& dCodes) {
    // Without a hook nobody can be asked, and the empty optional tells the caller that there is no
    // answer.
    if (!BrowserHooks().missingApertures) return std::nullopt;
    return BrowserHooks().missingApertures(this, folder, settings, path, dCodes);
}

// The row number is ignored and the whole viewport repainted. The list is tested first because the
// session exists before BuildWindow creates it.
void TFormGerberBrowser::RowChanged(int) {
    if (layerList_) layerList_->viewport()->update();
}

// Just sets the flag: one action may change several roles, and the next RefreshLayerList then
// rebuilds the preview once.
void TFormGerberBrowser::RolesChanged() {
    rolesChanged_ = true;
}

void TFormGerberBrowser::ViewRemoved(const BrowserLayer& layer) {
    const auto found = previews_.find(layer.path);
    if (found == previews_.end()) return;
    // The paint view holds a raw pointer to this view, so it must let go before the erase destroys
    // the object. A layer without a preview returned above and needs no rebuild.
    paintView_->RemoveView(found->second.get());
    previews_.erase(found);
    rolesChanged_ = true;
}
