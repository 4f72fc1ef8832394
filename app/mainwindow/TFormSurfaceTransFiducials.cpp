/*
 * Shows the pairs of the current surface transform in a grid above a drawing of the deformation,
 * and lets the user delete, clear, load, save and apply them. The pairs are not kept in the
 * window: the code asks CurrentSurfaceTransform() for them whenever it needs them and copes with
 * null. Delete, Clear and Open change the pairs and then call RefreshGrid, which rewrites cells,
 * label and drawing and ends in UpdateButtons. Execute leaves the work to the main window through
 * a posted message. The window pointer and the start folder are shared at file level, and the
 * folder outlives each window.
 */
#include "app/mainwindow/TFormSurfaceTransFiducials.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/ModalBrackets.h"
#include "app/core/Utf8Text.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/LanguageTables.h"
#include "app/mainwindow/DeformationGrid.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/SurfaceTransform.h"

namespace {

// The constructor restores from this section and closeEvent saves to it, so both must use the same
// name.
constexpr const char* kPlacementSection = "FiducialTrans";
// About 0.87, so the window lets a little of what lies beneath show through.
constexpr double kOpacity = 223.0 / 255.0;

// Set by ShowFiducialTransformWindow and cleared when the window is about to be freed; a window
// that is only hidden stays here and is shown again.
TFormSurfaceTransFiducials* openWindow = nullptr;
std::string folder;

// Read from the settings at each call, so a change of unit shows at the next RefreshGrid.
bool Millimetres() {
    return ProgramMainSettings().unitsMm == 1;
}

QToolButton* SpeedButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    SetComponentKind(button, "TTntSpeedButton");
    button->setText(QString::fromUtf8(caption));
    return button;
}

// The format must take exactly one double. Text beyond 63 characters is cut by snprintf.
QString Cell(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

// The deformation drawing of the pairs.
class DeformationBox : public QWidget {
public:
    explicit DeformationBox(QWidget* parent) : QWidget(parent) {
        setObjectName("PaintBoxTransformation");
        setMinimumSize(120, 90);
    }

protected:
    // The drawing is built anew from the current pairs and widget size at each paint, so update()
    // is enough after a change. Without a transform only the white ground is painted.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const TSurfaceTrans* pairs = CurrentSurfaceTransform();
        if (!pairs) return;
        const DeformationDrawing d = BuildDeformationDrawing(*pairs, width(), height());
        auto polyline = [&](const std::vector<GridPoint>& line) {
            QPolygon points;
            for (const GridPoint& p : line) points << QPoint(p.x, p.y);
            painter.drawPolyline(points);
        };
        for (size_t i = 0; i < d.gridLines.size(); ++i) {
            painter.setPen(QPen(Qt::blue, 1));
            polyline(d.gridLines[i]);
            // There may be fewer corrected lines than grid lines, so the index is checked before
            // the red line is drawn over its blue one.
            if (i < d.correctedLines.size()) {
                painter.setPen(QPen(Qt::red, 1));
                polyline(d.correctedLines[i]);
            }
        }
        // The project dots are read with the index of the board dots, so both lists must pair up
        // one to one. The blue dot is smaller and drawn second: where both fall on the same pixel,
        // a red rim stays visible around the blue.
        for (size_t i = 0; i < d.boardDots.size(); ++i) {
            const QPoint c(d.boardDots[i].x, d.boardDots[i].y), p(d.projectDots[i].x, d.projectDots[i].y);
            painter.setPen(QPen(Qt::red, 8, Qt::SolidLine, Qt::RoundCap));
            painter.drawPoint(c);
            painter.setPen(QPen(Qt::blue, 6, Qt::SolidLine, Qt::RoundCap));
            painter.drawPoint(p);
            painter.setPen(QPen(Qt::gray, 1));
            painter.drawLine(c, p);
        }
    }
};

// A cancelled dialog gives an empty string, which TakeChosenFile turns away. Only opening demands
// an existing file, since a save may name a new one.
std::string DefaultChooseFile(QWidget* owner, const std::string& start, bool save) {
    QFileDialog dialog(owner, save ? "Export FT" : "Import FT", QString::fromStdString(start), "*.MVFT");
    dialog.setDefaultSuffix("MVFT");
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!save) dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

