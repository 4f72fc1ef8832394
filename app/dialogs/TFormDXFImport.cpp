/*
 * Shows a DXF drawing with its layers, holes and mill programs, and turns the operator's choices
 * into import files or a Gerber export. LoadDrawing reads the model and fills the visible layer
 * list, from which SyncRoleLists derives the cut, info and mill lists and the hole trees. Gather
 * and GatherMill turn check marks into the selection tables that both the preview and the writers
 * use. The counter updating_ mutes the item handlers while code changes the widgets itself. Import
 * and export need a model, a chosen unit and a drawing that fits the desk. RunDxfImportDialog
 * passes the outputs on after an accepted import.
 */
#include "app/dialogs/TFormDXFImport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/core/ColorMap.h"
#include "app/core/DataFolders.h"
#include "app/core/DateTimeTexts.h"
#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/IniSettings.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/WaitCursor.h"
#include "app/dialogs/ValueLists.h"
#include "app/geometry/DeskMargins.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

constexpr const char* kPlacementSection = "DXF Import";
// Lists and trees carry ids and keys in these item roles, so that most lookups need not parse a
// caption.
constexpr int kLayerRole = Qt::UserRole + 1;   // a layer id
constexpr int kRadiusRole = Qt::UserRole + 2;  // a radius key
constexpr int kProgramRole = Qt::UserRole + 3;

// The code is the DXF $INSUNITS number, which lets LoadDrawing find the entry for a drawing's own
// unit with findData.
struct UnitEntry {
    const char* name;
    int code;
};
constexpr UnitEntry kUnits[] = {{"Inches", 1},      {"Millimeters", 4},  {"Centimeters", 5}, {"Meters", 6},
                                {"Mils", 9},        {"Microns", 13},     {"Nanometers", 12}, {"Microinches", 8},
                                {"Decimeters", 14}, {"Kilometers", 7},   {"Yards", 10},      {"Feet", 2}};

// Red sits in the lowest byte: 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor ToQColor(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Hands its painting to a function, so the dialog can draw the preview without a widget class that
// knows the model.
class PreviewBox : public QWidget {
public:
    PreviewBox(QWidget* parent, std::function<void(QWidget&)> paint) : QWidget(parent), paint_(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override { paint_(*this); }

private:
    std::function<void(QWidget&)> paint_;
};

// Lets the model draw through a QPainter. It remembers the last point, as DxfCanvas works with
// moves and lines while QPainter wants both ends of a line. It holds a reference, so the painter
// must outlive it.
class PainterCanvas : public DxfCanvas {
public:
    explicit PainterCanvas(QPainter& painter) : painter_(painter) {}
    void SetColour(uint32_t colour) override { painter_.setPen(QPen(ToQColor(colour), 1)); }
    void MoveTo(int x, int y) override { at_ = QPoint(x, y); }
    void LineTo(int x, int y) override {
        const QPoint to(x, y);
        painter_.drawLine(at_, to);
        // The end becomes the next start, so a run of LineTo calls draws a connected path.
        at_ = to;
    }

private:
    QPainter& painter_;
    QPoint at_;
};

QListWidget* CheckList(QWidget* parent, const char* name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    return list;
}

QTreeWidget* HoleTree(QWidget* parent, const char* name) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(name);
    tree->setHeaderHidden(true);
    return tree;
}

// The sizes in the operator's display unit.
QString SizeText(double widthInch, double heightInch) {
    char text[96];
    // Millimetres are rounded to whole microns first: 0.12345 inches is 3135.63 microns, becomes
    // 3136 and shows as 3.136 mm.
    if (ProgramMainSettings().unitsMm)
        std::snprintf(text, sizeof text, "%.3f x %.3f mm", std::round(widthInch * 25400) / 1000,
                      std::round(heightInch * 25400) / 1000);
    else
        std::snprintf(text, sizeof text, "%.3f\" x %.3f\"", widthInch, heightInch);
    return QString::fromUtf8(text);
}

}  // namespace

// ---- colours and the add-program dialog ---------------------------------------------

DxfRoleColours& DxfColours() {
    // Callers get the one shared set and may change it. Gather reads it anew, so a changed layer
    // colour reaches the preview with the next gathering.
    static DxfRoleColours colours;
    return colours;
}

// The runner can be replaced through the returned reference; it may also be empty, which
// TntSpeedButtonAddClick takes as a cancelled dialog.
AddDxfMillProgramRunner& AddDxfMillProgramDialogRunner() {
    static AddDxfMillProgramRunner runner = &ShowAddDxfMillProgramDialog;
    return runner;
}

// ---- construction ---------------------------------------------------------------------

