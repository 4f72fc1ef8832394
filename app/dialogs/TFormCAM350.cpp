/*
 * Builds the import dialog, parses the export when the dialog is first shown, and turns clicks in
 * the layer list into roles, previews and finally a set of file paths. The list is drawn by hand,
 * and `ColumnBounds()` serves both the drawing and the hit test, so a toggle is clicked where it
 * is painted. Each role change goes through `AssignRole()`, which updates `roles_` and `shown_`
 * and then rebuilds the big preview. `previews_` owns the loaded views while the big preview holds
 * plain pointers to them, so a view has to leave it before being freed. Rows below `LayerCount()`
 * are CAM layers, and the row equal to it is the drill.
 */
#include "app/dialogs/TFormCAM350.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/core/DebugLog.h"
#include "app/core/ModalBrackets.h"
#include "app/core/qt/FormPlacement.h"
#include "app/dialogs/ValueLists.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/gerberbrowser/GerberHandOver.h"
#include "app/gerberview/PreviewColour.h"
#include "app/gerberview/TFormPaintView.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

constexpr const char* kPlacementSection = "CAM350Import";

// Extents arrive in dots and are divided by this to give inches: at 100 dots per inch, a width of
// 350 dots reads as 3.500".
constexpr double kPreviewDpi = TGerberView::kDefaultDotsPerInch;
// The big preview writes its read-out from this status panel on.
constexpr int kFirstReadOutPanel = 2;
constexpr int kIconSize = 18;
constexpr int kStencilPictureWidth = 43;

// The two stencil columns have empty texts because `DrawLayerRow()` draws a small picture there
// instead.
const char* const kRoleTexts[TFormCAM350::kRoleCount] = {"Top", "Bottom", "Mech", "", ""};

// Passes row painting to the form, which knows the roles. The form is its parent and so deletes
// it; a Qt view does not take ownership of a delegate set on it.
class LayerRowDelegate : public QStyledItemDelegate {
public:
    explicit LayerRowDelegate(TFormCAM350& form) : QStyledItemDelegate(&form), form_(form) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        form_.DrawLayerRow(*painter, option.rect, index.row(), option.state & QStyle::State_Selected);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(200, TFormCAM350::kRowHeight);
    }

private:
    TFormCAM350& form_;
};

// A widget that paints through a function.
class PaintBox : public QWidget {
public:
    PaintBox(QWidget* parent, std::function<void(QWidget&)> paint) : QWidget(parent), paint_(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override { paint_(*this); }

private:
    std::function<void(QWidget&)> paint_;
};

QString Inches(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f\"", value);
    return QString::fromUtf8(text);
}

// A loaded layer's own extents (dots, y down): a Gerber layer's without the
// margin the renderer adds around it, a drill's over its holes.
LayerBounds OwnExtents(const TGerberView& view) {
    // Only a view with a renderer and a parsed layer can supply the margin-free extents; any other
    // view falls back to its own `Extents()`.
    if (view.Renderer() && view.Renderer()->Layer()) {
        const Gerber& layer = *view.Renderer()->Layer();
        // The order is minX, maxX, minY, maxY, not two corner points; `RebuildPreview()` fills its
        // union in the same order.
        return {layer.minX, layer.maxX, layer.minY, layer.maxY};
    }
    return view.Extents();
}

// Draws a 14 pixel box inside the 18 pixel icon cell, with a two-stroke check mark when set. It
// leaves its own pen and brush on the painter, so the caller has to choose new ones before drawing
// on.
void DrawToggle(QPainter& p, int x, int y, bool set) {
    const QRect box(x + 2, y + 2, kIconSize - 4, kIconSize - 4);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(set ? QColor(30, 160, 60) : QColor(255, 255, 255));
    p.drawRect(box);
    if (set) {
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(box.left() + 3, box.center().y(), box.center().x(), box.bottom() - 3);
        p.drawLine(box.center().x(), box.bottom() - 3, box.right() - 2, box.top() + 3);
    }
}

