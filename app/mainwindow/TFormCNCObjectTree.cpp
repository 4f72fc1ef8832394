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
#include <functional>
#include <string>
#include <vector>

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
#include "app/writers/JobToolSummaries.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/WriterGlobals.h"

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

// The part of the job an information line times, and where its minutes go.
struct TimedLine {
    TimedPart part;
    std::function<void(InfoTextInput&, double)> take;
};

// The parts as bytes, for the inputs the measures are kept with.
std::string PartsKey(const std::vector<TimedLine>& lines) {
    InputBytes bytes;
    for (const TimedLine& line : lines) {
        const ProgramScope& s = line.part.scope;
        bytes.Add(s.process);
        bytes.Add(s.item);
        bytes.Add(s.insulationSlot);
        bytes.Add(s.ruboutTool);
        bytes.Add(line.part.forcedOnly);
    }
    return bytes.Take();
}

}  // namespace

double TFormCNC::PartMinutes(const TimedPart& part) {
    ProgramSlots slots;
    BuildJobPrograms(slots, part.scope);
    const double minutes = MeasuredMinutes(slots, part.scope.process);
    if (!part.forcedOnly || minutes < 0) return minutes;
    // What forced insulation adds: the same program without it.
    bool& forced = WriterGlobals.Programs.ForcedInsulation;
    const bool saved = forced;
    forced = false;
    BuildJobPrograms(slots, part.scope);
    forced = saved;
    const double without = MeasuredMinutes(slots, part.scope.process);
    return without < 0 ? -1 : std::max(0.0, minutes - without);
}