TFormDXFImport::TFormDXFImport(QWidget* owner, const std::string& dxfPath) : QDialog(owner), dxfPath_(dxfPath) {
    setObjectName("FormDXFImport");
    setWindowTitle(QStringLiteral("DXF Import"));
    BeginWaitCursor();
    const DxfRoleColours& colours = DxfColours();

    PaintBoxDXF = new PreviewBox(this, [this](QWidget& box) { PaintPreview(box); });
    PaintBoxDXF->setObjectName("PaintBoxDXF");
    PaintBoxDXF->setMinimumSize(480, 420);

    auto* settings = new QFormLayout;
    ComboBoxDxfUnits = new QComboBox(this);
    ComboBoxDxfUnits->setObjectName("ComboBoxDxfUnits");
    for (const UnitEntry& unit : kUnits) ComboBoxDxfUnits->addItem(QString::fromUtf8(unit.name), unit.code);
    // Adding items selects the first one, so the choice is cleared here. Index -1 means that no
    // unit is known yet, which keeps both export buttons disabled.
    ComboBoxDxfUnits->setCurrentIndex(-1);
    settings->addRow(QStringLiteral("Units:"), ComboBoxDxfUnits);
    ComboBoxScale = new QComboBox(this);
    ComboBoxScale->setObjectName("ComboBoxScale");
    // Editable, so percentages outside the list can be typed; ComboBoxScaleChange parses the text.
    ComboBoxScale->setEditable(true);
    ComboBoxScale->addItems({QStringLiteral("100%"), QStringLiteral("50%"), QStringLiteral("200%"),
                             QStringLiteral("1000%"), QStringLiteral("10%")});
    settings->addRow(QStringLiteral("Scale:"), ComboBoxScale);
    TntLabelSize = new QLabel(this);
    TntLabelSize->setObjectName("TntLabelSize");
    settings->addRow(QStringLiteral("Size:"), TntLabelSize);
    TntLabelSizeError = new QLabel(this);
    TntLabelSizeError->setObjectName("TntLabelSizeError");
    settings->addRow(QStringLiteral("Max Size:"), TntLabelSizeError);
    ComboBoxConfigProfiles = new QComboBox(this);
    ComboBoxConfigProfiles->setObjectName("ComboBoxConfigProfiles");
    FillMachineProfileCombo(ComboBoxConfigProfiles, "Default.mpf");
    settings->addRow(QStringLiteral("Profile:"), ComboBoxConfigProfiles);
    TntCheckBoxUseOrigin = new QCheckBox(QStringLiteral("Use Origin"), this);
    TntCheckBoxUseOrigin->setObjectName("TntCheckBoxUseOrigin");
    TntCheckBoxUseOrigin->setChecked(ProgramMainSettings().useOrigin);
    // Hiding the box does not change its check mark, which the exports and done still read.
    TntCheckBoxUseOrigin->setVisible(!ProgramMainSettings().razirezo);
    settings->addRow(TntCheckBoxUseOrigin);
    LabelWarning = new QLabel(this);
    LabelWarning->setObjectName("LabelWarning");
    LabelWarning->setWordWrap(true);
    settings->addRow(LabelWarning);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    CheckListBoxLayers = CheckList(this, "CheckListBoxLayers");
    PageControl->addTab(CheckListBoxLayers, QStringLiteral("DXF Visible Layers"));
    CheckListBoxLayersCut = CheckList(this, "CheckListBoxLayersCut");
    PageControl->addTab(CheckListBoxLayersCut, QStringLiteral("Cut"));
    auto* holes = new QWidget(this);
    auto* holesLayout = new QVBoxLayout(holes);
    TreeViewDrill = HoleTree(holes, "TreeViewDrill");
    TreeViewFrezenk = HoleTree(holes, "TreeViewFrezenk");
    TreeViewFrezenk2 = HoleTree(holes, "TreeViewFrezenk2");
    holesLayout->addWidget(new QLabel(QStringLiteral("Holes for drilling:"), holes));
    holesLayout->addWidget(TreeViewDrill, 1);
    holesLayout->addWidget(new QLabel(QStringLiteral("Holes for countersinking (Top):"), holes));
    holesLayout->addWidget(TreeViewFrezenk, 1);
    holesLayout->addWidget(new QLabel(QStringLiteral("Holes for countersinking (Bottom):"), holes));
    holesLayout->addWidget(TreeViewFrezenk2, 1);
    PageControl->addTab(holes, QStringLiteral("Drill && Countersink"));
    auto* mill = new QWidget(this);
    auto* millLayout = new QVBoxLayout(mill);
    ListBoxInsulationPrograms = new QListWidget(mill);
    ListBoxInsulationPrograms->setObjectName("ListBoxInsulationPrograms");
    auto* millButtons = new QHBoxLayout;
    TntSpeedButtonAdd = new QToolButton(mill);
    TntSpeedButtonAdd->setObjectName("TntSpeedButtonAdd");
    TntSpeedButtonAdd->setText(QStringLiteral("Add mill program"));
    TntSpeedButtonDel = new QToolButton(mill);
    TntSpeedButtonDel->setObjectName("TntSpeedButtonDel");
    TntSpeedButtonDel->setText(QStringLiteral("Delete mill program"));
    millButtons->addWidget(TntSpeedButtonAdd);
    millButtons->addWidget(TntSpeedButtonDel);
    CheckListBoxInsulation = CheckList(mill, "CheckListBoxInsulation");
    millLayout->addWidget(ListBoxInsulationPrograms, 1);
    millLayout->addLayout(millButtons);
    millLayout->addWidget(CheckListBoxInsulation, 1);
    PageControl->addTab(mill, QStringLiteral("Mill"));
    CheckListBoxLayersInfo = CheckList(this, "CheckListBoxLayersInfo");
    PageControl->addTab(CheckListBoxLayersInfo, QStringLiteral("Info"));
    // All five tabs stay in sight: the panel is at least as wide as their row.
    PageControl->setMinimumWidth(PageControl->tabBar()->sizeHint().width() + 8);

    auto* buttons = new QHBoxLayout;
    TntSpeedButtonExport = new QToolButton(this);
    TntSpeedButtonExport->setObjectName("TntSpeedButtonExport");
    TntSpeedButtonExport->setText(QStringLiteral("Import"));
    TntSpeedButtonExport2Gerber = new QToolButton(this);
    TntSpeedButtonExport2Gerber->setObjectName("TntSpeedButtonExport2Gerber");
    TntSpeedButtonExport2Gerber->setText(QStringLiteral("Export Gerbers"));
    for (QToolButton* button : {TntSpeedButtonExport, TntSpeedButtonExport2Gerber}) {
        button->setMinimumSize(120, 32);
        buttons->addWidget(button);
    }

    auto* right = new QVBoxLayout;
    right->addLayout(settings);
    right->addWidget(PageControl, 1);
    right->addLayout(buttons);
    auto* whole = new QHBoxLayout(this);
    whole->addWidget(PaintBoxDXF, 1);
    whole->addLayout(right, 0);
    (void)colours;

    // The activated signal comes from the operator's choice and not from setCurrentIndex, so
    // LoadDrawing can set the unit without running this handler. The scale box uses
    // currentTextChanged instead, to follow typing as well.
    connect(ComboBoxDxfUnits, &QComboBox::activated, this, [this] { ComboBoxDxfUnitsChange(); });
    connect(ComboBoxScale, &QComboBox::currentTextChanged, this, [this] { ComboBoxScaleChange(); });
    connect(TntCheckBoxUseOrigin, &QCheckBox::clicked, this,
            [](bool on) { ProgramMainSettings().useOrigin = on; });
    // The signal also fires when code sets a check mark, hence the test of updating_ here and in
    // the handlers below.
    connect(CheckListBoxLayers, &QListWidget::itemChanged, this, [this] {
        if (!updating_) CheckListBoxLayersClickCheck();
    });
    for (QListWidget* list : {CheckListBoxLayersCut, CheckListBoxLayersInfo})
        connect(list, &QListWidget::itemChanged, this, [this] {
            if (!updating_) CheckListBoxRoleClickCheck();
        });
    connect(CheckListBoxInsulation, &QListWidget::itemChanged, this, [this] {
        if (!updating_) CheckListBoxInsulationClickCheck();
    });
    for (QTreeWidget* tree : {TreeViewDrill, TreeViewFrezenk, TreeViewFrezenk2})
        connect(tree, &QTreeWidget::itemChanged, this, [this, tree](QTreeWidgetItem* item) {
            if (updating_) return;
            // Setting the related items raises this same signal again; the counter stops those
            // calls, so one click leads to one HoleTreeChanged after parent and children agree.
            ++updating_;
            // A parent gives its state to its children; a parent shows
            // checked while any child is.
            if (item->childCount())
                for (int i = 0; i < item->childCount(); ++i) item->child(i)->setCheckState(0, item->checkState(0));
            else if (QTreeWidgetItem* parent = item->parent()) {
                // With two children checked, unchecking one leaves the parent checked; unchecking
                // the second clears it.
                bool any = false;
                for (int i = 0; i < parent->childCount(); ++i) any |= parent->child(i)->checkState(0) == Qt::Checked;
                parent->setCheckState(0, any ? Qt::Checked : Qt::Unchecked);
            }
            --updating_;
            HoleTreeChanged(tree);
        });
    connect(ListBoxInsulationPrograms, &QListWidget::currentRowChanged, this,
            [this] { ListBoxInsulationProgramsClick(); });
    connect(TntSpeedButtonAdd, &QToolButton::clicked, this, [this] { TntSpeedButtonAddClick(); });
    connect(TntSpeedButtonDel, &QToolButton::clicked, this, [this] { TntSpeedButtonDelClick(); });
    connect(TntSpeedButtonExport, &QToolButton::clicked, this, [this] { TntSpeedButtonExportClick(); });
    connect(TntSpeedButtonExport2Gerber, &QToolButton::clicked, this, [this] { TntSpeedButtonExport2GerberClick(); });

    // The default size goes first, so that a stored placement can replace it.
    resize(1100, 700);
    RestoreFormPlacement(this, kPlacementSection, false);
    // The drawing must be loaded before the presets are added, because LoadDrawing clears the
    // program table.
    LoadDrawing(dxfPath);
    AddPresetPrograms();
    EndWaitCursor();
}