// The preview colour of a role column's layer.
PreviewColour ColumnColour(TFormCAM350::Column column) {
    // Without a default label, a compiler that checks enum switches can report a new column that
    // has no colour yet. `kRoleCount` is a count, not a column, and falls through to the top
    // colour.
    switch (column) {
        case TFormCAM350::kTop:
            return PreviewRole::kTop;
        case TFormCAM350::kBottom:
            return PreviewRole::kBottom;
        case TFormCAM350::kMech:
            return PreviewRole::kMechanical;
        case TFormCAM350::kStencilTop:
            return PreviewRole::kStencilTop;
        case TFormCAM350::kStencilBottom:
            return PreviewRole::kStencilBottom;
        case TFormCAM350::kRoleCount:
            break;
    }
    return PreviewRole::kTop;
}

}  // namespace

TFormCAM350::TFormCAM350(QWidget* owner, const std::string& exportPath) : QDialog(owner), exportPath_(exportPath) {
    setObjectName("TFormCAM350");
    setWindowTitle(QString::fromStdString("Import \"" + exportPath + "\" (alfa)"));
    // The drill side uses the column numbers: 0 is `kTop` and 1 is `kBottom`. A setting other than
    // 1 gives the top side.
    result_.drillSide = ProgramMainSettings().defDrillLayer == 1 ? 1 : 0;

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("CAM  Layers:"), this));
    ListBoxLayers = new QListWidget(this);
    ListBoxLayers->setObjectName("ListBoxLayers");
    ListBoxLayers->setItemDelegate(new LayerRowDelegate(*this));
    ListBoxLayers->setMinimumWidth(430);
    // Mouse presses in a scrolling Qt view are delivered to its viewport, so a filter on the list
    // itself would miss them.
    ListBoxLayers->viewport()->installEventFilter(this);
    connect(ListBoxLayers, &QListWidget::currentRowChanged, this, [this] { ListBoxLayersClick(); });
    left->addWidget(ListBoxLayers, 1);
    auto* info = new QHBoxLayout;
    PaintBoxGerberViewSmall = new PaintBox(this, [this](QWidget& box) { PaintSmallPreview(box); });
    PaintBoxGerberViewSmall->setObjectName("PaintBoxGerberViewSmall");
    PaintBoxGerberViewSmall->setFixedSize(140, 110);
    info->addWidget(PaintBoxGerberViewSmall);
    auto* texts = new QVBoxLayout;
    TntLabelFileName = new QLabel(this);
    TntLabelFileName->setObjectName("TntLabelFileName");
    LabelInfo = new QLabel(this);
    LabelInfo->setObjectName("LabelInfo");
    LabelInfo2 = new QLabel(this);
    LabelInfo2->setObjectName("LabelInfo2");
    for (QLabel* label : {TntLabelFileName, LabelInfo, LabelInfo2}) texts->addWidget(label);
    texts->addStretch(1);
    info->addLayout(texts, 1);
    left->addLayout(info);
    auto* options = new QHBoxLayout;
    TntCheckBoxInvertedY = new QCheckBox(QStringLiteral("Mirror X"), this);
    TntCheckBoxInvertedY->setObjectName("TntCheckBoxInvertedY");
    TntCheckBoxInvertedX = new QCheckBox(QStringLiteral("Mirror Y"), this);
    TntCheckBoxInvertedX->setObjectName("TntCheckBoxInvertedX");
    connect(TntCheckBoxInvertedY, &QCheckBox::clicked, this, [this] { TntCheckBoxInvertedYClick(); });
    connect(TntCheckBoxInvertedX, &QCheckBox::clicked, this, [this] { TntCheckBoxInvertedXClick(); });
    options->addWidget(TntCheckBoxInvertedY);
    options->addWidget(TntCheckBoxInvertedX);
    options->addStretch(1);
    options->addWidget(new QLabel(QStringLiteral("Profile:"), this));
    ComboBoxConfigProfiles = new QComboBox(this);
    ComboBoxConfigProfiles->setObjectName("ComboBoxConfigProfiles");
    FillMachineProfileCombo(ComboBoxConfigProfiles, "Default.mpf");
    options->addWidget(ComboBoxConfigProfiles);
    left->addLayout(options);
    TntSpeedButtonExport = new QToolButton(this);
    TntSpeedButtonExport->setObjectName("TntSpeedButtonExport");
    TntSpeedButtonExport->setText(QStringLiteral("Import"));
    TntSpeedButtonExport->setMinimumSize(120, 32);
    TntSpeedButtonExport->setEnabled(false);
    connect(TntSpeedButtonExport, &QToolButton::clicked, this, [this] { TntSpeedButtonExportClick(); });
    left->addWidget(TntSpeedButtonExport, 0, Qt::AlignRight);

    auto* right = new QVBoxLayout;
    LabelBordSize = new QLabel(this);
    LabelBordSize->setObjectName("LabelBordSize");
    right->addWidget(LabelBordSize);
    PanelGerberView = new QWidget(this);
    PanelGerberView->setObjectName("PanelGerberView");
    PanelGerberView->setMinimumSize(420, 360);
    right->addWidget(PanelGerberView, 1);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 0);
    columns->addLayout(right, 1);
    auto* whole = new QVBoxLayout(this);
    whole->addLayout(columns, 1);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    // The panels must exist before the paint view is created, because it receives their pointers.
    // Panels 0 and 1 are kept for the file's time and size, and the read-out starts at index 2.
    for (QLabel*& panel : statusPanels_) {
        panel = new QLabel(this);
        StatusBar->addWidget(panel);
    }
    whole->addWidget(StatusBar);
    paintView_ = CreatePaintView(PanelGerberView,
                                 StatusPanelsOfLabels(std::vector<QLabel*>(statusPanels_.begin(), statusPanels_.end())),
                                 kFirstReadOutPanel);
    ShowFileInfo();
    resize(1000, 620);
    RestoreFormPlacement(this, kPlacementSection, false);
    // Fitting comes after the resize and the restored placement, so that it works from the
    // window's final size rather than the default one.
    paintView_->FitToWindow();
}

