// The object tree (one root per board side, one node per item, check boxes
// for visibility, drags to the other side or another place in the drawing
// order) and the information text of the job.
//
// The tree mirrors the object table and is rebuilt, never patched, except
// for the check states that its clicks set.  A node keeps its item and its
// image index (the root's side, an item's kind, 7 for a stencil layer); its
// check state stands for the state image: 1 unchecked, 2 checked, 3 mixed.

#include <QEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ModalBrackets.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/BoardSelection.h"
#include "app/mainwindow/ObjectInfoText.h"
#include "app/mainwindow/PickAndPlaceWindowHooks.h"
#include "app/mainwindow/ProgramInputsKey.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProgramMeasures.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/toolpath/ForcedInsulation.h"
#include "app/toolpath/PathNesting.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ProgramAssembly.h"

namespace {

constexpr int kItemRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kDragSlackPixels = 4;

CNCObj* NodeItem(const QTreeWidgetItem* node) {
    return node ? static_cast<CNCObj*>(node->data(0, kItemRole).value<void*>()) : nullptr;
}

int NodeImage(const QTreeWidgetItem* node) {
    return node ? node->data(0, kImageRole).toInt() : -1;
}

int StateImage(const QTreeWidgetItem* node) {
    switch (node->checkState(0)) {
        case Qt::Unchecked:
            return 1;
        case Qt::PartiallyChecked:
            return 3;
        default:
            return 2;
    }
}

void SetStateImage(QTreeWidgetItem* node, int image) {
    node->setCheckState(0, image == 1 ? Qt::Unchecked : image == 3 ? Qt::PartiallyChecked : Qt::Checked);
}

// 3 when the children are mixed, 1 when all are hidden, 2 when all are
// visible or there are none.
void UpdateGroupCheckState(QTreeWidgetItem* root) {
    int checked = 0, unchecked = 0;
    for (int i = 0; i < root->childCount(); ++i) (StateImage(root->child(i)) == 1 ? unchecked : checked)++;
    SetStateImage(root, checked && unchecked ? 3 : unchecked ? 1 : 2);
}

// The part after the last '/', ':' or '\'.
std::string FileNamePart(const std::string& path) {
    const size_t cut = path.find_last_of("/:\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Calls a function for every event of one watched object.
class EventHook : public QObject {
public:
    EventHook(QObject* parent, std::function<bool(QEvent*)> hook) : QObject(parent), hook_(std::move(hook)) {}
    bool eventFilter(QObject*, QEvent* event) override { return hook_(event); }

private:
    std::function<bool(QEvent*)> hook_;
};

}  // namespace

// A press remembers the node under it; the release is a click on the same
// node or the end of a drag onto another one.
void TFormCNC::InitObjectTree() {
    TreeViewObjects->setIndentation(16);
    auto dragged = std::make_shared<QTreeWidgetItem*>(nullptr);
    auto pressY = std::make_shared<int>(0);
    QWidget* viewport = TreeViewObjects->viewport();
    viewport->installEventFilter(new EventHook(viewport, [this, dragged, pressY](QEvent* event) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            QTreeWidgetItem* node = TreeViewObjects->itemAt(mouse->position().toPoint());
            // Only items can be dragged, not the roots.
            *dragged = node && node->parent() ? node : nullptr;
            *pressY = mouse->position().toPoint().y();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            QTreeWidgetItem* node = TreeViewObjects->itemAt(at);
            QTreeWidgetItem* source = *dragged;
            *dragged = nullptr;
            if (source && node && node != source && std::abs(at.y() - *pressY) > kDragSlackPixels) {
                TreeViewObjectsEndDrag(source, node, at.y() > *pressY);
                return true;
            }
            if (!node) return false;
            const QRect rect = TreeViewObjects->visualItemRect(node);
            const int box = TreeViewObjects->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6;
            const bool onBox = at.x() >= rect.left() && at.x() < rect.left() + box;
            TreeViewObjectsClick(node, onBox, mouse->modifiers() & Qt::ControlModifier);
        }
        return false;
    }));
    connect(TreeViewObjects, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* node) { TreeViewObjectsDblClick(node); });
    RebuildObjectTree();
}