TFormDXFImport::~TFormDXFImport() = default;

// Runs for both accept and reject, so the origin choice and the window placement are kept either
// way. The scale goes back to 1.0 here, after an export has written its files with the chosen one.
void TFormDXFImport::done(int result) {
    ProgramMainSettings().useOrigin = TntCheckBoxUseOrigin->isChecked();
    SaveFormPlacement(this, kPlacementSection);
    if (model_) model_->importScale = 1.0;
    QDialog::done(result);
}

// Fills the table with ready-made programs that have no layers yet. Value and side together form
// the key, so the same value may appear once for the top (side 1) and once for the bottom (side
// 2).
void TFormDXFImport::AddPresetPrograms() {
    struct Preset {
        const char* name;
        double value;
        int side;
    } presets[] = {
        {"Insulation #1 (Top)", 0.01, 1},     {"Insulation #1 (Bottom)", 0.015, 2},
        {"Insulation #2 (Top)", 0.02, 1},     {"Insulation #2 (Bottom)", 0.025, 2},
        {"Insulation #3 (Top)", 0.03, 1},     {"Insulation #3 (Bottom)", 0.035, 2},
        {"Insulation #4 (Top)", 0.04, 1},     {"Insulation #4 (Bottom)", 0.045, 2},
        {"Engraving #1 (Top)", 32.1, 1},      {"Engraving #1 (Bottom)", 32.1, 2},
        {"Engraving #2 (Top)", 32.2, 1},      {"Engraving #2 (Bottom)", 32.2, 2},
        {"Engraving #3 (Top)", 32.3, 1},      {"Engraving #3 (Bottom)", 32.3, 2},
        {"Engraving #4 (Top)", 32.4, 1},      {"Engraving #4 (Bottom)", 32.4, 2},
    };
    for (const Preset& p : presets) {
        DxfMillProgram program;
        program.value = p.value;
        program.side = p.side;
        program.name = p.name;
        choices_.programs[DxfProgramKey(p.value, p.side)] = program;
    }
    FillProgramList(choices_.programs.begin()->first);
    // Called by hand, because FillProgramList sets the row while updating_ is raised and the row
    // signal is therefore ignored.
    ListBoxInsulationProgramsClick();
}