void TFormCNC::UpdateObjectInfo() {
    // While a batch of items is made (a panel's copies, marks and holes) the
    // window shows none of them: the box follows once, when the batch ends,
    // and does not write and measure every program after each item.
    if (!MemoInfo || paintSuppressed_) return;
    // The tool numbers and the totals are kept with what the programs are
    // written from: an update without a change builds nothing.
    const std::string programInputs = ProgramInputsKey(view_);
    const SetToolScope numbers = ShownToolNumbers(programInputs);
    const MainSettings& settings = ProgramMainSettings();
    const JobToolSettings& job = GetToolStores().job;
    InfoTextInput input;
    input.mm = settings.unitsMm == 1;
    auto* detector = findChild<QToolButton*>("TntSpeedButtonProblemDetector");
    input.problemDetector = detector && detector->isChecked();
    auto* forced = findChild<QToolButton*>("TntSpeedButtonForcedInsulation");
    const bool forcedOn = forced && forced->isChecked();
    for (int op = 0; op < 5; ++op) {
        const double feed = GetFeedRate(op);
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", feed > 0 ? feed : 1);
        input.feedText[op] = text;
    }
    input.defaultInsulationFeed = GetFeedRate(0) > 0 ? GetFeedRate(0) : 1;
    input.dotsPerInch = view_.dotsPerInch;
    std::vector<TimedLine> timed;
    bool slotInUse[8] = {};
    bool allIdle = true;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        InfoItem info;
        CNCObject* layer = item ? item->Layer() : nullptr;
        const size_t at = input.items.size();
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
            info.warnings = layer->WarningCount;
            if (const CNCGerber* gerber = layer->CopperGerber(); gerber && gerber->resolutionDpi > 0)
                info.copperAreaIn2 = double(gerber->copperDots) / (gerber->resolutionDpi * gerber->resolutionDpi);
            info.objectStamp = &layer->InfoStamp;
            info.operation = stencil ? 4 : item->kind == LayerKind::kMechanical ? 2 : 0;
            info.mechanical = item->kind == LayerKind::kMechanical;
            info.side = item->layerGroup == 1 ? 1 : 0;
            const int32_t insulation = SideCode(kProcessInsulationTop, info.side);
            // A layer that computes has no lengths to read yet.
            const bool idle = item->CanDraw();
            allIdle = allIdle && idle;
            if (idle && info.operation != 0) {
                info.slot0LengthIn = item->GetArea(0, true);
                const int32_t process = SideCode(stencil ? kProcessStencilTop : kProcessCutTop, info.side);
                timed.push_back(
                    {{{process, item->id}}, [at](InfoTextInput& in, double m) { in.items[at].minutes = m; }});
            } else if (idle) {
                for (int slot = 0; slot < 8 && slot < CNCObject::kTools; ++slot) {
                    if (!layer->GetToolLayer(slot)) continue;
                    info.insulation[slot].enabled = true;
                    info.insulation[slot].lengthIn = item->GetArea(slot, true);
                    info.insulation[slot].feed = job.slots.tool[slot].FeedRate;
                    info.insulation[slot].toolNumber = ToolNumberInSet(job.slots.tool[slot], slot);
                    if (!job.slots.enabled[slot]) continue;
                    slotInUse[slot] = slotInUse[slot] || (item->enabled && IsIsolatedKind(layer->Kind));
                    timed.push_back({{{insulation, item->id, slot}}, [at, slot](InfoTextInput& in, double m) {
                                         in.items[at].insulation[slot].minutes = m;
                                     }});
                }
            }
            info.forcedInsulation = forcedOn;
            if (forcedOn && idle && layer->CopperLayer()) {
                info.forcedLengthIn = layer->CopperLayer()->GetForcedInsulationLength();
                info.forcedCount = layer->CopperLayer()->GetForcedInsulationCount();
                if (info.forcedLengthIn > 0)
                    timed.push_back({{{insulation, item->id, 0}, true},
                                     [at](InfoTextInput& in, double m) { in.items[at].forcedMinutes = m; }});
            }
            info.vectorTextProgram = layer->VectorText() != nullptr;
            if (idle && !info.hasMainVector && info.vectorTextProgram) {
                info.slot0LengthIn = item->GetArea(0, true);
                timed.push_back(
                    {{{insulation, item->id, 0}}, [at](InfoTextInput& in, double m) { in.items[at].minutes = m; }});
            }
        }
        input.items.push_back(std::move(info));
    }
    for (int slot = 0; slot < 8; ++slot)
        if (slotInUse[slot])
            input.insulationToolLines.push_back(FormatInsulationToolLine(
                ToolNumberInSet(job.slots.tool[slot], slot), job.slots.tool[slot], job.slots.tool[slot].Diameter, 0));
    // The totals and the parts' times are the written programs': in CNC
    // mode the ones in use, else the set the export would write now (built
    // again only when what its programs are written from changed).  While
    // an item computes, a program is built or a run reads the interpreter
    // there is none to measure.
    if (ObjectCount > 0 && allIdle && ProgramGenerationDepth == 0 && !ProgramRunning()) {
        JobMeasures measures;
        const bool measured = infoBoxMeasures_.Get(
            programInputs + PartsKey(timed),
            [this, &timed](JobMeasures& made) {
                ProgramSlots written;
                BuildJobPrograms(written);
                if (!MeasureWrittenPrograms(written, made.programs)) return false;
                made.joined = written.JoinedCopper();
                for (const TimedLine& line : timed) made.partMinutes.push_back(PartMinutes(line.part));
                return true;
            },
            measures);
        if (measured && cncMode_) {
            input.programsMeasured = MeasureWrittenPrograms(programSlots_, measures.programs);
            measures.joined = programSlots_.JoinedCopper();
        } else {
            input.programsMeasured = measured;
        }
        if (measured) {
            input.programs = measures.programs;
            for (size_t k = 0; k < timed.size() && k < measures.partMinutes.size(); ++k)
                timed[k].take(input, measures.partMinutes[k]);
            for (int i = 0; i < ObjectCount; ++i) {
                CNCObj* item = ObjectTable[i];
                InfoItem& info = input.items[static_cast<size_t>(i)];
                info.joinedPlaces.clear();
                for (const JoinedCopperMark& mark : measures.joined)
                    if (item && mark.item == item->id) info.joinedPlaces.push_back({mark.xIn, mark.yIn});
                if (item && item->Layer()) {
                    item->Layer()->WarningCount = static_cast<int32_t>(info.joinedPlaces.size());
                    info.warnings = item->Layer()->WarningCount;
                }
            }
        }
    }
    InfoTextResult result = BuildObjectInfoText(input, infoStamp_);
    SetWarnings(result.warningList, result.totalWarnings);
    MemoInfo->setPlainText(QString::fromStdString(result.text));
}