void TFormCNC::TreeViewObjectsDblClick(QTreeWidgetItem* node) {
    if (!node || !node->parent() || LayerKindOf(NodeImage(node)) != LayerKind::kPickAndPlace || StateImage(node) != 2)
        return;
    if (PickAndPlaceWindow().show) PickAndPlaceWindow().show(this);
    UpdateCaptions(true);
}

void TFormCNC::RebuildObjectTree() {
    if (!TreeViewObjects) return;
    TreeViewObjects->setUpdatesEnabled(false);
    TreeViewObjects->clear();
    QTreeWidgetItem* roots[2];
    const char* names[2] = {"Top Layer", "Bottom Layer"};
    for (int side = 0; side < 2; ++side) {
        roots[side] = new QTreeWidgetItem(QStringList(names[side]));
        roots[side]->setData(0, kImageRole, side);
        roots[side]->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        SetStateImage(roots[side], 2);
        TreeViewObjects->addTopLevelItem(roots[side]);
    }
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item) continue;
        auto* node = new QTreeWidgetItem(QStringList(QString::fromStdString(FileNamePart(item->name))));
        // The column shows the file name, which a narrow panel cuts; the
        // tip gives the whole name of the file the user chose.
        node->setToolTip(0, QString::fromStdString(item->ChosenFileName()));
        node->setData(0, kItemRole, QVariant::fromValue(static_cast<void*>(item)));
        // A child's image is its item's kind; stencil layers show the paste kind.
        const LayerKind image = item->IsStencilLayer() ? LayerKind::kPaste : item->kind;
        node->setData(0, kImageRole, LayerKindNumber(image));
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        SetStateImage(node, item->enabled ? 2 : 1);
        roots[item->layerGroup == 1 ? 1 : 0]->addChild(node);
    }
    TreeViewObjects->expandAll();
    for (QTreeWidgetItem* root : roots) UpdateGroupCheckState(root);
    TreeViewObjects->setUpdatesEnabled(true);
    AddPlacementTreeNodes(false);
}

void TFormCNC::TreeViewObjectsClick(QTreeWidgetItem* node, bool onStateImage, bool ctrl) {
    if (!node) return;
    QTreeWidgetItem* parent = node->parent();
    if (parent && onStateImage) {
        const int state = StateImage(node) == 2 ? 1 : 2;
        SetStateImage(node, state);
        if (CNCObj* item = NodeItem(node)) {
            item->SetLayer(NodeImage(parent));
            item->enabled = state == 2;
            if (IsHoleLayerKind(item->kind)) ++recomputationCounter_;
            if (ctrl) {
                for (int r = 0; r < TreeViewObjects->topLevelItemCount(); ++r) {
                    QTreeWidgetItem* root = TreeViewObjects->topLevelItem(r);
                    for (int c = 0; c < root->childCount(); ++c) {
                        QTreeWidgetItem* other = root->child(c);
                        CNCObj* otherItem = NodeItem(other);
                        if (other == node || !otherItem || otherItem->name != item->name) continue;
                        SetStateImage(other, state);
                        otherItem->enabled = state == 2;
                    }
                    UpdateGroupCheckState(root);
                }
            }
            InvalidateBoardView();
            UpdateObjectInfo();
            PaintBoxPanorame->update();
            RefreshPickAndPlace();
        }
        UpdateGroupCheckState(parent);
    } else if (!parent && onStateImage) {
        const int state = StateImage(node) == 2 ? 1 : 2;
        SetStateImage(node, state);
        bool changed = false;
        for (int c = 0; c < node->childCount(); ++c) {
            QTreeWidgetItem* child = node->child(c);
            CNCObj* item = NodeItem(child);
            // Only the items of the PCB view: stencil layers belong to the
            // stencil view.
            if (!item || item->IsStencilLayer()) continue;
            SetStateImage(child, state);
            item->SetLayer(NodeImage(node));
            item->enabled = state == 2;
            InvalidateItemRect(item);
            changed = true;
        }
        if (changed) {
            ++recomputationCounter_;
            InvalidateBoardView();
            UpdateObjectInfo();
            PaintBoxPanorame->update();
            RefreshPickAndPlace();
        }
    }
    UpdateCaptions(false);
}