// ---- loading --------------------------------------------------------------------------

void TFormDXFImport::LoadDrawing(const std::string& path) {
    // Old results are dropped before loading. If no model comes back, the sizes stay zero and the
    // export buttons disabled.
    model_.reset();
    outputs_ = DxfOutputSet{};
    choices_.programs.clear();
    ListBoxInsulationPrograms->clear();
    model_ = LoadDxfFile(path);
    if (model_) {
        // The layer list and hole trees are built from the model's counts and hole table, so the
        // model is prepared and measured first.
        model_->PrepareEntities();
        model_->Measure();
        FillLayerList();
        // $MEASUREMENT without $INSUNITS chooses millimetres or inches.
        if (model_->measurementSeen && !model_->insUnitsSeen) {
            model_->insUnits = model_->measurement ? 4 : 1;
            model_->insUnitsSeen = true;
        }
        // findData gives -1 for a unit code that kUnits does not hold, for example 3. The drawing
        // then counts as having no unit, and the operator must choose one.
        const int index = model_->insUnitsSeen ? ComboBoxDxfUnits->findData(model_->insUnits) : -1;
        ComboBoxDxfUnits->setCurrentIndex(index);
        unitChosen_ = index >= 0;
        if (!unitChosen_) model_->insUnitsSeen = false;
        // There is one warning label, and each later test overwrites the text of an earlier one.
        // The order is therefore a ranking, with a refused drawing last and strongest.
        if (model_->scaledInserts > 0)
            LabelWarning->setText(QStringLiteral("%1 block insertions have a scale or mirror; they are placed "
                                                 "unscaled.")
                                      .arg(model_->scaledInserts));
        if (model_->unusableEntities > 0)
            LabelWarning->setText(QStringLiteral("%1 entities hold numbers that cannot be read; they are left out.")
                                      .arg(model_->unusableEntities));
        if (!model_->refusedEntities.empty())
            LabelWarning->setText(
                QStringLiteral("%1; %2 left out.")
                    .arg(QString::fromStdString(model_->refusedEntities.front()))
                    .arg(model_->refusedEntities.size() == 1
                             ? QStringLiteral("it is")
                             : QStringLiteral("%1 entities are").arg(model_->refusedEntities.size())));
        if (model_->truncated) LabelWarning->setText(QStringLiteral("The drawing is too large; it was cut short."));
        if (!model_->refusal.empty())
            LabelWarning->setText(
                QStringLiteral("The drawing is refused: %1.").arg(QString::fromStdString(model_->refusal)));
    }
    PageControl->setCurrentIndex(0);
    // Also runs UpdateButtons, so the buttons match the new drawing or its absence.
    UpdateSizes();
    PaintBoxDXF->update();
}