void TFormCAM350::done(int result) {
    // Saved while the window is still up; the base class then hides it and ends the modal loop.
    SaveFormPlacement(this, kPlacementSection);
    QDialog::done(result);
}

// The previews go before the embedded window that shows them.  Closed
// without an import, the dialog frees the footprints its previews built,
// by the Gerber browser's rule (not while a job computes).
TFormCAM350::~TFormCAM350() {
    // `previews_` is destroyed right after this body, but child widgets go later, in the QWidget
    // base destructor. Without this call the paint view would hold pointers to freed views in
    // between.
    paintView_->ClearViews();
    parse_.FreeParseData();
    if (!result_.accepted) FreeFootprintCacheWhenIdle(joblayer::JobCounts());
}

// Panel 0: the file's last-write time as it is stored (UTC); panel 1 its
// size in whole KB, rounded up.
void TFormCAM350::ShowFileInfo() {
    struct stat status {};
    // When the file cannot be examined, both panels go blank instead of showing old or zero
    // values.
    if (::stat(exportPath_.c_str(), &status) != 0) {
        statusPanels_[0]->clear();
        statusPanels_[1]->clear();
        return;
    }
    std::tm utc{};
    gmtime_r(&status.st_mtime, &utc);
    char text[64];
    // `tm_mon` counts from 0 and `tm_year` from 1900, hence the additions: month 0 of year 124
    // prints as 01 and 2024.
    std::snprintf(text, sizeof text, "%02i-%02i-%04i %02i:%02i:%02i", utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    statusPanels_[0]->setText(text);
    // Adding 1023 before the division rounds up: 1 byte and 1024 bytes both give 1 KB, 1025 bytes
    // give 2 KB, and an empty file gives 0 KB.
    std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>((status.st_size + 1023) / 1024));
    statusPanels_[1]->setText(text);
}