void TFormCNC::TreeViewObjectsEndDrag(QTreeWidgetItem* dragged, QTreeWidgetItem* target, bool below) {
    CNCObj* item = NodeItem(dragged);
    if (target && target != dragged && item) {
        const bool root = !target->parent();
        const int side = NodeImage(root ? target : target->parent());
        CNCObj* targetItem = root ? nullptr : NodeItem(target);
        // The drawing mirrors a layer by its side, so setting the side is
        // what turns it over.
        if (side != item->layerGroup) item->SetLayer(side);
        MoveItemInOrder(item, targetItem, below);
        ++recomputationCounter_;
        InvalidateItemRect(item);
        RebuildObjectTree();
        InvalidateBoardView();
        PaintBoxPanorame->update();
    }
    UpdateCaptions(false);
}

bool TFormCNC::MoveItemInOrder(CNCObj* item, CNCObj* target, bool after) {
    if (!::MoveItemInOrder(item, target, after)) return false;
    CountObjectChange();
    return true;
}

namespace {

// The places where the first tool leaves copper islands joined, on the
// board: the joined result lies in the frame of the copper's traced
// contours (path units, Y down), whose bounds the item draws at its drawn
// extent.
std::vector<InfoPlace> JoinedPlacesOnBoard(const CNCObj& item, const BoardViewState& view) {
    std::vector<InfoPlace> places;
    const CNCObject* layer = item.Layer();
    const CNCVector* copper = layer ? layer->CopperLayer() : nullptr;
    double drawn[4];
    if (!copper || !layer->JoinedDone.load() || copper->PolyVector.PolyPaths.empty() ||
        !item.ComputeDrawnExtent(drawn[0], drawn[1], drawn[2], drawn[3]))
        return places;
    int32_t bounds[4] = {0, 0, 0, 0};
    PathBounds(copper->PolyVector.PolyPaths[0], bounds);
    for (const MvVCalcBIB::Path& path : copper->PolyVector.PolyPaths) {
        int32_t b[4] = {bounds[0], bounds[1], bounds[2], bounds[3]};
        PathBounds(path, b);
        bounds[0] = std::min(bounds[0], b[0]), bounds[1] = std::min(bounds[1], b[1]);
    }
    constexpr double kUnitsPerDot = 25400.0;
    const double layerDpi = copper->Resolution > 0 ? copper->Resolution : view.dotsPerInch;
    const double scale = item.view.ViewResolution / layerDpi / kUnitsPerDot;  // board dots per path unit
    for (const JoinedCopperPlace& place : JoinedCopperPlaces(copper->PolyVector.PolyPaths3)) {
        const double x = drawn[0] + ((double(place.minX) + place.maxX) / 2 - bounds[0]) * scale;
        const double y = drawn[1] + ((double(place.minY) + place.maxY) / 2 - bounds[1]) * scale;
        places.push_back({x / view.dotsPerInch, view.deskHeightIn - y / view.dotsPerInch});
    }
    return places;
}

}  // namespace