// Lists the layers that contain something to draw, checked at first. The dependent lists are
// synchronised after the counter is lowered; SyncRoleLists raises it again for itself.
void TFormDXFImport::FillLayerList() {
    ++updating_;
    CheckListBoxLayers->clear();
    for (const DxfLayerRecord& layer : model_->layers) {
        // A layer without primitives has nothing to show or cut, so it gets no entry.
        if (layer.primitiveCount == 0) continue;
        auto* item = new QListWidgetItem(QString::fromStdString(layer.name), CheckListBoxLayers);
        item->setData(kLayerRole, layer.id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Defpoints is the layer where CAD programs keep the definition points of dimensions,
        // which are not meant for plotting. It starts unchecked whatever the case of its name, and
        // the operator can still turn it on.
        const bool defpoints = QString::fromStdString(layer.name).compare("defpoints", Qt::CaseInsensitive) == 0;
        item->setCheckState(defpoints ? Qt::Unchecked : Qt::Checked);
        item->setIcon(QIcon());
    }
    --updating_;
    SyncRoleLists();
}

// The cut, info and mill lists hold exactly the checked visible layers.
void TFormDXFImport::SyncRoleLists() {
    ++updating_;
    for (QListWidget* list : {CheckListBoxLayersCut, CheckListBoxLayersInfo, CheckListBoxInsulation}) {
        // Check marks are remembered by layer name across the refill. The map covers the layers
        // listed at this moment, so a layer that is hidden and later shown again comes back
        // unchecked.
        std::map<QString, Qt::CheckState> kept;
        for (int i = 0; i < list->count(); ++i) kept[list->item(i)->text()] = list->item(i)->checkState();
        list->clear();
        for (int i = 0; i < CheckListBoxLayers->count(); ++i) {
            QListWidgetItem* visible = CheckListBoxLayers->item(i);
            if (visible->checkState() != Qt::Checked) continue;
            auto* item = new QListWidgetItem(visible->text(), list);
            item->setData(kLayerRole, visible->data(kLayerRole));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            const auto found = kept.find(visible->text());
            item->setCheckState(found != kept.end() ? found->second : Qt::Unchecked);
        }
    }
    --updating_;
    // The trees are rebuilt with no checks, so hole choices start over whenever the visible layers
    // change. Gather follows to bring the drill and countersink tables in line. GatherMill
    // refreshes mill_ but leaves the layers stored in the programs as they are.
    RebuildHoleTrees();
    Gather();
    GatherMill();
}

// Gives each of the three trees a parent for each visible layer with holes and a child for each
// radius on it. The counter is raised because setting check states would otherwise run the tree
// handler for half-built trees.
void TFormDXFImport::RebuildHoleTrees() {
    ++updating_;
    for (QTreeWidget* tree : {TreeViewDrill, TreeViewFrezenk, TreeViewFrezenk2}) {
        tree->clear();
        if (!model_) continue;
        for (int i = 0; i < CheckListBoxLayers->count(); ++i) {
            QListWidgetItem* visible = CheckListBoxLayers->item(i);
            if (visible->checkState() != Qt::Checked) continue;
            const int32_t id = visible->data(kLayerRole).toInt();
            QTreeWidgetItem* parent = nullptr;
            for (const auto& [key, record] : model_->holesByLayer) {
                if (key.layer != id) continue;
                // The parent is made at the first hole found, so layers without holes do not
                // appear.
                if (!parent) {
                    parent = new QTreeWidgetItem(tree, {visible->text()});
                    parent->setData(0, kLayerRole, id);
                    parent->setCheckState(0, Qt::Unchecked);
                }
                char caption[64];
                // The caption shows the diameter, not the radius: radius 0.4 with 12 holes reads
                // "0.800 (12 items)". CheckHole relies on this form.
                std::snprintf(caption, sizeof caption, "%.3f (%i items)", 2 * record.radius, record.count);
                auto* child = new QTreeWidgetItem(parent, {QString::fromUtf8(caption)});
                // Layer id and radius key are stored on the child, so TreeTable can rebuild the
                // exact DxfHoleKey without the rounding of the caption.
                child->setData(0, kLayerRole, id);
                child->setData(0, kRadiusRole, static_cast<qlonglong>(key.radius));
                child->setCheckState(0, Qt::Unchecked);
            }
        }
        tree->expandAll();
    }
    --updating_;
}

// Finds the first layer with this exact name. The result is -1 when there is no model or no such
// layer.
int32_t TFormDXFImport::LayerId(const QString& name) const {
    if (!model_) return -1;
    for (const DxfLayerRecord& layer : model_->layers)
        if (QString::fromStdString(layer.name) == name) return layer.id;
    return -1;
}

// Collects the checked children under their layer and radius key, with the given colour and side
// mask. The parents' check marks are not consulted; they just summarise the children.
DxfHoleTable TFormDXFImport::TreeTable(QTreeWidget* tree, uint32_t colour, int side) const {
    DxfHoleTable table;
    for (int p = 0; p < tree->topLevelItemCount(); ++p) {
        QTreeWidgetItem* parent = tree->topLevelItem(p);
        for (int c = 0; c < parent->childCount(); ++c) {
            QTreeWidgetItem* child = parent->child(c);
            if (child->checkState(0) != Qt::Checked) continue;
            table[{child->data(0, kLayerRole).toInt(), child->data(0, kRadiusRole).toLongLong()}] = {colour, side};
        }
    }
    return table;
}

// The reverse of TreeTable: a child is checked when its key is in the table, and a parent when one
// of its children is. The raised counter keeps these changes from calling HoleTreeChanged again,
// which itself calls this method.
void TFormDXFImport::SetTreeChecks(QTreeWidget* tree, const DxfHoleTable& table) {
    ++updating_;
    for (int p = 0; p < tree->topLevelItemCount(); ++p) {
        QTreeWidgetItem* parent = tree->topLevelItem(p);
        bool any = false;
        for (int c = 0; c < parent->childCount(); ++c) {
            QTreeWidgetItem* child = parent->child(c);
            const DxfHoleKey key{child->data(0, kLayerRole).toInt(), child->data(0, kRadiusRole).toLongLong()};
            const bool on = table.count(key) != 0;
            child->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
            any |= on;
        }
        parent->setCheckState(0, any ? Qt::Checked : Qt::Unchecked);
    }
    --updating_;
}

// The selection tables from the lists and trees.
void TFormDXFImport::Gather() {
    const DxfRoleColours& colours = DxfColours();
    all_.clear();
    choices_.cut.clear();
    choices_.info.clear();
    // Writes a list's checked layers into all_ and, if given, into the list's own table. A later
    // call overwrites the colour in all_, so the order below decides the preview: a layer checked
    // as both cut and info gets the info colour.
    auto take = [&](QListWidget* list, uint32_t colour, DxfLayerTable* own) {
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            if (item->checkState() != Qt::Checked) continue;
            const int32_t id = LayerId(item->text());
            all_[id] = {colour, 0};
            if (own) (*own)[id] = {colour, 0};
        }
    };
    take(CheckListBoxLayers, colours.layers, nullptr);
    take(CheckListBoxLayersCut, colours.cut, &choices_.cut);
    take(CheckListBoxLayersInfo, colours.info, &choices_.info);
    choices_.drill = TreeTable(TreeViewDrill, colours.drill, 1);
    choices_.countersink = TreeTable(TreeViewFrezenk, colours.countersinkTop, 1);
    for (const auto& [key, selection] : TreeTable(TreeViewFrezenk2, colours.countersinkBottom, 2)) {
        // A hole countersunk from both sides needs one entry. If the top already holds the key,
        // the masks 1 and 2 become 3 and the colours are combined by exclusive or: 0x0000FF with
        // 0x00FF00 gives 0x00FFFF.
        auto [at, fresh] = choices_.countersink.try_emplace(key, selection);
        if (!fresh) at->second = {at->second.colour ^ selection.colour, 3};
    }
}