// The text is logged first because the message box blocks until it is answered.
void DefaultShowError(QWidget* owner, const std::string& text, const std::string& title) {
    DebugPrintf("%s %s\r\n", title.c_str(), text.c_str());
    QMessageBox::critical(owner, QString::fromStdString(title), QString::fromStdString(text));
}

// A chosen file name: valid UTF-8 that fits, else nothing happens.  Its
// folder becomes the start folder of the next choice.
bool TakeChosenFile(const std::string& chosen, std::string& path) {
    // Up to 512 bytes are accepted. On a refusal both path and folder keep their values.
    if (chosen.empty() || chosen.size() >= 513 || !IsValidUtf8(chosen.c_str())) return false;
    path = chosen;
    const std::string parent = std::filesystem::path(chosen).parent_path().string();
    // A parent folder of 260 bytes or more is not remembered, yet the file itself is still taken.
    if (parent.size() < 260) folder = parent;
    return true;
}

}  // namespace

// The hooks are made at the first call and returned by reference, so an assignment to a member
// holds for later file choices and messages.
FiducialWindowHooks& FiducialWindowDialogs() {
    static FiducialWindowHooks hooks{DefaultChooseFile, DefaultShowError};
    return hooks;
}

// Builds the widgets first, then translates and styles them, restores the placement and fills the
// grid. RefreshGrid writes to the label, the drawing and the buttons, so it must stay after the
// creation of all of these.
TFormSurfaceTransFiducials::TFormSurfaceTransFiducials(QWidget* owner) : QDialog(owner) {
    setObjectName("FormSurfaceTransFiducials");
    setWindowTitle("Fiducials for 2D Fiducial Transformation");
    setModal(false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(520, 560);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    PanelMainTop = new QWidget(this);
    PanelMainTop->setObjectName("PanelMainTop");
    auto* top = new QVBoxLayout(PanelMainTop);
    top->setContentsMargins(0, 0, 0, 0);
    auto* panelTop = new QWidget(PanelMainTop);
    panelTop->setObjectName("PanelTop");
    auto* buttons = new QHBoxLayout(panelTop);
    buttons->setContentsMargins(0, 0, 0, 0);
    LabelInfo = new QLabel(panelTop);
    LabelInfo->setObjectName("LabelInfo");
    SetComponentKind(LabelInfo, "TTntLabel");
    TntSpeedButtonDelete = SpeedButton(panelTop, "TntSpeedButtonDelete", "Delete");
    TntSpeedButtonClear = SpeedButton(panelTop, "TntSpeedButtonClear", "Clear All");
    TntSpeedButtonOpen = SpeedButton(panelTop, "TntSpeedButtonOpen", "Open");
    TntSpeedButtonSave = SpeedButton(panelTop, "TntSpeedButtonSave", "Save");
    TntSpeedButtonExecute = SpeedButton(panelTop, "TntSpeedButtonExecute", "Execute Transform");
    TntSpeedButtonExecute->setToolTip("Execute the Fiducial transformation");
    buttons->addWidget(LabelInfo, 1);
    for (QToolButton* b :
         {TntSpeedButtonDelete, TntSpeedButtonClear, TntSpeedButtonOpen, TntSpeedButtonSave, TntSpeedButtonExecute})
        buttons->addWidget(b);
    top->addWidget(panelTop);
    auto* panel2 = new QWidget(PanelMainTop);
    panel2->setObjectName("Panel2");
    auto* gridLayout = new QVBoxLayout(panel2);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    // Row 0 of the table serves as the header row, as the built-in headers are hidden below. The
    // second row keeps one blank line visible while there are no pairs.
    StringGridFiducials = new QTableWidget(2, 6, panel2);
    StringGridFiducials->setObjectName("StringGridFiducials");
    SetComponentKind(StringGridFiducials, "TStringGrid");
    StringGridFiducials->horizontalHeader()->hide();
    StringGridFiducials->verticalHeader()->hide();
    StringGridFiducials->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGridFiducials->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With one whole row selected at a time, SelectedRow names a single pair for Delete.
    StringGridFiducials->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGridFiducials->setMinimumHeight(120);
    gridLayout->addWidget(StringGridFiducials);
    top->addWidget(panel2);
    layout->addWidget(PanelMainTop);
    PanelDraw = new QWidget(this);
    PanelDraw->setObjectName("PanelDraw");
    auto* drawLayout = new QVBoxLayout(PanelDraw);
    drawLayout->setContentsMargins(0, 0, 0, 0);
    PaintBoxTransformation = new DeformationBox(PanelDraw);
    drawLayout->addWidget(PaintBoxTransformation);
    layout->addWidget(PanelDraw, 1);

    TntPopupMenuGrid = new QMenu(this);
    TntPopupMenuGrid->setObjectName("TntPopupMenuGrid");
    QAction* moveTo = TntPopupMenuGrid->addAction("Move To");
    moveTo->setObjectName("Moveto1");
    TntPopupMenuGrid->addSeparator();
    QAction* remove = TntPopupMenuGrid->addAction("Delete");
    remove->setObjectName("Delete1");
    connect(remove, &QAction::triggered, this, [this] { TntSpeedButtonDeleteClick(); });
    StringGridFiducials->setContextMenuPolicy(Qt::CustomContextMenu);
    // The entries are set each time the menu opens. The count is tested as well as the row,
    // because an empty grid still has a blank row 1 that can be selected.
    connect(TntPopupMenuGrid, &QMenu::aboutToShow, this, [this, moveTo, remove] {
        const TSurfaceTrans* t = CurrentSurfaceTransform();
        const bool enabled = SelectedRow() >= 1 && t && t->Count() >= 1;
        moveTo->setEnabled(enabled);
        remove->setEnabled(enabled);
    });
    // A scroll area such as the table reports this position in viewport coordinates, hence the
    // mapping through viewport() and not through the table.
    connect(StringGridFiducials, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { TntPopupMenuGrid->popup(StringGridFiducials->viewport()->mapToGlobal(at)); });

    connect(TntSpeedButtonDelete, &QToolButton::clicked, this, [this] { TntSpeedButtonDeleteClick(); });
    connect(TntSpeedButtonClear, &QToolButton::clicked, this, [this] { TntSpeedButtonClearClick(); });
    connect(TntSpeedButtonOpen, &QToolButton::clicked, this, [this] { TntSpeedButtonOpenClick(); });
    connect(TntSpeedButtonSave, &QToolButton::clicked, this, [this] { TntSpeedButtonSaveClick(); });
    connect(TntSpeedButtonExecute, &QToolButton::clicked, this, [this] { TntSpeedButtonExecuteClick(); });

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    WriteHeaders();
    // Only an empty folder is filled in, so a folder chosen in an earlier window is kept. If the
    // subfolder cannot be made, it stays empty.
    if (folder.empty()) {
        char path[1100];
        if (MakeWorkSubfolder(path, sizeof path, "MVFT")) folder = path;
    }
    setWindowOpacity(kOpacity);
    RestoreFormPlacementWithin(this, kPlacementSection, owner);
    RefreshGrid(true);
}

// The owner can delete the window without a closeEvent, which would leave openWindow dangling. The
// comparison matters too: after deleteLater a new window may already be registered when the old
// one is destroyed, and its pointer must survive.
TFormSurfaceTransFiducials::~TFormSurfaceTransFiducials() {
    if (openWindow == this) openWindow = nullptr;
}

// The table owns its items and deletes the old one when setItem puts another in its cell, so this
// can run again at each refresh.
void TFormSurfaceTransFiducials::WriteHeaders() {
    const bool mm = Millimetres();
    // The units must match the factors in RefreshGrid; the last column uses a finer unit than the
    // coordinates.
    const char* headers[6] = {"  #",
                              mm ? " Xp[mm]" : " Xp[in]",
                              mm ? " Yp[mm]" : " Yp[in]",
                              mm ? " Xc[mm]" : " Xc[in]",
                              mm ? " Yc[mm]" : " Yc[in]",
                              mm ? " \u0394[\u00b5m]" : " \u0394[mil]"};
    for (int c = 0; c < 6; ++c) {
        auto* item = new QTableWidgetItem(QString::fromUtf8(headers[c]));
        item->setBackground(palette().button());
        StringGridFiducials->setItem(0, c, item);
    }
}

// Qt gives -1 when no cell is current, so callers test for a row below 1, which covers the header
// row as well.
int TFormSurfaceTransFiducials::SelectedRow() const {
    return StringGridFiducials->currentRow();
}

void TFormSurfaceTransFiducials::SelectRow(int row) {
    StringGridFiducials->setCurrentCell(row, 0);
}

// Grid row r shows pair r - 1, as row 0 holds the headers. Without a transform the grid is left as
// it was.
bool TFormSurfaceTransFiducials::RefreshGrid(bool selectLast) {
    const TSurfaceTrans* t = CurrentSurfaceTransform();
    if (!t) return false;
    const int n = t->Count();
    // Taken before setRowCount, which can move the current cell when rows disappear.
    int row = SelectedRow();
    // One row more than pairs, but at least two: no pair gives 2 rows, one pair also 2, three
    // pairs 4.
    StringGridFiducials->setRowCount(n + 1 > 2 ? n + 1 : 2);
    const bool mm = Millimetres();
    for (int r = 1; r < StringGridFiducials->rowCount(); ++r) {
        // Fresh empty items replace the old ones even in a row without a pair, so that no text of
        // a deleted pair remains there.
        for (int c = 0; c < 6; ++c) StringGridFiducials->setItem(r, c, new QTableWidgetItem());
        if (r > n) continue;
        const TSurfaceTrans::Pair& p = t->PairAt(r - 1);
        StringGridFiducials->item(r, 0)->setText(QString(" FP%1 ").arg(r));
        const double values[4] = {p.Xp, p.Yp, p.Xc, p.Yc};
        // The values are held in inches: 1.5 shows as "38.100" in millimetres or "1.50000" in
        // inches.
        for (int c = 0; c < 4; ++c)
            StringGridFiducials->item(r, c + 1)->setText(mm ? Cell("%.3f", values[c] * 25.4) : Cell("%.5f", values[c]));
        // The straight distance from both parts: dX 0.003 and dY 0.004 give 0.005 inch, shown as
        // "127" micrometres or "5.0" mil.
        const double offset = std::sqrt(p.dX * p.dX + p.dY * p.dY);
        StringGridFiducials->item(r, 5)->setText(mm ? Cell("%.0f", offset * 25.4 * 1000) : Cell("%.1f", offset * 1000));
    }
    if (selectLast) row = StringGridFiducials->rowCount() - 1;
    if (row < 1) row = 1;
    // A row past the new end is not selected again: with row 3 selected before and two pairs left
    // there are 3 rows, 0 to 2, so this step is skipped.
    if (row < StringGridFiducials->rowCount()) SelectRow(row);
    // Rewritten along with the cells so that the units in the headers agree with the numbers
    // beneath them.
    WriteHeaders();
    LabelInfo->setText(QString("%1 %2").arg(TranslateText("[S418]", "Fiducial points:")).arg(n));
    PaintBoxTransformation->update();
    UpdateButtons();
    return true;
}

// Execute and Save share one condition: at least three pairs and reported changes. Two pairs leave
// both disabled; the other buttons stay enabled even without pairs, and their handlers check for
// themselves.
void TFormSurfaceTransFiducials::UpdateButtons() {
    const TSurfaceTrans* t = CurrentSurfaceTransform();
    const bool apply = t && t->Count() >= 3 && HasSurfaceTransformChanges();
    TntSpeedButtonExecute->setEnabled(apply);
    TntSpeedButtonSave->setEnabled(apply);
    TntSpeedButtonOpen->setEnabled(true);
    TntSpeedButtonClear->setEnabled(true);
    TntSpeedButtonDelete->setEnabled(true);
}

void TFormSurfaceTransFiducials::TntSpeedButtonDeleteClick() {
    TSurfaceTrans* t = CurrentSurfaceTransform();
    const int row = SelectedRow();
    // The header row, no selection or a refused deletion end here, with the grid untouched.
    if (!t || row < 1 || !t->DeletePair(row - 1)) return;
    RefreshGrid(false);
}

void TFormSurfaceTransFiducials::TntSpeedButtonClearClick() {
    if (TSurfaceTrans* t = CurrentSurfaceTransform()) t->Clear();
    RefreshGrid(false);
}

// The grid is refilled after a failed load too, so it shows whatever pairs the transform then
// holds. A cancelled choice changes nothing.
void TFormSurfaceTransFiducials::TntSpeedButtonOpenClick() {
    std::string path;
    if (!TakeChosenFile(FiducialWindowDialogs().chooseFile(this, folder, false), path)) return;
    TSurfaceTrans* t = CurrentSurfaceTransform();
    if (t && !t->LoadFromFile(path)) FiducialWindowDialogs().showError(this, path, "Mivra -> Invalid file!");
    RefreshGrid(false);
    UpdateButtons();
}

// Without a transform no file dialog opens. The buttons are updated after a failed write as well,
// since their state depends on the reported changes.
void TFormSurfaceTransFiducials::TntSpeedButtonSaveClick() {
    TSurfaceTrans* t = CurrentSurfaceTransform();
    if (!t) return;
    std::string path;
    if (!TakeChosenFile(FiducialWindowDialogs().chooseFile(this, folder, true), path)) return;
    if (!t->SaveToFile(path)) FiducialWindowDialogs().showError(this, path, "Mivra -> Write error!");
    UpdateButtons();
}

// closeForGood_ must be set before close(), because closeEvent would otherwise only hide a window
// that still holds pairs. The message carries the guard value in both parameters.
void TFormSurfaceTransFiducials::TntSpeedButtonExecuteClick() {
    hide();
    closeForGood_ = true;
    PostToMainWindow(UM_APPLY_SURFACE_TRANSFORM, kSurfaceTransformGuard, kSurfaceTransformGuard);
    close();
}

// With pairs left, accepting the event only hides the window and openWindow keeps pointing to it.
// Otherwise the pointer is cleared before deleteLater, so that a show request before the actual
// deletion makes a new window instead of reviving the dying one.
void TFormSurfaceTransFiducials::closeEvent(QCloseEvent* event) {
    const TSurfaceTrans* t = CurrentSurfaceTransform();
    if (!t || t->Count() == 0) closeForGood_ = true;
    // The placement of a maximized window is not saved, so the last one saved stays in force.
    if (!(windowState() & Qt::WindowMaximized)) SaveFormPlacement(this, kPlacementSection);
    event->accept();
    if (closeForGood_) {
        if (openWindow == this) openWindow = nullptr;
        deleteLater();
    }
}

void TFormSurfaceTransFiducials::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The zero timer puts the panel change off until control returns to the event loop. With this
    // as context, the call is dropped if the window is destroyed first.
    if (event->type() == QEvent::WindowStateChange) QTimer::singleShot(0, this, [this] { UpdateTopPanel(); });
}

// Hiding the top panel gives a maximized window entirely to the drawing; the normal state brings
// the buttons and grid back.
void TFormSurfaceTransFiducials::UpdateTopPanel() {
    PanelMainTop->setVisible(!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)));
}

void TFormSurfaceTransFiducials::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Repeated at each show because a kept window comes back without passing through the
    // constructor.
    ApplyFormLook(this);
}

// The transform must exist before the window is made, as the constructor's RefreshGrid fills
// nothing without one. The null test follows LeaveModal so that the modal bracket is closed on
// that path too.
bool ShowFiducialTransformWindow(QWidget* owner) {
    if (!CurrentSurfaceTransform() && !CreateSurfaceTransform()) return false;
    EnterModal();
    if (!openWindow) openWindow = new TFormSurfaceTransFiducials(owner);
    LeaveModal();
    if (!openWindow) return false;
    openWindow->show();
    openWindow->raise();
    return true;
}

void RefreshFiducialTransformWindow() {
    // A window that is hidden but kept is refilled as well, so it is up to date when shown again.
    if (openWindow) openWindow->RefreshGrid(true);
}

TFormSurfaceTransFiducials* FiducialTransformWindow() {
    return openWindow;
}

const std::string& FiducialTransformFolder() {
    return folder;
}
