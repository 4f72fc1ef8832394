/*
 * Paints one row of the layer list and tells which role a click in it asks for. paint moves x from
 * left to right, draws each box with its text and appends the x where the next column begins to
 * the row's boundaries. CodeAt searches those boundaries afterwards, so it can answer for a row
 * only once paint has drawn it. The roles are read from the table at each paint and each click,
 * and nothing here changes them.
 */
#include "app/gerberbrowser/qt/LayerListDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <filesystem>

#include "app/gerberbrowser/BrowserLayerTable.h"

namespace {

constexpr int kRowHeight = 20;
constexpr int kBox = 13;
// The number is 0xF37656 with blue in the high byte: 0xF3 is 243, 0x76 is 118 and 0x56 is 86.
const QColor kSelectedFill(86, 118, 243);  // 15955542 as red, green, blue

// The box is centred in the row's height: 20 pixels less the box's 13 leave (20 - 13) / 2 = 3
// above it.
void DrawBox(QPainter* painter, const QStyleOptionViewItem& option, int x, bool checked) {
    QStyleOptionButton box;
    box.rect = QRect(x, option.rect.top() + (option.rect.height() - kBox) / 2, kBox, kBox);
    box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter);
}

// Returns the width of the area used, which the caller adds to x to place whatever comes next.
int DrawText(QPainter* painter, const QStyleOptionViewItem& option, int x, const QString& text) {
    const QRect area(x, option.rect.top(), option.fontMetrics.horizontalAdvance(text) + 2, option.rect.height());
    painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, text);
    return area.width();
}

// The first match wins, so a layer with several roles shows one picture. Extra roles are tested
// before the file type because a layer of any type may sit in an extra slot.
QString RolePicture(const LayerRoleState& roles, const BrowserLayer& layer, int row) {
    const int extra = roles.FindExtraRole(row);
    if (extra >= 0) return QString::fromUtf8(ExtraRoleOf(extra).listLabel);
    if (layer.IsDrill()) return roles.drills.Has(row) ? QStringLiteral("[Drill]") : QString();
    if (layer.IsPickAndPlace()) return roles.pickAndPlace == row ? QStringLiteral("[P&P]") : QString();
    if (roles.top == row) return QStringLiteral("[Top]");
    if (roles.bottom == row) return QStringLiteral("[Bottom]");
    if (roles.mechanical.Has(row)) return QStringLiteral("[Mech]");
    if (roles.stencilTop == row || roles.stencilBottom == row) return QStringLiteral("[Stencil]");
    return {};
}

}  // namespace

LayerListDelegate::LayerListDelegate(const BrowserLayerTable& table, QObject* parent)
    : QStyledItemDelegate(parent), table_(table) {}

QSize LayerListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), kRowHeight);
}

void LayerListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int row = index.row();
    std::vector<int>& bounds = boundaries_[row];
    // Emptied before the early return below, so a row without a layer keeps no old columns and
    // CodeAt gives -1 for it.
    bounds.clear();
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(option.rect, selected ? kSelectedFill : option.palette.base().color());
    painter->setPen(selected ? QColor(Qt::yellow) : QColor(Qt::black));
    const BrowserLayer* layer = table_.View(row);
    if (!layer || row >= table_.Count()) {
        painter->restore();
        return;
    }
    const LayerRoleState& roles = table_.roles;
    const bool drill = layer->IsDrill();
    int x = option.rect.left() + 2;
    bounds.push_back(x);
    const int extra = roles.FindExtraRole(row);
    const bool shortRow = extra >= 0 || layer->IsPickAndPlace();
    if (shortRow) {
        const bool checked = extra >= 0 || roles.pickAndPlace == row;
        DrawBox(painter, option, x, checked);
        x += kBox + 2;
        x += DrawText(painter, option, x, extra >= 0 ? QString::fromUtf8(ExtraRoleOf(extra).listLabel)
                                                     : QStringLiteral(" P&P")) +
             16;
        bounds.push_back(x);
    } else {
        // The drill side is shared, so a change of drillSide moves the check of every member of
        // the drill set from one box to the other.
        DrawBox(painter, option, x, roles.top == row || (drill && roles.drills.Has(row) && roles.drillSide == 0));
        x += kBox + 2;
        x += DrawText(painter, option, x, QStringLiteral("Top")) + 8;
        bounds.push_back(x);
        DrawBox(painter, option, x, roles.bottom == row || (drill && roles.drills.Has(row) && roles.drillSide == 1));
        x += kBox + 2;
        x += DrawText(painter, option, x, QStringLiteral("Bottom")) + 8;
        bounds.push_back(x);
        // The number appears from two members on: the second member then reads "Mech2", while a
        // lone member reads plain "Mech".
        const QString mech = roles.mechanical.Count() >= 2 && roles.mechanical.Has(row)
                                 ? QStringLiteral("Mech%1").arg(roles.mechanical.Position(row) + 1)
                                 : QStringLiteral("Mech");
        // A drill row draws no box here, yet x still advances and the boundary is stored, so the
        // interval number stays equal to the role code.
        if (!drill) {
            DrawBox(painter, option, x, roles.mechanical.Has(row));
            DrawText(painter, option, x + kBox + 2, mech);
        }
        // Room is kept for the longest label, as the set holds at most eight members; the columns
        // to the right stay put whether or not a number shows.
        x += kBox + 2 + option.fontMetrics.horizontalAdvance(QStringLiteral("Mech8")) + 8;
        bounds.push_back(x);
        if (!drill) {
            DrawBox(painter, option, x, roles.stencilTop == row);
            DrawText(painter, option, x + kBox + 2, QStringLiteral("ST"));
        }
        x += kBox + 2 + option.fontMetrics.horizontalAdvance(QStringLiteral("ST")) + 8;
        bounds.push_back(x);
        if (!drill) {
            DrawBox(painter, option, x, roles.stencilBottom == row);
            DrawText(painter, option, x + kBox + 2, QStringLiteral("SB"));
        }
        x += kBox + 2 + option.fontMetrics.horizontalAdvance(QStringLiteral("SB")) + 8;
        bounds.push_back(x);
    }
    QString type = drill ? QStringLiteral("DRL ") : layer->IsPickAndPlace() ? QStringLiteral("PNP ") : QStringLiteral("GBR ");
    if ((drill && layer->missingToolTable) || layer->HasMissingApertures() || !layer->Warnings().empty())
        type += QStringLiteral("(!) ");
    x += DrawText(painter, option, x, type);
    const QString picture = RolePicture(roles, *layer, row);
    // An extra role's label already stands beside its box, so it is not drawn a second time.
    if (!picture.isEmpty() && extra < 0) x += DrawText(painter, option, x, picture + " ");
    DrawText(painter, option, x,
             QString::fromUtf8(std::filesystem::path(layer->path).filename().string().c_str()));
    painter->restore();
}

int LayerListDelegate::CodeAt(int row, int x) const {
    const auto found = boundaries_.find(row);
    if (found == boundaries_.end()) return -1;
    const int extra = table_.roles.FindExtraRole(row);
    const std::vector<int>& bounds = found->second;
    // Six boundaries give five intervals, numbered 0 to 4 like kTop to kStencilBottom; an x equal
    // to a boundary belongs to the column on its right. A short row has one interval: code 0 for
    // pick-and-place, or the extra role's code, so slot 5 gives 7 + 5 = 12.
    for (size_t k = 0; k + 1 < bounds.size(); ++k)
        if (x >= bounds[k] && x < bounds[k + 1]) return extra >= 0 ? ExtraRoleCode(extra) : static_cast<int>(k);
    return -1;
}