void TFormCAM350::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// The parse runs once, on the first showing.
void TFormCAM350::FormActivate() {
    // A show event comes with every showing. The flag is set before the parse starts, so an
    // activation arriving during the work returns at once too.
    if (activated_) return;
    activated_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    parse_.ParseExport(exportPath_);
    previews_.clear();
    // One slot per layer plus a last one for the drill: four layers give five slots, with the
    // drill in slot 4. This has to precede the first `AssignRole()`, because `PreviewOf()` hands
    // out a scratch object for rows without a slot.
    previews_.resize(static_cast<size_t>(parse_.LayerCount()) + 1);
    for (const std::string& name : parse_.LayerNames()) ListBoxLayers->addItem(QString::fromStdString(name));
    // The role assignments and the drill below each ask for a rebuild. Suspending turns these into
    // one rebuild at `ResumePreview()`.
    SuspendPreview();
    // The first three layers take Top, Bottom and Mech in list order. An export with two layers
    // leaves Mech at -1.
    for (int column = kTop; column <= kMech; ++column)
        if (column < parse_.LayerCount()) AssignRole(column, column);
    if (!parse_.DrillPath().empty()) {
        // The drill is loaded before it gets a row: a file that yields no data is not listed, and
        // `drillListed_` stays false.
        LoadPreview(DrillRow());
        if (previews_.back().HasData()) {
            drillListed_ = true;
            ListBoxLayers->addItem(QString::fromStdString(parse_.DrillName()));
            drillShown_ = true;
            RebuildPreview();
        }
    }
    if (ListBoxLayers->count() > 0) {
        ListBoxLayers->setCurrentRow(0);
        // `setCurrentRow()` signals only when the row changes, so the explicit call makes sure the
        // labels are filled. A repeat is harmless, as the preview is loaded by then.
        ListBoxLayersClick();
    }
    ResumePreview();
    UpdateImportButton();
    QApplication::restoreOverrideCursor();
}

// ---- roles --------------------------------------------------------------------------------

bool TFormCAM350::IsShown(int row) const {
    return std::find(shown_.begin(), shown_.end(), row) != shown_.end();
}

void TFormCAM350::ShowLayer(int row) {
    // A row is entered once at most, and its file is read the first time it is needed.
    if (!IsShown(row)) shown_.push_back(row);
    if (!PreviewOf(row).loaded) LoadPreview(row);
}

void TFormCAM350::HideLayer(int row) {
    shown_.erase(std::remove(shown_.begin(), shown_.end(), row), shown_.end());
}

void TFormCAM350::AssignRole(int row, int column) {
    // Works as a toggle: choosing the role a layer already has clears it, another role moves the
    // layer there and displaces that role's holder without a swap. With roles {0, 1, 2, -1, -1},
    // giving row 0 the Bottom role leaves {-1, 0, 2, -1, -1}, and row 1 has no role.
    if (row < 0 || column < 0 || column >= kRoleCount) return;
    if (row < parse_.LayerCount()) {
        // This is a reference into `roles_`, so the clearing loops below can change it as well.
        // The old holder is therefore hidden first and the new row stored last.
        auto& holder = roles_[static_cast<size_t>(column)];
        if (holder == row) {
            for (int& r : roles_)
                if (r == row) r = -1;
            HideLayer(row);
        } else {
            if (holder >= 0) HideLayer(holder);
            for (int& r : roles_)
                if (r == row) r = -1;
            holder = row;
            ShowLayer(row);
        }
        RebuildPreview();
    } else if (drillListed_ && row == DrillRow()) {
        // Mech and the stencil roles mean nothing for a drill, so such a click changes nothing and
        // skips the repaint.
        if (column != kTop && column != kBottom) return;
        // Choosing the current side again hides the drill but keeps `drillSide`; choosing the
        // other side moves the drill there and shows it.
        if (drillShown_ && result_.drillSide == column) {
            drillShown_ = false;
        } else {
            result_.drillSide = column;
            drillShown_ = true;
        }
        RebuildPreview();
    } else {
        return;
    }
    // The small preview is coloured by role, so its picture may be out of date even though the row
    // is the same. With -1, the next `ListBoxLayersClick()` repaints it in any case.
    paintedRow_ = -1;
    ListBoxLayers->viewport()->update();
    PaintBoxGerberViewSmall->update();
}