// Covers the check marks of the program on display; the layers of the other programs live in
// choices_.programs.
void TFormDXFImport::GatherMill() {
    mill_.clear();
    for (int i = 0; i < CheckListBoxInsulation->count(); ++i)
        if (CheckListBoxInsulation->item(i)->checkState() == Qt::Checked)
            mill_[LayerId(CheckListBoxInsulation->item(i)->text())] = {DxfColours().mill, 0};
}

// ---- handlers ---------------------------------------------------------------------------

void TFormDXFImport::CheckListBoxLayersClickCheck() {
    // A change of visible layers alters the contents of the other lists, so they are synchronised
    // before repainting; SyncRoleLists gathers the tables too.
    SyncRoleLists();
    PaintBoxDXF->update();
}

void TFormDXFImport::CheckListBoxRoleClickCheck() {
    Gather();
    PaintBoxDXF->update();
}

// The tree just clicked wins: its keys are removed from the other kind of work, and the other
// trees' check marks are then set to match. A key is layer plus radius, so the same diameter on
// another layer is not affected.
void TFormDXFImport::HoleTreeChanged(QTreeWidget* tree) {
    Gather();
    // A diameter is drilled or countersunk, never both.
    if (tree == TreeViewDrill) {
        for (const auto& [key, selection] : choices_.drill) choices_.countersink.erase(key);
        DxfHoleTable top, bottom;
        for (const auto& [key, selection] : choices_.countersink) {
            // A hole with mask 3 goes into both tables, so it stays checked in both countersink
            // trees.
            if (selection.sideMask & 1) top[key] = selection;
            if (selection.sideMask & 2) bottom[key] = selection;
        }
        SetTreeChecks(TreeViewFrezenk, top);
        SetTreeChecks(TreeViewFrezenk2, bottom);
    } else {
        for (const auto& [key, selection] : choices_.countersink) choices_.drill.erase(key);
        SetTreeChecks(TreeViewDrill, choices_.drill);
    }
    // Gathers again from the corrected trees, so that tables and check marks agree before
    // painting.
    Gather();
    PaintBoxDXF->update();
}

// Stores the check marks in the program named by programValue_ and programSide_. If that program
// has been deleted, the lookup fails and nothing is stored.
void TFormDXFImport::CheckListBoxInsulationClickCheck() {
    GatherMill();
    const auto program = choices_.programs.find(DxfProgramKey(programValue_, programSide_));
    if (program != choices_.programs.end()) program->second.layers = mill_;
    PaintBoxDXF->update();
    UpdateButtons();
}

// Rebuilds the list and selects the row of the given key. An unmatched key leaves row -1, meaning
// no selection; callers pass 0 for that, a key TntSpeedButtonAddClick refuses. The row signal is
// muted, so the caller must load the program's layers itself.
void TFormDXFImport::FillProgramList(int64_t select) {
    ++updating_;
    ListBoxInsulationPrograms->clear();
    int row = -1;
    for (const auto& [key, program] : choices_.programs) {
        auto* item = new QListWidgetItem(QString::fromStdString(program.name), ListBoxInsulationPrograms);
        item->setData(kProgramRole, static_cast<qlonglong>(key));
        // The item has just been appended, so it is the last row.
        if (key == select) row = ListBoxInsulationPrograms->count() - 1;
    }
    ListBoxInsulationPrograms->setCurrentRow(row);
    --updating_;
}

// Makes a program current and shows its layers as check marks. An unknown key changes nothing. The
// counter matters here: without it, the first mark set would store a half-updated list in the
// program. The table mill_ is not refreshed; that takes a later GatherMill.
void TFormDXFImport::SetCurrentProgram(int64_t key) {
    const auto program = choices_.programs.find(key);
    if (program == choices_.programs.end()) return;
    programValue_ = program->second.value;
    programSide_ = program->second.side;
    ++updating_;
    for (int i = 0; i < CheckListBoxInsulation->count(); ++i) {
        QListWidgetItem* item = CheckListBoxInsulation->item(i);
        item->setCheckState(program->second.layers.count(LayerId(item->text())) ? Qt::Checked : Qt::Unchecked);
    }
    --updating_;
}