void TFormCNC::UpdateObjectInfo() {
    if (!MemoInfo) return;
    // The tool numbers and the totals are kept with what the programs are
    // written from: an update without a change builds nothing.
    const std::string programInputs = ProgramInputsKey(view_);
    const SetToolScope numbers = ShownToolNumbers(programInputs);
    const MainSettings& settings = ProgramMainSettings();
    InfoTextInput input;
    input.mm = settings.unitsMm == 1;
    auto* detector = findChild<QToolButton*>("TntSpeedButtonProblemDetector");
    input.problemDetector = detector && detector->isChecked();
    auto* forced = findChild<QToolButton*>("TntSpeedButtonForcedInsulation");
    const bool forcedOn = forced && forced->isChecked();
    for (int op = 0; op < 5; ++op) {
        const double feed = GetFeedRate(op);
        input.feed[op] = feed > 0 ? feed : 1;
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", input.feed[op]);
        input.feedText[op] = text;
    }
    input.defaultInsulationFeed = input.feed[0];
    input.dotsPerInch = view_.dotsPerInch;
    bool allIdle = true;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        InfoItem info;
        CNCObject* layer = item ? item->Layer() : nullptr;
        if (layer) {
            info.fileName = FileNamePart(item->name);
            info.hasMainVector = layer->CopperLayer() != nullptr;
            info.hasImage = layer->CopperGerber() != nullptr;
            // The size of what the item draws, not of its raster with its border.
            if (!item->GetDrawnSize(info.widthIn, info.heightIn)) {
                info.widthIn = item->GetWidthDots() / view_.dotsPerInch;
                info.heightIn = item->GetHeightDots() / view_.dotsPerInch;
            }
            const bool stencil = item->IsStencilLayer();
            info.examined = input.problemDetector && item->kind == LayerKind::kCopper && !stencil;
            if (info.examined) {
                info.joinedPlaces = JoinedPlacesOnBoard(*item, view_);
                layer->WarningCount = static_cast<int32_t>(info.joinedPlaces.size());
            }
            info.warnings = layer->WarningCount;
            if (const CNCGerber* gerber = layer->CopperGerber(); gerber && gerber->resolutionDpi > 0)
                info.copperAreaIn2 = double(gerber->copperDots) / (gerber->resolutionDpi * gerber->resolutionDpi);
            info.objectStamp = &layer->InfoStamp;
            info.operation = stencil ? 4 : item->kind == LayerKind::kMechanical ? 2 : 0;
            info.mechanical = item->kind == LayerKind::kMechanical;
            info.side = item->layerGroup == 1 ? 1 : 0;
            // A layer that computes has no lengths to read yet.
            const bool idle = item->CanDraw();
            allIdle = allIdle && idle;
            if (idle && info.operation != 0) {
                info.slot0LengthIn = item->GetArea(0, true);
            } else if (idle) {
                for (int slot = 0; slot < 8 && slot < CNCObject::kTools; ++slot) {
                    if (!layer->GetToolLayer(slot)) continue;
                    info.insulation[slot].enabled = true;
                    info.insulation[slot].lengthIn = item->GetArea(slot, true);
                    info.insulation[slot].toolNumber = ToolNumberInSet(GetToolStores().job.slots.tool[slot], slot);
                }
            }
            info.forcedInsulation = forcedOn;
            info.vectorTextProgram = layer->VectorText() != nullptr;
            if (idle && !info.hasMainVector && info.vectorTextProgram) info.slot0LengthIn = item->GetArea(0, true);
        }
        input.items.push_back(std::move(info));
    }
    // The totals are the written programs': in CNC mode the ones in use,
    // else the set the export would write now (built again only when what
    // its programs are written from changed).  While an item computes, a
    // program is built or a run reads the interpreter there is none to
    // measure.
    if (ObjectCount > 0 && allIdle && ProgramGenerationDepth == 0 && !ProgramRunning()) {
        if (cncMode_) {
            input.programsMeasured = MeasureWrittenPrograms(programSlots_, input.programs);
        } else {
            input.programsMeasured = infoBoxMeasures_.Get(
                programInputs,
                [this](std::vector<InfoProgram>& programs) {
                    ProgramSlots written;
                    BuildJobPrograms(written);
                    return MeasureWrittenPrograms(written, programs);
                },
                input.programs);
        }
    }
    InfoTextResult result = BuildObjectInfoText(input, infoStamp_);
    SetWarnings(result.warningList, result.totalWarnings);
    MemoInfo->setPlainText(QString::fromStdString(result.text));
}