std::array<int, TFormCAM350::kRoleCount + 2> TFormCAM350::ColumnBounds() const {
    const QFontMetrics metrics(ListBoxLayers->font());
    // Holds seven left edges: five role columns, the kind icon and the name. A text column's width
    // depends on the list's font, while a stencil column is fixed at 18 + 4 + 43 + 12 = 77 pixels.
    // Any change in spacing here moves the drawing and the click areas together.
    std::array<int, kRoleCount + 2> bounds{};
    int x = 2;
    for (int column = 0; column < kRoleCount; ++column) {
        bounds[static_cast<size_t>(column)] = x;
        x += kIconSize + 4;
        if (column < kStencilTop)
            x += metrics.horizontalAdvance(kRoleTexts[column]) + (column == kMech ? 8 : 12);
        else
            x += kStencilPictureWidth + 12;
    }
    bounds[kRoleCount] = x;
    bounds[kRoleCount + 1] = x + kIconSize + 4;
    return bounds;
}

void TFormCAM350::DrawLayerRow(QPainter& p, const QRect& rect, int row, bool selected) const {
    p.save();
    p.fillRect(rect, selected ? QColor(200, 220, 255) : QColor(255, 255, 255));
    const auto bounds = ColumnBounds();
    const bool drill = drillListed_ && row == DrillRow();
    const int y = rect.top() + (rect.height() - kIconSize) / 2;
    // `drawText()` takes the baseline, not the top edge. With a 22 pixel row, ascent 12 and
    // descent 4, the baseline lies 15 below the top and the text fills 3 to 19, which is centred.
    const int textY = rect.top() + (rect.height() + p.fontMetrics().ascent() - p.fontMetrics().descent()) / 2;
    for (int column = 0; column < kRoleCount; ++column) {
        // The drill row has no toggles from Mech on, but its icon and name keep the same positions
        // as in the layer rows.
        if (drill && column >= kMech) continue;
        const int x = rect.left() + bounds[static_cast<size_t>(column)];
        const bool set =
            drill ? drillShown_ && result_.drillSide == column : roles_[static_cast<size_t>(column)] == row;
        DrawToggle(p, x, y, set);
        // `DrawToggle()` leaves a grey or white pen behind, which would otherwise colour the text.
        p.setPen(Qt::black);
        if (column < kStencilTop) {
            p.drawText(x + kIconSize + 4, textY, kRoleTexts[column]);
        } else {
            // The stencil pictures: a plate with its openings, on top or below.
            const QRect plate(x + kIconSize + 4, y + (column == kStencilTop ? 2 : 9), kStencilPictureWidth, 6);
            p.fillRect(plate, QColor(150, 150, 150));
            // Gives four openings, at offsets 6, 15, 24 and 33; the last ends at 37, inside the 43
            // pixel plate.
            for (int k = 6; k < kStencilPictureWidth - 4; k += 9)
                p.fillRect(plate.left() + k, plate.top(), 4, 6, Qt::white);
        }
    }
    const int kind = rect.left() + bounds[kRoleCount];
    p.setPen(Qt::black);
    p.setBrush(drill ? QColor(0, 0, 0) : QColor(200, 120, 40));
    if (drill)
        p.drawEllipse(QRect(kind + 3, y + 3, kIconSize - 6, kIconSize - 6));
    else
        p.drawRect(QRect(kind + 3, y + 3, kIconSize - 6, kIconSize - 6));
    // The drill row lies one past the end of `LayerNames()`, so its name has to come from the
    // parse's separate drill name.
    const QString name = drill ? QString::fromStdString(parse_.DrillName())
                               : QString::fromStdString(parse_.LayerNames()[static_cast<size_t>(row)]);
    p.drawText(rect.left() + bounds[kRoleCount + 1], textY, name);
    p.restore();
}