void TFormDXFImport::ListBoxInsulationProgramsClick() {
    if (updating_) return;
    QListWidgetItem* item = ListBoxInsulationPrograms->currentItem();
    if (item) SetCurrentProgram(item->data(kProgramRole).toLongLong());
    // Refreshes mill_, the preview and the buttons for the program just loaded. It also writes the
    // marks back, so a layer that is no longer visible drops out of that program here.
    CheckListBoxInsulationClickCheck();
}

void TFormDXFImport::TntSpeedButtonAddClick() {
    // The runner takes both values by reference: it starts from the current program and returns
    // the operator's choice in them.
    double value = programValue_;
    int side = programSide_;
    if (!AddDxfMillProgramDialogRunner() || !AddDxfMillProgramDialogRunner()(this, value, side, choices_.programs))
        return;
    const int64_t key = DxfProgramKey(value, side);
    if (!key) return;
    // Takes the marks on display before the program changes; an existing program with the chosen
    // key receives them below.
    GatherMill();
    // A new key gets a program named after its value and side, with no layers. An existing key
    // keeps its name, so no duplicate arises.
    auto [at, fresh] = choices_.programs.try_emplace(key);
    if (fresh) {
        at->second.value = value;
        at->second.side = side;
        at->second.name = DxfAddedProgramName(value, side);
    } else {
        at->second.layers = mill_;
    }
    FillProgramList(key);
    SetCurrentProgram(key);
    ++updating_;
    for (int i = 0; i < CheckListBoxInsulation->count(); ++i) CheckListBoxInsulation->item(i)->setCheckState(Qt::Unchecked);
    --updating_;
    GatherMill();
    UpdateButtons();
}

void TFormDXFImport::TntSpeedButtonDelClick() {
    // The row is read before the list is refilled, since the refill leaves none selected.
    const int row = ListBoxInsulationPrograms->currentRow();
    QListWidgetItem* item = ListBoxInsulationPrograms->currentItem();
    if (!item) return;
    choices_.programs.erase(item->data(kProgramRole).toLongLong());
    FillProgramList(0);
    const int count = ListBoxInsulationPrograms->count();
    // Moves to the program that took the deleted one's place, or to the new last one: deleting row
    // 4 of 5 leaves 4 rows, so row 3 is chosen. The counter is down again, so the row signal loads
    // that program.
    if (count) ListBoxInsulationPrograms->setCurrentRow(std::min(row, count - 1));
    UpdateButtons();
}

void TFormDXFImport::ComboBoxDxfUnitsChange() {
    ApplyUnits();
}

void TFormDXFImport::ComboBoxScaleChange() {
    // strtod stops at the percent sign, so "200%" and "200" both give 2.0.
    const double scale = std::strtod(ComboBoxScale->currentText().toUtf8().constData(), nullptr) * 0.01;
    // A factor outside 0.001 to 1000 is ignored and the previous scale stays. This covers moments
    // while typing, such as an empty text, which parses as 0.
    if (model_ && scale >= 0.001 && scale <= 1000) model_->importScale = scale;
    ApplyUnits();
}

// Copies the chosen unit into the model before the sizes are computed from it. With no unit
// selected, the model is left alone and the sizes become zero.
void TFormDXFImport::ApplyUnits() {
    const int index = ComboBoxDxfUnits->currentIndex();
    unitChosen_ = index >= 0;
    if (model_ && unitChosen_) {
        model_->insUnits = ComboBoxDxfUnits->itemData(index).toInt();
        model_->insUnitsSeen = true;
    }
    UpdateSizes();
}

// Computes the drawing's size in inches, compares it with the desk and refreshes the buttons.
// Without a model or unit the size stays 0 by 0, which counts as not fitting.
void TFormDXFImport::UpdateSizes() {
    double width = 0, height = 0;
    if (model_ && unitChosen_) DxfDrawingSize(*model_, width, height);
    outputs_.widthInch = width;
    outputs_.heightInch = height;
    TntLabelSize->setText(SizeText(width, height));
    const double maxWidth = GetDeskUsableWidth() + ExtendedDeskX;
    const double maxHeight = GetDeskUsableHeight() + ExtendedDeskY;
    TntLabelSizeError->setText(SizeText(maxWidth, maxHeight));
    const bool some = width > 0 || height > 0;
    // The drawing may lie either way round, and each side must be strictly smaller than its limit.
    // A 12 by 8 drawing fits a 9 by 13 desk, because 8 is below 9 and 12 is below 13.
    fits_ = some && ((width < maxWidth && height < maxHeight) || (height < maxWidth && width < maxHeight));
    // Red is kept for a loaded drawing that does not fit; without a model there is nothing to
    // complain about.
    TntLabelSizeError->setStyleSheet(fits_ || !model_ ? QString() : QStringLiteral("color: red"));
    UpdateButtons();
}

void TFormDXFImport::UpdateButtons() {
    const bool ready = model_ && unitChosen_ && fits_;
    TntSpeedButtonExport->setEnabled(ready);
    TntSpeedButtonExport2Gerber->setEnabled(ready);
    TntSpeedButtonAdd->setEnabled(true);
    // Tests the table and not the list row, so the button goes off once the current program has
    // been erased.
    TntSpeedButtonDel->setEnabled(choices_.programs.count(DxfProgramKey(programValue_, programSide_)) != 0);
    CheckListBoxInsulation->setEnabled(ListBoxInsulationPrograms->currentRow() >= 0);
}