bool TFormCAM350::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBoxLayers->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        const int row = ListBoxLayers->indexAt(at).row();
        if (row >= 0) ListBoxLayers->setCurrentRow(row);
        ListBoxLayersMouseDown(at.x(), at.y());
        // The press is consumed here, so the list does not do its own selecting; that is why the
        // row is made current above, before the role click is handled.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// A click inside a role column of the selected row assigns that role; a
// click on the name assigns nothing.
void TFormCAM350::ListBoxLayersMouseDown(int x, int) {
    const int row = ListBoxLayers->currentRow();
    if (row >= 0) {
        const auto bounds = ColumnBounds();
        // Each column reaches up to the next one's left edge, which itself belongs to the next
        // column, so one click matches one column at most. The last role column ends where the
        // kind icon begins.
        for (int column = 0; column < kRoleCount; ++column)
            if (x >= bounds[static_cast<size_t>(column)] && x < bounds[static_cast<size_t>(column) + 1]) {
                AssignRole(row, column);
                break;
            }
    }
    // `AssignRole()` does not touch the button, so its callers refresh it afterwards, as
    // `FormActivate()` does too.
    UpdateImportButton();
}

void TFormCAM350::ListBoxLayersClick() {
    const int row = ListBoxLayers->currentRow();
    if (row < 0) {
        LabelInfo->clear();
        LabelInfo2->clear();
        TntLabelFileName->clear();
        return;
    }
    Preview& preview = PreviewOf(row);
    if (!preview.loaded) LoadPreview(row);
    if (preview.HasData()) {
        const LayerBounds e = OwnExtents(*preview.view);
        LabelInfo->setText(Inches((e.maxX - e.minX) / kPreviewDpi) + " x " + Inches((e.maxY - e.minY) / kPreviewDpi));
        std::string info;
        preview.view->GetInfoText(info);
        LabelInfo2->setText(QString::fromStdString(info));
    } else {
        LabelInfo->setText(QStringLiteral("no gerber data"));
        LabelInfo2->clear();
    }
    TntLabelFileName->setText("Layer: " + ListBoxLayers->item(row)->text());
    // `paintedRow_` is the row the small box last drew, so clicking the same row again costs no
    // repaint.
    if (paintedRow_ != row) PaintBoxGerberViewSmall->update();
}

// ---- previews ---------------------------------------------------------------------------------

TFormCAM350::Preview& TFormCAM350::PreviewOf(int row) {
    // A row without a slot gets a shared scratch entry, emptied on each call. Callers can read or
    // write it without a check and find no data, but must not keep the reference.
    if (row < 0 || static_cast<size_t>(row) >= previews_.size()) {
        static Preview none;
        none = {};
        return none;
    }
    return previews_[static_cast<size_t>(row)];
}

const TGerberView* TFormCAM350::LayerView(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= previews_.size()) return nullptr;
    return previews_[static_cast<size_t>(row)].view.get();
}

// The layer file (or the drill file) loaded with the mirror flags; a
// preview the big preview holds leaves it before it is dropped.
void TFormCAM350::LoadPreview(int row) {
    Preview& preview = PreviewOf(row);
    // The view leaves the big preview before the reset below destroys it. `firstShown_` is cleared
    // as well, because a new view could be allocated at the same address and pass for the old one,
    // which would skip the fit.
    if (preview.view) {
        paintView_->RemoveView(preview.view.get());
        if (firstShown_ == preview.view.get()) firstShown_ = nullptr;
    }
    preview = {};
    // Records that loading was tried, not that it worked, so a layer without a file is not tried
    // again at each paint. `HasData()` tells whether there is something to draw.
    preview.loaded = true;
    if (row == DrillRow()) {
        if (parse_.DrillPath().empty()) return;
        preview.view = std::make_unique<TGerberView>();
        preview.view->LoadDrill(parse_.DrillPath(), nullptr, result_.mirrorFlags);
        return;
    }
    if (!parse_.LayerFileWritten(row)) return;
    preview.view = std::make_unique<TGerberView>();
    // Mirroring is applied while the file is read, so a change of the flags takes effect only
    // through a new load.
    preview.view->LoadGerber(parse_.LayerFilePath(row), result_.mirrorFlags, false);
}

void TFormCAM350::ResumePreview() {
    // Pairs with `SuspendPreview()` and may be nested: only the outermost call rebuilds, and just
    // once however many requests were counted.
    if (--deferDepth_ > 0) return;
    if (deferredRebuilds_ > 0) {
        deferredRebuilds_ = 0;
        RebuildPreview();
    }
}

std::string TFormCAM350::RoleName(int column) const {
    const int row = roles_[static_cast<size_t>(column)];
    return row >= 0 ? parse_.LayerFileNames()[static_cast<size_t>(row)] : std::string();
}

// The shown layers over each other in the big preview: bottom, top, mech,
// stencil bottom, stencil top, drill; fitted when its first layer changed.
// The board size comes from the union of their extents.
void TFormCAM350::RebuildPreview() {
    if (deferDepth_ > 0) {
        ++deferredRebuilds_;
        return;
    }
    paintView_->ClearViews();
    // Starts inside out, so the first layer added replaces all four limits with its own.
    LayerBounds all{1e10, -1e10, 1e10, -1e10};
    auto add = [&](int row, PreviewColour colour) {
        // A layer that failed to load keeps its role but is not drawn and does not influence the
        // board size.
        if (!PreviewOf(row).HasData()) return;
        TGerberView* view = PreviewOf(row).view.get();
        paintView_->AddView(view, colour);
        const LayerBounds e = OwnExtents(*view);
        all = {std::min(all.minX, e.minX), std::max(all.maxX, e.maxX), std::min(all.minY, e.minY),
               std::max(all.maxY, e.maxY)};
    };
    for (const Column column : {kBottom, kTop, kMech, kStencilBottom, kStencilTop})
        if (roles_[static_cast<size_t>(column)] >= 0 && IsShown(roles_[static_cast<size_t>(column)]))
            add(roles_[static_cast<size_t>(column)], ColumnColour(column));
    if (drillListed_ && drillShown_) add(DrillRow(), result_.drillSide == 1 ? PreviewRole::kBottom : PreviewRole::kTop);
    const TGerberView* first = paintView_->ViewCount() > 0 ? paintView_->View(0) : nullptr;
    // Fitting only when the bottom-most view changes leaves the current zoom alone when, say, a
    // stencil is switched on above it.
    if (first != firstShown_) {
        firstShown_ = first;
        paintView_->FitToWindow();
    } else {
        paintView_->Repaint();
    }
    double width = 0, height = 0;
    // With no views the size stays 0; the starting limits would otherwise give a huge negative
    // one.
    if (paintView_->ViewCount() > 0)
        width = (all.maxX - all.minX) / kPreviewDpi, height = (all.maxY - all.minY) / kPreviewDpi;
    const MainSettings& settings = ProgramMainSettings();
    // The mark appears when the board reaches the desk size in either direction or has practically
    // no extent. With nothing shown the label reads: size: 0.000" x 0.000" !
    const bool warn =
        width >= settings.deskWidthIn || height >= settings.deskHeightIn || width <= 0.00001 || height <= 0.00001;
    QString text =
        "size: " + Inches(warn ? std::fabs(width) : width) + " x " + Inches(warn ? std::fabs(height) : height);
    if (warn) text += " !";
    LabelBordSize->setText(text);
}