// ---- conversions ------------------------------------------------------------------------

bool TFormDXFImport::MakeFolder(std::string& folder) {
    // The tick number in hexadecimal names the folder, so 255 gives "~FF"; 16 characters hold the
    // tilde, eight digits and the end mark.
    char tick[16];
    std::snprintf(tick, sizeof tick, "~%X", UniqueTickNumber());
    char work[1041] = {};
    if (!GetWorkPath(work, sizeof work, tick)) return false;
    std::error_code error;
    // The return value is not used, because it is also false when the folder already exists. The
    // error code and the directory test decide instead, and folder is set on success alone.
    std::filesystem::create_directories(work, error);
    if (error || !std::filesystem::is_directory(work)) return false;
    folder = work;
    return true;
}

// Drops the folder and the last extension: "board.v2.dxf" gives "board.v2".
std::string TFormDXFImport::BaseName() const { return std::filesystem::path(dxfPath_).stem().string(); }

void TFormDXFImport::TntSpeedButtonExportClick() {
    if (!model_) return;
    // Gathers again just before writing, so the files follow the check marks as they stand.
    Gather();
    model_->useOrigin = TntCheckBoxUseOrigin->isChecked();
    std::string folder;
    if (!MakeFolder(folder)) {
        QApplication::beep();
        return;
    }
    // The writer is handed outputs_ to fill, so the size computed by UpdateSizes is saved here and
    // put back afterwards.
    const double width = outputs_.widthInch, height = outputs_.heightInch;
    // If writing fails, the dialog stays open with the operator's choices intact.
    if (!DxfWriteImportFiles(*model_, choices_, folder, BaseName(), outputs_)) return;
    outputs_.widthInch = width;
    outputs_.heightInch = height;
    if (outputs_.programsDropped)
        LabelWarning->setText(QStringLiteral("Only %1 mill program files can be imported; the others were not "
                                             "written.")
                                  .arg(kDxfProgramSlots));
    SelectMachineProfileFromCombo(ComboBoxConfigProfiles);
    // Set before accept ends exec, since RunDxfImportDialog asks for it as soon as exec returns.
    accepted_ = true;
    accept();
}

void TFormDXFImport::TntSpeedButtonExport2GerberClick() {
    if (!model_) return;
    std::string folder;
    if (!MakeFolder(folder)) {
        QApplication::beep();
        return;
    }
    Gather();
    model_->useOrigin = TntCheckBoxUseOrigin->isChecked();
    // A local set receives the results, so outputs_ stays as it was; this path passes no outputs
    // to the caller.
    DxfOutputSet written;
    if (!DxfWriteGerberExport(*model_, choices_, folder, BaseName(), written)) return;
    SelectMachineProfileFromCombo(ComboBoxConfigProfiles);
    ProgramMainSettings().openPathG = folder;
    // Closes as rejected, so RunDxfImportDialog returns false and the caller does not import the
    // DXF as well. The main window hears of the Gerber files through the message posted below,
    // after openPathG has been set to their folder.
    accepted_ = false;
    reject();
    PostToMainWindow(UM_IMPORT_GERBER_DRILL, 0, 0);
}

// Sets one hole's check mark by layer name and diameter, and returns false when no entry matches.
// The counter is not raised, so a change runs the same handler as a click, with its parent update
// and its exclusion of drilling against countersinking.
bool TFormDXFImport::CheckHole(QTreeWidget* tree, const std::string& layer, double diameter, bool checked) {
    for (int p = 0; p < tree->topLevelItemCount(); ++p) {
        QTreeWidgetItem* parent = tree->topLevelItem(p);
        if (parent->text(0).toStdString() != layer) continue;
        for (int c = 0; c < parent->childCount(); ++c) {
            QTreeWidgetItem* child = parent->child(c);
            char caption[32];
            // The blank after the number ends the match: "0.800 " fits the caption "0.800 (12
            // items)".
            std::snprintf(caption, sizeof caption, "%.3f ", diameter);
            if (child->text(0).startsWith(QString::fromUtf8(caption))) {
                child->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
                return true;
            }
        }
    }
    return false;
}

// ---- preview ------------------------------------------------------------------------------

void TFormDXFImport::PaintPreview(QWidget& box) {
    QPainter painter(&box);
    painter.fillRect(box.rect(), ToQColor(ColorMap[kColorDesktop].color));
    if (!model_) return;
    PainterCanvas canvas(painter);
    // Merges the layers of all programs, so the preview shows the milling as a whole and not just
    // the program being edited.
    DxfLayerTable millShown;
    for (const auto& [key, program] : choices_.programs)
        for (const auto& [id, selection] : program.layers) millShown[id] = {DxfColours().mill, 0};
    model_->Draw(canvas, box.width(), box.height(), all_, choices_.drill, choices_.countersink, millShown,
                 choices_.info, ColorMap[kColorObject].color);
}

// Leaves outputs untouched unless the import was accepted, and copies them while the dialog still
// exists.
bool RunDxfImportDialog(QWidget* owner, const std::string& dxfPath, DxfOutputSet& outputs) {
    TFormDXFImport dialog(owner, dxfPath);
    dialog.exec();
    if (!dialog.Accepted()) return false;
    outputs = dialog.Outputs();
    return true;
}