// The selected row fitted into the box on the preview background, in the
// colour of its role among Top, Bottom and Mech; every other row as the top.
void TFormCAM350::PaintSmallPreview(QWidget& box) {
    QImage picture(box.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColorFromColorWord(MapColor(kColorDesktop)));
    const int row = ListBoxLayers->currentRow();
    paintedRow_ = row;
    if (row >= 0) {
        Preview& preview = PreviewOf(row);
        if (!preview.loaded) LoadPreview(row);
        if (preview.HasData()) {
            PreviewColour colour = PreviewRole::kTop;
            for (const Column column : {kTop, kBottom, kMech})
                if (roles_[static_cast<size_t>(column)] == row) colour = ColumnColour(column);
            QImageCanvas canvas(&picture);
            preview.view->Paint(&canvas, picture.width(), TFormPaintView::kDrawFilled, nullptr, colour,
                                picture.height());
        }
    }
    // Painting on a widget is allowed only during its paint event, which is where `PaintBox` calls
    // this. The picture is finished off screen first and copied in one step.
    QPainter(&box).drawImage(0, 0, picture);
}

// ---- mirror and import ---------------------------------------------------------------------------

void TFormCAM350::TntCheckBoxInvertedYClick() {
    ApplyMirror();
}

void TFormCAM350::TntCheckBoxInvertedXClick() {
    ApplyMirror();
}

void TFormCAM350::ApplyMirror() {
    // The "Mirror X" box contributes 2 and the "Mirror Y" box 1, so both together give 3.
    result_.mirrorFlags = (TntCheckBoxInvertedY->isChecked() ? 2 : 0) | (TntCheckBoxInvertedX->isChecked() ? 1 : 0);
    bool reloaded = false;
    // A layer has one role at most, so no file is read twice here. The rebuild waits until all
    // loads are done, since each load takes its old view out of the big preview.
    for (int row : roles_)
        if (row >= 0) {
            LoadPreview(row);
            reloaded = true;
        }
    if (drillListed_) {
        LoadPreview(DrillRow());
        reloaded = true;
    }
    if (reloaded) RebuildPreview();
    paintedRow_ = -1;
    PaintBoxGerberViewSmall->update();
    UpdateImportButton();
}

void TFormCAM350::UpdateImportButton() {
    // Only a layer role enables the button; a shown drill alone does not.
    TntSpeedButtonExport->setEnabled(std::any_of(roles_.begin(), roles_.end(), [](int row) { return row >= 0; }));
}

// The roles' layer files and the drill file (when shown) go to the result;
// the dialog closes when any of them counts.
void TFormCAM350::TntSpeedButtonExportClick() {
    int counted = 0;
    // Besides building the path, this counts the roles that are held. An unheld role gives an
    // empty path and adds nothing.
    auto path = [&](int column) {
        const std::string name = RoleName(column);
        if (name.empty()) return std::string();
        ++counted;
        return parse_.WorkFolder() + "/" + name.substr(0, 180);
    };
    result_.top = path(kTop);
    result_.bottom = path(kBottom);
    result_.mech = path(kMech);
    result_.stencilTop = path(kStencilTop);
    result_.stencilBottom = path(kStencilBottom);
    result_.secondMech.clear();
    // Presence and name describe the export itself, even when the operator has hidden the drill.
    // The path is filled only for a listed and shown drill.
    result_.drillPresent = !parse_.DrillPath().empty();
    result_.drillName = parse_.DrillName();
    result_.drillPath.clear();
    if (result_.drillPresent && drillListed_ && drillShown_) {
        result_.drillPath = parse_.DrillPath();
        ++counted;
    }
    if (counted == 0) return;
    SelectMachineProfileFromCombo(ComboBoxConfigProfiles);
    result_.profile = ComboBoxConfigProfiles->currentText().toStdString();
    // Set before `accept()`, because the caller and the destructor both read it to tell an import
    // from a cancel.
    result_.accepted = true;
    accept();
}

bool RunCam350ImportDialog(QWidget* owner, const std::string& exportPath, CamImportResult& result) {
    TFormCAM350 dialog(owner, exportPath);
    dialog.exec();
    // Copied while the dialog still exists. A cancelled run overwrites the caller's result too,
    // with `accepted` false.
    result = dialog.Result();
    return result.accepted;
}
